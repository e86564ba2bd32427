#pragma once
#include "scene/Node.h"

namespace engine {

// The root of a screen: its content size is the visible size, its origin the visible origin.
class Scene : public Node {
public:
    static Scene* create();
    bool init() override;
    const char* getClassName() const override { return "Scene"; }

    // The visible part of the design resolution, in design points. View keeps it current;
    // scenes and layers made afterwards take its size.
    static const Rect& getVisibleRect();
    static void setVisibleRect(const Rect& r);
};

// A plain container the size of the visible screen (by default); ignores its anchor for position.
class Layer : public Node {
public:
    static Layer* create();
    bool init() override;
    const char* getClassName() const override { return "Layer"; }
};

// A layer filled with one colour (its opacity is the colour's alpha).
class LayerColor : public Layer {
public:
    static LayerColor* create(const Color4B& color);
    static LayerColor* create(const Color4B& color, float width, float height);
    bool initWithColor(const Color4B& color, float width, float height);
    const char* getClassName() const override { return "LayerColor"; }
    void draw(Renderer& renderer, const AffineTransform& transform) override;
};

}  // namespace engine
