#pragma once
// The screen: its size in pixels and the design resolution policy. Fixed width keeps the
// design width across the screen and lets the visible height follow the aspect ratio, within
// the visible-height range when one is set: a frame wider or taller than that range shows the
// game in a centred viewport with plain bands beside it (pillar or letter box).
#include "base/Geometry.h"

namespace engine {

enum class ResolutionPolicy { FIXED_WIDTH, FIXED_HEIGHT, SHOW_ALL, EXACT_FIT };

class View {
public:
    static View& getInstance();
    // The whole drawable area in pixels. A change of the visible size lays the running scene out
    // again (Director::relayoutForVisibleSize).
    void setFrameSize(float widthPixels, float heightPixels);
    Size getFrameSize() const { return frame_; }
    void setDesignResolutionSize(float w, float h, ResolutionPolicy p);
    Size getDesignResolutionSize() const { return design_; }
    ResolutionPolicy getResolutionPolicy() const { return policy_; }
    // Fixed width only: the visible height stays within [minHeight, maxHeight] design points.
    // 0, 0 (the default) lets it follow the frame freely.
    void setVisibleHeightRange(float minHeight, float maxHeight);
    Size getVisibleSize() const;  // design points
    Vec2 getVisibleOrigin() const;
    float getScaleX() const;  // pixels per design point
    float getScaleY() const;
    // Where the game is drawn inside the frame, in pixels from the frame's bottom-left corner
    // (the whole frame unless the aspect is outside the range or the policy letterboxes).
    Rect getViewportRect() const;
    // Window pixels (origin top-left, as windows report) to design points (origin bottom-left).
    Vec2 pixelsToDesign(float px, float py) const;

private:
    void visibleSizeMayHaveChanged();
    Size frame_{640, 960};
    Size design_{320, 480};
    ResolutionPolicy policy_ = ResolutionPolicy::FIXED_WIDTH;
    float minHeight_ = 0, maxHeight_ = 0;
};

}  // namespace engine
