#include "app/View.h"

#include <algorithm>
#include <cmath>

#include "app/Director.h"
#include "scene/Scene.h"

namespace engine {

View& View::getInstance() {
    static View v;
    return v;
}

void View::setFrameSize(float w, float h) {
    frame_ = Size(w, h);
    visibleSizeMayHaveChanged();
}

void View::setDesignResolutionSize(float w, float h, ResolutionPolicy p) {
    design_ = Size(w, h);
    policy_ = p;
    visibleSizeMayHaveChanged();
}

void View::setVisibleHeightRange(float minHeight, float maxHeight) {
    // A range that cannot hold (negative, or upside down) is no range.
    if (!(minHeight >= 0) || !(maxHeight >= minHeight)) minHeight = maxHeight = 0;
    minHeight_ = minHeight;
    maxHeight_ = maxHeight;
    visibleSizeMayHaveChanged();
}

void View::visibleSizeMayHaveChanged() {
    const Rect before = Scene::getVisibleRect();
    const Rect now(getVisibleOrigin(), getVisibleSize());
    if (before.origin == now.origin && before.size == now.size) return;
    Scene::setVisibleRect(now);
    Director::getInstance().relayoutForVisibleSize(before.size, now.size);
}

float View::getScaleX() const {
    if (design_.width <= 0 || design_.height <= 0 || frame_.width <= 0 || frame_.height <= 0) return 1;
    const float sx = frame_.width / design_.width, sy = frame_.height / design_.height;
    switch (policy_) {
    case ResolutionPolicy::FIXED_WIDTH:
        // Wider than the range allows: the height decides and the sides get bands.
        if (maxHeight_ > 0 && frame_.height / sx < minHeight_) return frame_.height / minHeight_;
        return sx;
    case ResolutionPolicy::FIXED_HEIGHT: return sy;
    case ResolutionPolicy::SHOW_ALL: return std::min(sx, sy);
    case ResolutionPolicy::EXACT_FIT: return sx;
    }
    return sx;
}

float View::getScaleY() const {
    if (design_.width <= 0 || design_.height <= 0 || frame_.width <= 0 || frame_.height <= 0) return 1;
    if (policy_ == ResolutionPolicy::EXACT_FIT) return frame_.height / design_.height;
    return getScaleX();
}

Size View::getVisibleSize() const {
    const float sx = getScaleX(), sy = getScaleY();
    if (sx <= 0 || sy <= 0 || frame_.width <= 0 || frame_.height <= 0) return design_;
    switch (policy_) {
    // The screen keeps the design width; the height follows the screen's aspect ratio.
    case ResolutionPolicy::FIXED_WIDTH: {
        float h = frame_.height / sy;
        if (maxHeight_ > 0) h = std::clamp(h, minHeight_, maxHeight_);
        return Size(design_.width, h);
    }
    case ResolutionPolicy::FIXED_HEIGHT: return Size(frame_.width / sx, design_.height);
    default: return design_;
    }
}

Vec2 View::getVisibleOrigin() const { return Vec2::ZERO; }

Rect View::getViewportRect() const {
    if (policy_ == ResolutionPolicy::EXACT_FIT || policy_ == ResolutionPolicy::FIXED_HEIGHT)
        return Rect(0, 0, frame_.width, frame_.height);
    const Size visible = getVisibleSize();
    const float scale = getScaleX();
    // Whole pixels, centred: GL viewports are integers. Rounded down, so the game covers every
    // pixel of it (a fraction of a pixel at the far edge is cut rather than left unpainted).
    const float w = std::min(frame_.width, std::floor(visible.width * scale + 0.01f));
    const float h = std::min(frame_.height, std::floor(visible.height * scale + 0.01f));
    return Rect(std::floor((frame_.width - w) / 2), std::floor((frame_.height - h) / 2), w, h);
}

Vec2 View::pixelsToDesign(float px, float py) const {
    const float sx = getScaleX(), sy = getScaleY();
    if (sx <= 0 || sy <= 0) return Vec2(px, py);
    const Rect viewport = getViewportRect();
    return Vec2((px - viewport.getMinX()) / sx, (frame_.height - py - viewport.getMinY()) / sy);
}

}  // namespace engine
