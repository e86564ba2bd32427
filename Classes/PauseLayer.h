#pragma once
// The settings dialog. (Interface first; the dialog itself lands with the screens work.)
#include "scene/Scene.h"

class PauseLayer : public engine::Layer {
public:
    static PauseLayer* getLayer();
    const char* getClassName() const override { return "PauseLayer"; }
};
