/*
 * Turns textures and sprite frames into quads for the renderer, either one picture or a grid of
 * three by three slices that stretches. In Sprite, a setter stores the source rect in pixels and
 * works out the box and offset in points; getLocalQuad joins them with the flips, and draw adds
 * the transform and the premultiplied colour. When parts of a sprite are covered, draw has
 * subtractRects break the quad into the plain rects that remain, a routine LayerShade uses for its
 * holes too.
 */
#include "scene/Sprite.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "scene/DrawUtil.h"

namespace engine {

using detail::contentScale;

// ---- Sprite ----

Sprite* Sprite::create() { return createAutoreleased<Sprite>(); }

namespace {
// Shared by the create functions: a new sprite goes to autorelease only after its init succeeds,
// and a failed one is deleted here, so the caller gets null and has nothing to free.
template <class F>
Sprite* makeSprite(F&& initFn) {
    auto* s = new Sprite();
    if (initFn(s)) {
        s->autorelease();
        return s;
    }
    delete s;
    return nullptr;
}
}  // namespace

Sprite* Sprite::create(const std::string& file) {
    return makeSprite([&](Sprite* s) { return s->initWithFile(file); });
}
Sprite* Sprite::createWithSpriteFrameName(const std::string& frameName) {
    return makeSprite([&](Sprite* s) { return s->initWithSpriteFrameName(frameName); });
}
Sprite* Sprite::createWithSpriteFrame(SpriteFrame* frame) {
    return makeSprite([&](Sprite* s) { return s->initWithSpriteFrame(frame); });
}
Sprite* Sprite::createWithTexture(Texture2D* texture) {
    return makeSprite([&](Sprite* s) { return s->initWithTexture(texture); });
}

bool Sprite::init() {
    if (!Node::init()) return false;
    setAnchorPoint(Vec2(0.5f, 0.5f));
    return true;
}

bool Sprite::initWithFile(const std::string& file) {
    Texture2D* t = TextureCache::getInstance().addImage(file);
    return t && initWithTexture(t);
}

bool Sprite::initWithSpriteFrameName(const std::string& frameName) {
    SpriteFrame* f = SpriteFrameCache::getInstance().getSpriteFrameByName(frameName);
    if (!f || !initWithSpriteFrame(f)) return false;
    // Set last, because setSpriteFrame(SpriteFrame*) clears the name on the way through init.
    frameName_ = frameName;
    return true;
}

bool Sprite::initWithSpriteFrame(SpriteFrame* frame) {
    if (!frame || !init()) return false;
    setSpriteFrame(frame);
    return true;
}

bool Sprite::initWithTexture(Texture2D* texture) {
    if (!texture) return false;
    return initWithTexture(
        texture, Rect(0, 0, static_cast<float>(texture->getPixelsWide()), static_cast<float>(texture->getPixelsHigh())));
}

bool Sprite::initWithTexture(Texture2D* texture, const Rect& rectInPixels) {
    if (!texture || !init()) return false;
    texture_ = texture;
    setTextureRect(rectInPixels);
    return true;
}

void Sprite::setSpriteFrame(SpriteFrame* frame) {
    if (!frame) return;
    frame_ = frame;
    frameName_.clear();
    texture_ = frame->getTexture();
    rect_ = frame->getRectInPixels();
    const float s = contentScale();
    const Size& orig = frame->getOriginalSizeInPixels();
    const Vec2& off = frame->getOffsetInPixels();
    // The offset is measured between centres, while the quad needs its lower left corner. A 60x40
    // rect of a 100x80 picture with offset (5, -3) at scale 2 sits at ((100 - 60) / 2 + 5) / 2 =
    // 12.5 and ((80 - 40) / 2 - 3) / 2 = 8.5.
    quadOffset_ = Vec2(((orig.width - rect_.size.width) / 2 + off.x) / s, ((orig.height - rect_.size.height) / 2 + off.y) / s);
    // Kept apart from the content size, which a caller may change later: getLocalQuad mirrors
    // inside the picture's own box.
    box_ = Size(orig.width / s, orig.height / s);
    setContentSize(box_);
}

bool Sprite::setSpriteFrame(const std::string& name) {
    SpriteFrame* f = SpriteFrameCache::getInstance().getSpriteFrameByName(name);
    if (!f) return false;
    setSpriteFrame(f);
    frameName_ = name;
    return true;
}

void Sprite::setTexture(Texture2D* texture) {
    // The frame and its name no longer describe what is shown. With a null texture the old rect
    // and size stay, and getLocalQuad returns false until a texture is set.
    frame_ = nullptr;
    frameName_.clear();
    texture_ = texture;
    if (texture)
        setTextureRect(Rect(0, 0, static_cast<float>(texture->getPixelsWide()), static_cast<float>(texture->getPixelsHigh())));
}

bool Sprite::setTexture(const std::string& file) {
    Texture2D* t = TextureCache::getInstance().addImage(file);
    if (!t) return false;
    setTexture(t);
    return true;
}

void Sprite::setTextureRect(const Rect& rectInPixels) {
    rect_ = rectInPixels;
    // A bare texture rect has no trimmed border, so an offset left by an earlier frame must go.
    quadOffset_ = Vec2::ZERO;
    const float s = contentScale();
    box_ = Size(rect_.size.width / s, rect_.size.height / s);
    setContentSize(box_);
}

bool Sprite::getLocalQuad(Quad& q) const {
    if (!texture_) return false;
    const float s = contentScale();
    // In a box 50 wide, a rect from 12.5 to 42.5 starts at 50 - 42.5 = 7.5 once flipped.
    Rect dst(quadOffset_.x, quadOffset_.y, rect_.size.width / s, rect_.size.height / s);
    // A flipped picture mirrors its trimmed rect's place inside the box too.
    if (flipX_) dst.origin.x = box_.width - dst.getMaxX();
    if (flipY_) dst.origin.y = box_.height - dst.getMaxY();
    const float tw = static_cast<float>(texture_->getPixelsWide()), th = static_cast<float>(texture_->getPixelsHigh());
    float u0 = rect_.getMinX() / tw, u1 = rect_.getMaxX() / tw;
    // Pixel rows count from the top, so the rect's smallest y is its upper edge.
    float vTop = rect_.getMinY() / th, vBottom = rect_.getMaxY() / th;
    // Only the texture coordinates swap; the corners stay put, so bl is still the lower left one
    // for draw and ProgressTimer, which cut this quad further.
    if (flipX_) std::swap(u0, u1);
    if (flipY_) std::swap(vTop, vBottom);
    q = detail::rectQuad(AffineTransform::IDENTITY, dst, u0, vTop, u1, vBottom, Color4B::WHITE);
    return true;
}

void Sprite::draw(Renderer& renderer, const AffineTransform& transform) {
    Quad q;
    if (!getLocalQuad(q)) return;
    const Color4B c = detail::premultiplied(displayedColor_, displayedOpacity_);
    if (covered_.empty()) {
        detail::transformQuad(q, transform);
        detail::setColor(q, c);
        renderer.drawQuads(texture_.get(), blend_, &q, 1);
        return;
    }
    // A copy, since the rects are moved into the sprite's space below and the stored ones must
    // stay as set for the next draw.
    std::vector<Rect> holes = covered_;
    if (coverSpace_) {
        // A hidden or see-through cover hides nothing; with no holes, subtractRects gives back the
        // whole rect.
        if (!coverSpace_->isVisibleOnScreen() || coverSpace_->getDisplayedOpacity() < 255) holes.clear();
        // Applies from right to left: cover space to world, then world to sprite.
        const AffineTransform toLocal = transform.inverse().concat(coverSpace_->getNodeToWorldTransform());
        // The tolerance absorbs rounding from the inverse, so an upright cover is not taken for a
        // turned one.
        if (std::abs(toLocal.b) > 1e-5f || std::abs(toLocal.c) > 1e-5f) holes.clear();
        for (Rect& h : holes) h = toLocal.applyRect(h);
    }
    // Each visible piece keeps the texture coordinates the whole quad has at its corners.
    const Rect whole(q.bl.x, q.bl.y, q.tr.x - q.bl.x, q.tr.y - q.bl.y);
    // u and v divide by these sizes.
    if (whole.size.width <= 0 || whole.size.height <= 0) return;
    const float u0 = q.bl.u, u1 = q.tr.u, vTop = q.tr.v, vBottom = q.bl.v;
    // Linear between the corners: u0 = 0.25, u1 = 0.75 and a width of 40 give 0.375 at 10 from the
    // left. For a flipped sprite u0 lies above u1 and the same formula runs backwards.
    auto u = [&](float x) { return u0 + (u1 - u0) * (x - whole.getMinX()) / whole.size.width; };
    auto v = [&](float y) { return vBottom + (vTop - vBottom) * (y - whole.getMinY()) / whole.size.height; };
    std::vector<Quad> quads;
    for (const Rect& r : subtractRects(whole, holes))
        quads.push_back(detail::rectQuad(transform, r, u(r.getMinX()), v(r.getMaxY()), u(r.getMaxX()), v(r.getMinY()), c));
    if (!quads.empty()) renderer.drawQuads(texture_.get(), blend_, quads.data(), quads.size());
}

void Sprite::setCoveredRects(std::vector<Rect> rects, Node* space) {
    covered_ = std::move(rects);
    // Holds a counted reference, so the space stays alive until another call replaces it or the
    // sprite goes.
    coverSpace_ = space;
}

std::vector<Rect> subtractRects(const Rect& r, const std::vector<Rect>& holes) {
    std::vector<Rect> cut;  // the holes inside r
    for (const Rect& h : holes) {
        const float x0 = std::max(r.getMinX(), h.getMinX()), x1 = std::min(r.getMaxX(), h.getMaxX());
        const float y0 = std::max(r.getMinY(), h.getMinY()), y1 = std::min(r.getMaxY(), h.getMaxY());
        // Holes outside r, or just touching its edge, drop out here.
        if (x1 > x0 && y1 > y0) cut.emplace_back(x0, y0, x1 - x0, y1 - y0);
    }
    if (cut.empty()) return {r};
    // Each hole edge becomes a band boundary, so a hole either spans a band or misses it. For r of
    // 10x10 with a hole from 4 to 6 both ways, the bands are 0-4, 4-6 and 6-10, and they give 1 +
    // 2 + 1 = 4 rects.
    std::vector<float> ys{r.getMinY(), r.getMaxY()};
    for (const Rect& h : cut) ys.insert(ys.end(), {h.getMinY(), h.getMaxY()});
    std::sort(ys.begin(), ys.end());
    // Holes that share an edge would otherwise make bands of zero height.
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    std::vector<Rect> out;
    std::vector<std::pair<float, float>> previous;  // the open spans of the band below
    size_t previousFirst = 0;
    for (size_t i = 0; i + 1 < ys.size(); ++i) {
        const float y0 = ys[i], y1 = ys[i + 1];
        std::vector<std::pair<float, float>> shut;
        for (const Rect& h : cut)
            if (h.getMinY() <= y0 && h.getMaxY() >= y1) shut.push_back({h.getMinX(), h.getMaxX()});
        std::sort(shut.begin(), shut.end());
        std::vector<std::pair<float, float>> open;
        float x = r.getMinX();
        for (auto [a, b] : shut) {
            if (a > x) open.push_back({x, a});
            // The maximum matters where holes overlap: one that ends inside an earlier one must
            // not move x back.
            x = std::max(x, b);
        }
        if (x < r.getMaxX()) open.push_back({x, r.getMaxX()});
        // A band with the same openings just makes the rects below it taller. A fully shut band
        // leaves previous empty, so rects on either side of it are not joined.
        if (!open.empty() && open == previous) {
            for (size_t k = 0; k < open.size(); ++k) out[previousFirst + k].size.height += y1 - y0;
            continue;
        }
        previous = open;
        previousFirst = out.size();
        for (auto [a, b] : open) out.emplace_back(a, y0, b - a, y1 - y0);
    }
    return out;
}

// ---- Scale9Sprite ----

Scale9Sprite* Scale9Sprite::create(const std::string& file) {
    SpriteFrame* f = SpriteFrameCache::getInstance().getSpriteFrameByName(file);
    if (!f) {
        Texture2D* t = TextureCache::getInstance().addImage(file);
        if (!t) return nullptr;
        // This frame is not entered in the frame cache; the sprite's own reference keeps it.
        f = SpriteFrame::create(t, Rect(0, 0, static_cast<float>(t->getPixelsWide()), static_cast<float>(t->getPixelsHigh())));
    }
    return createWithSpriteFrame(f);
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrame(SpriteFrame* frame, const Rect& capInsets) {
    auto* s = new Scale9Sprite();
    if (s->initWithSpriteFrame(frame, capInsets)) {
        s->autorelease();
        return s;
    }
    delete s;
    return nullptr;
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrameName(const std::string& name, const Rect& capInsets) {
    SpriteFrame* f = SpriteFrameCache::getInstance().getSpriteFrameByName(name);
    return f ? createWithSpriteFrame(f, capInsets) : nullptr;
}

bool Scale9Sprite::initWithSpriteFrame(SpriteFrame* frame, const Rect& capInsets) {
    if (!frame || !Node::init()) return false;
    frame_ = frame;
    insets_ = capInsets;
    setAnchorPoint(Vec2(0.5f, 0.5f));
    setContentSize(getOriginalSize());
    return true;
}

void Scale9Sprite::setCapInsets(const Rect& insets) { insets_ = insets; }

// Measures the packed rect, which is also what draw slices; a trimmed border plays no part.
Size Scale9Sprite::getOriginalSize() const {
    if (!frame_) return Size::ZERO;
    const float s = contentScale();
    const Rect& r = frame_->getRectInPixels();
    return Size(r.size.width / s, r.size.height / s);
}

void Scale9Sprite::draw(Renderer& renderer, const AffineTransform& transform) {
    if (!frame_ || !frame_->getTexture()) return;
    Texture2D* tex = frame_->getTexture();
    const float s = contentScale();
    const Rect& src = frame_->getRectInPixels();
    const Size frameSize(src.size.width / s, src.size.height / s);

    float l = insets_.origin.x, t = insets_.origin.y, r = insets_.size.width, b = insets_.size.height;
    if (l == 0 && t == 0 && r == 0 && b == 0) {
        l = r = frameSize.width / 3;
        t = b = frameSize.height / 3;
    }
    l = std::max(l, 0.f), t = std::max(t, 0.f), r = std::max(r, 0.f), b = std::max(b, 0.f);
    // Caps wider than the frame itself keep their ratio and fill it.
    auto fit = [](float& a, float& c, float limit) {
        // Caps of 30 and 10 with a limit of 20 are scaled by 0.5 to 15 and 5.
        if (a + c > limit && a + c > 0) {
            float k = limit / (a + c);
            a *= k;
            c *= k;
        }
    };
    fit(l, r, frameSize.width);
    fit(t, b, frameSize.height);

    // Source columns/rows (texture pixels, rows from the top) and target ones (points, y up).
    float dl = l, dr = r, dt = t, db = b;
    const float W = contentSize_.width, H = contentSize_.height;
    // Only the target caps shrink with the content size. l, r, t and b still pick the full caps
    // from the texture, which are then drawn smaller.
    fit(dl, dr, W);
    fit(dt, db, H);
    // Insets are in points and the texture is in pixels: a cap of 5 points at scale 2 takes 10
    // pixels.
    const std::array<float, 4> sx{src.getMinX(), src.getMinX() + l * s, src.getMaxX() - r * s, src.getMaxX()};
    const std::array<float, 4> sy{src.getMinY(), src.getMinY() + t * s, src.getMaxY() - b * s, src.getMaxY()};
    const std::array<float, 4> dx{0, dl, W - dr, W};
    const std::array<float, 4> dyTop{H, H - dt, db, 0};  // target y of each source row boundary

    const Color4B c = detail::premultiplied(displayedColor_, displayedOpacity_);
    const float tw = static_cast<float>(tex->getPixelsWide()), th = static_cast<float>(tex->getPixelsHigh());
    Quad quads[9];
    size_t n = 0;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            Rect dst(dx[col], dyTop[row + 1], dx[col + 1] - dx[col], dyTop[row] - dyTop[row + 1]);
            // When the target caps use up the content size, the middle row or column has no area
            // left.
            if (dst.size.width <= 0 || dst.size.height <= 0) continue;
            Rect srcRect(sx[col], sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row]);
            quads[n++] = detail::rectQuadPx(transform, dst, srcRect, tw, th, c);
        }
    }
    if (n) renderer.drawQuads(tex, BlendMode::Normal, quads, n);
}

}  // namespace engine
