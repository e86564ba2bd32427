#pragma once
#include <vector>

#include "render/Renderer.h"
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

    // Turns on the renderer's shade for a LayerShade on show in this scene, so that what is
    // drawn before the layer comes out darkened, then draws as any node.
    void visit(Renderer& renderer, const AffineTransform& parentTransform, bool parentDirty) override;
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

// Looks like a black LayerColor of the same opacity with holes cut in it, but costs no fill: its
// scene has the renderer darken what is drawn before it (see Shade), and its own place in the
// drawing order ends that. Where the renderer cannot (another shade on, too many holes, under a
// clip, turned), it draws the black quads around the holes.
class LayerShade : public Layer {
public:
    static LayerShade* create(uint8_t opacity);  // the size of the visible screen
    static LayerShade* create(uint8_t opacity, float width, float height);
    bool initWithOpacity(uint8_t opacity, float width, float height);
    const char* getClassName() const override { return "LayerShade"; }
    // Rects in the layer's own coordinates left undarkened.
    void setHoles(std::vector<Rect> holes) { holes_ = std::move(holes); }
    const std::vector<Rect>& getHoles() const { return holes_; }
    // What the layer darkens, in its own coordinates: its rect without the holes, as rects that
    // do not overlap.
    std::vector<Rect> getPieces() const;
    // The shade it stands for under the given world transform; false where a shade cannot stand in.
    bool shadeFor(const AffineTransform& world, Shade& out) const;
    void draw(Renderer& renderer, const AffineTransform& transform) override;

    // The layers alive now (a scene finds its own among them).
    static const std::vector<LayerShade*>& liveLayers();

protected:
    LayerShade();
    ~LayerShade() override;

private:
    std::vector<Rect> holes_;
};

}  // namespace engine
