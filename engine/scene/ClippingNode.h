#pragma once
// Draws its children only where its stencil node drew (or, inverted, only where it did not).
// Pixels of the stencil with alpha at or below the threshold do not count (threshold 1 = all).
// The stencil is not a child: it is drawn in the clipping node's coordinates and enters and
// leaves the stage with it. Without a (visible) stencil nothing is drawn, or, inverted, all.
#include <vector>

#include "scene/Node.h"
#include "scene/Sprite.h"

namespace engine {

class ClippingNode : public Node {
public:
    static ClippingNode* create();
    static ClippingNode* create(Node* stencil);
    bool init() override;
    const char* getClassName() const override { return "ClippingNode"; }
    Node* getStencil() const { return stencil_.get(); }
    void setStencil(Node* stencil);
    bool isInverted() const { return inverted_; }
    void setInverted(bool inverted) { inverted_ = inverted; }
    float getAlphaThreshold() const { return alphaThreshold_; }
    void setAlphaThreshold(float t) { alphaThreshold_ = t; }

    void onEnter() override;
    void onExit() override;
    void cleanup() override;
    void visit(Renderer& renderer, const AffineTransform& parentTransform, bool parentDirty) override;
    bool clipsChildren() const override { return true; }

private:
    RefPtr<Node> stencil_;
    bool inverted_ = false;
    float alphaThreshold_ = 1.0f;
};

// Solid shapes in the node's coordinates, drawn with the white texture in the order added.
// Colours are straight (not premultiplied) and are multiplied by the node's displayed opacity.
// drawRect draws four bars of lineWidth inside the rect's edges; a dot is a 24-sided disc.
class DrawNode : public Node {
public:
    static DrawNode* create();
    const char* getClassName() const override { return "DrawNode"; }
    void drawSolidRect(const Vec2& origin, const Vec2& destination, const Color4F& color);
    void drawRect(const Vec2& origin, const Vec2& destination, const Color4F& color, float lineWidth = 1);
    void drawDot(const Vec2& centre, float radius, const Color4F& color);
    void clear();
    void draw(Renderer& renderer, const AffineTransform& transform) override;

private:
    struct Shape {
        Rect rect;
        Color4F color;
        bool dot;
    };
    std::vector<Shape> shapes_;
};

// A sprite shown in part: the bar type reveals it from the midpoint along the change rate.
// Along an axis with rate 1 the shown part grows from the midpoint with the percentage (kept
// inside the sprite); with rate 0 the axis is shown whole. The radial type draws as a bar.
// The sprite is not a child: its quad is drawn in the timer's coordinates (its own position
// and anchor are ignored), tinted by both the sprite's and the timer's colour and opacity.
// The timer's content size is the sprite's.
class ProgressTimer : public Node {
public:
    enum class Type { BAR, RADIAL };
    static ProgressTimer* create(Sprite* sprite);
    bool initWithSprite(Sprite* sprite);
    const char* getClassName() const override { return "ProgressTimer"; }
    void setType(Type t) { type_ = t; }
    Type getType() const { return type_; }
    void setMidpoint(const Vec2& m) { midpoint_ = m; }
    const Vec2& getMidpoint() const { return midpoint_; }
    void setBarChangeRate(const Vec2& r) { rate_ = r; }
    const Vec2& getBarChangeRate() const { return rate_; }
    void setPercentage(float p);  // clamped to 0..100
    float getPercentage() const { return percentage_; }
    Sprite* getSprite() const { return sprite_.get(); }
    // The quad drawn at the current percentage, in the timer's coordinates; false when nothing shows.
    bool getShownQuad(Quad& quad) const;
    void draw(Renderer& renderer, const AffineTransform& transform) override;

private:
    RefPtr<Sprite> sprite_;
    Type type_ = Type::BAR;
    Vec2 midpoint_{0, 0};
    Vec2 rate_{1, 0};
    float percentage_ = 0;
};

}  // namespace engine
