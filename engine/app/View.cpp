#include "app/View.h"

#include <algorithm>

#include "scene/Scene.h"

namespace engine {

View& View::getInstance() {
    static View v;
    return v;
}

void View::setFrameSize(float w, float h) {
    frame_ = Size(w, h);
    Scene::setVisibleRect(Rect(getVisibleOrigin(), getVisibleSize()));
}

void View::setDesignResolutionSize(float w, float h, ResolutionPolicy p) {
    design_ = Size(w, h);
    policy_ = p;
    Scene::setVisibleRect(Rect(getVisibleOrigin(), getVisibleSize()));
}

float View::getScaleX() const {
    if (design_.width <= 0 || design_.height <= 0) return 1;
    const float sx = frame_.width / design_.width, sy = frame_.height / design_.height;
    switch (policy_) {
    case ResolutionPolicy::FIXED_WIDTH: return sx;
    case ResolutionPolicy::FIXED_HEIGHT: return sy;
    case ResolutionPolicy::SHOW_ALL: return std::min(sx, sy);
    case ResolutionPolicy::EXACT_FIT: return sx;
    }
    return sx;
}

float View::getScaleY() const {
    if (design_.width <= 0 || design_.height <= 0) return 1;
    if (policy_ == ResolutionPolicy::EXACT_FIT) return frame_.height / design_.height;
    return getScaleX();
}

Size View::getVisibleSize() const {
    const float sx = getScaleX(), sy = getScaleY();
    if (sx <= 0 || sy <= 0) return design_;
    switch (policy_) {
    // The screen keeps the design width; the height follows the screen's aspect ratio.
    case ResolutionPolicy::FIXED_WIDTH: return Size(design_.width, frame_.height / sy);
    case ResolutionPolicy::FIXED_HEIGHT: return Size(frame_.width / sx, design_.height);
    default: return design_;
    }
}

Vec2 View::getVisibleOrigin() const { return Vec2::ZERO; }

Vec2 View::pixelsToDesign(float px, float py) const {
    const float sx = getScaleX(), sy = getScaleY();
    if (sx <= 0 || sy <= 0) return Vec2(px, py);
    // Letterboxing centres the design area in the frame.
    float offX = 0, offY = 0;
    if (policy_ == ResolutionPolicy::SHOW_ALL) {
        offX = (frame_.width - design_.width * sx) / 2;
        offY = (frame_.height - design_.height * sy) / 2;
    }
    return Vec2((px - offX) / sx, (frame_.height - py - offY) / sy);
}

}  // namespace engine
