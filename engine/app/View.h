#pragma once
// The screen: its size in pixels and the design resolution policy. Fixed width keeps the
// design width across the screen and lets the visible height follow the aspect ratio.
#include "base/Geometry.h"

namespace engine {

enum class ResolutionPolicy { FIXED_WIDTH, FIXED_HEIGHT, SHOW_ALL, EXACT_FIT };

class View {
public:
    static View& getInstance();
    void setFrameSize(float widthPixels, float heightPixels);
    Size getFrameSize() const { return frame_; }
    void setDesignResolutionSize(float w, float h, ResolutionPolicy p);
    Size getDesignResolutionSize() const { return design_; }
    ResolutionPolicy getResolutionPolicy() const { return policy_; }
    Size getVisibleSize() const;  // design points
    Vec2 getVisibleOrigin() const;
    float getScaleX() const;  // pixels per design point
    float getScaleY() const;
    // Window pixels (origin top-left, as windows report) to design points (origin bottom-left).
    Vec2 pixelsToDesign(float px, float py) const;

private:
    Size frame_{640, 960};
    Size design_{320, 480};
    ResolutionPolicy policy_ = ResolutionPolicy::FIXED_WIDTH;
};

}  // namespace engine
