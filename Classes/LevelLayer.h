#pragma once
// The paged level map. (Interface first; the screen itself lands with the screens work.)
#include "scene/Scene.h"

class LevelLayer : public engine::Layer {
public:
    static LevelLayer* getLayer();
    static engine::Scene* scene();
    const char* getClassName() const override { return "LevelLayer"; }
};
