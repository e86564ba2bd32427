#pragma once
#include <string>
#include <vector>

#include "render/Renderer.h"
#include "scene/Node.h"
#include "scene/SpriteFrame.h"

namespace engine {

// A textured quad the size of its frame. A sprite without texture draws nothing.
// The anchor defaults to the middle. Its content size is the frame's original size in points
// (pixels / content scale); a trimmed frame's quad sits at its offset inside that box.
// Texture coordinates have v = 0 at the picture's top row.
class Sprite : public Node {
public:
    static Sprite* create();
    static Sprite* create(const std::string& file);  // a picture file
    static Sprite* createWithSpriteFrameName(const std::string& frameName);
    static Sprite* createWithSpriteFrame(SpriteFrame* frame);
    static Sprite* createWithTexture(Texture2D* texture);
    bool init() override;
    bool initWithFile(const std::string& file);
    bool initWithSpriteFrameName(const std::string& frameName);
    bool initWithSpriteFrame(SpriteFrame* frame);
    bool initWithTexture(Texture2D* texture);
    bool initWithTexture(Texture2D* texture, const Rect& rectInPixels);
    const char* getClassName() const override { return "Sprite"; }

    void setSpriteFrame(SpriteFrame* frame);       // also resizes the sprite to the frame
    bool setSpriteFrame(const std::string& name);  // false when the frame is missing
    SpriteFrame* getSpriteFrame() const { return frame_.get(); }
    const std::string& getSpriteFrameName() const { return frameName_; }  // "" when set otherwise
    void setTexture(Texture2D* texture);                                  // whole texture
    bool setTexture(const std::string& file);
    Texture2D* getTexture() const { return texture_.get(); }
    void setTextureRect(const Rect& rectInPixels);
    const Rect& getTextureRectInPixels() const { return rect_; }
    void setFlippedX(bool f) { flipX_ = f; }
    void setFlippedY(bool f) { flipY_ = f; }
    bool isFlippedX() const { return flipX_; }
    bool isFlippedY() const { return flipY_; }
    // The quad in the sprite's own coordinates (points) with its texture coordinates; colours
    // are left white. False without a texture.
    bool getLocalQuad(Quad& quad) const;
    void setBlendMode(BlendMode b) { blend_ = b; }
    BlendMode getBlendMode() const { return blend_; }
    // Parts of the sprite that opaque content drawn over it hides, as rects in the coordinates of
    // space (the sprite's own points when null): they are left out of what it draws, which saves
    // fill and changes no pixel. They hold while space is shown at full opacity and maps to the
    // sprite without rotation or skew (the whole quad is drawn otherwise), so a cover that moves
    // keeps them true. The owner says which content is opaque. Empty rects draw the whole quad.
    void setCoveredRects(std::vector<Rect> rects, Node* space = nullptr);
    const std::vector<Rect>& getCoveredRects() const { return covered_; }

    void draw(Renderer& renderer, const AffineTransform& transform) override;

protected:
    RefPtr<Texture2D> texture_;
    RefPtr<SpriteFrame> frame_;
    std::string frameName_;
    Rect rect_;
    Vec2 quadOffset_;  // points: where a trimmed frame's rect sits inside the content box
    Size box_;         // points: the untrimmed picture's size
    bool flipX_ = false, flipY_ = false;
    BlendMode blend_ = BlendMode::Normal;
    std::vector<Rect> covered_;
    RefPtr<Node> coverSpace_;
};

// What is left of r once the holes are cut out of it, as rects that do not overlap (bands from
// the bottom up, each cut at the holes crossing it whole; equal neighbouring bands are merged).
std::vector<Rect> subtractRects(const Rect& r, const std::vector<Rect>& holes);

// Nine-slice sprite: corners keep their size, edges and centre stretch to the content size.
// The anchor defaults to the middle. When the content size is smaller than two opposite caps,
// both caps shrink in proportion; slices of zero width or height emit no quad.
class Scale9Sprite : public Node {
public:
    static Scale9Sprite* create(const std::string& file);  // sprite frame name first, then picture file
    static Scale9Sprite* createWithSpriteFrame(SpriteFrame* frame, const Rect& capInsets = Rect::ZERO);
    static Scale9Sprite* createWithSpriteFrameName(const std::string& name, const Rect& capInsets = Rect::ZERO);
    bool initWithSpriteFrame(SpriteFrame* frame, const Rect& capInsets);
    const char* getClassName() const override { return "Scale9Sprite"; }
    // Insets in points: left, top (origin.y), right (size.width), bottom (size.height) measured
    // from each edge. Zero insets mean a third of the frame on each side.
    void setCapInsets(const Rect& insets);
    const Rect& getCapInsets() const { return insets_; }
    void setPreferredSize(const Size& s) { setContentSize(s); }
    Size getOriginalSize() const;
    SpriteFrame* getSpriteFrame() const { return frame_.get(); }
    void draw(Renderer& renderer, const AffineTransform& transform) override;

private:
    RefPtr<SpriteFrame> frame_;
    Rect insets_;
};

}  // namespace engine
