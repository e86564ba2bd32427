/*
 * Describes shapes as signed distance functions, negative inside and positive outside, and paints
 * them into an image with soft edges. Each shape also carries a bounding box, which limits the
 * pixels that fill visits, so a box must never be smaller than its shape. Shapes are combined by
 * taking the minimum or maximum of distances, and the closures hold copies, so a result does not
 * depend on the lifetime of its inputs. Colours come from a paint evaluated at the pixel's centre
 * and are premultiplied by coverage before blending.
 */
#include "Draw.h"

#include <algorithm>
#include <cmath>

namespace art {

static float len(float x, float y) { return std::sqrt(x * x + y * y); }

Shape Shape::offset(float dx, float dy) const {
    auto d = dist;
    // The shape moves by +dx because the query point is moved by -dx.
    return {[d, dx, dy](float x, float y) { return d(x - dx, y - dy); },
            {bounds.x0 + dx, bounds.y0 + dy, bounds.x1 + dx, bounds.y1 + dy}};
}

Shape Shape::expand(float e) const {
    auto d = dist;
    // A negative e shrinks the shape; the box then keeps its size, which is merely larger than
    // needed.
    return {[d, e](float x, float y) { return d(x, y) - e; }, bounds.grow(std::max(e, 0.f))};
}

Shape Shape::onion(float width) const {
    auto d = dist;
    float h = width / 2;
    // The band straddles the outline: a width of 4 covers distances from -2 to 2, so the box grows
    // by 2.
    return {[d, h](float x, float y) { return std::fabs(d(x, y)) - h; }, bounds.grow(h)};
}

Shape circle(Vec c, float r) {
    return {[c, r](float x, float y) { return len(x - c.x, y - c.y) - r; }, {c.x - r, c.y - r, c.x + r, c.y + r}};
}

Shape ellipse(Vec c, float rx, float ry) {
    float m = std::min(rx, ry);
    return {[c, rx, ry, m](float x, float y) {
                float u = (x - c.x) / rx, v = (y - c.y) / ry;
                float k = len(u, v);
                // first-order distance: value over gradient length
                float gx = u / rx, gy = v / ry;
                float g = len(gx, gy);
                // At the centre the gradient vanishes, so the division is avoided and the smaller
                // radius serves as the depth.
                if (k < 1e-4f || g < 1e-6f) return -m;
                // With radii 20 and 10, a point 22 to the right of the centre has k = 1.1 and g =
                // 0.055, giving a distance of 2.
                return (k - 1.f) * k / g;
            },
            {c.x - rx, c.y - ry, c.x + rx, c.y + ry}};
}

Shape roundRect(float x, float y, float w, float h, float radius) {
    float cx = x + w / 2, cy = y + h / 2, hx = w / 2, hy = h / 2;
    // A radius beyond half the shorter side is cut down: a 40 x 20 rectangle asked for 15 gets 10.
    float r = std::min({radius, hx, hy});
    return {[=](float px, float py) {
                float qx = std::fabs(px - cx) - hx + r, qy = std::fabs(py - cy) - hy + r;
                // The first term measures outside the inner core, around the corners too; the
                // second is the negative depth within it.
                return len(std::max(qx, 0.f), std::max(qy, 0.f)) + std::min(std::max(qx, qy), 0.f) - r;
            },
            {x, y, x + w, y + h}};
}

// The distance is the least one to any edge, and its sign comes from counting edge crossings. An
// empty list leaves the box inside out, so fill visits no pixel.
Shape polygon(const std::vector<Vec>& pts) {
    Box b{1e9f, 1e9f, -1e9f, -1e9f};
    for (auto& p : pts) {
        b.x0 = std::min(b.x0, p.x);
        b.y0 = std::min(b.y0, p.y);
        b.x1 = std::max(b.x1, p.x);
        b.y1 = std::max(b.y1, p.y);
    }
    return {[pts](float x, float y) {
                float d = 1e30f;
                bool inside = false;
                size_t n = pts.size();
                // Starting j at the last point includes the closing edge, so the first point need
                // not be repeated.
                for (size_t i = 0, j = n - 1; i < n; j = i++) {
                    Vec a = pts[j], c = pts[i];
                    float ex = c.x - a.x, ey = c.y - a.y, wx = x - a.x, wy = y - a.y;
                    // The lower bound on the squared length keeps two equal neighbouring points
                    // from dividing by zero.
                    float t = std::clamp((wx * ex + wy * ey) / std::max(ex * ex + ey * ey, 1e-9f), 0.f, 1.f);
                    d = std::min(d, len(wx - ex * t, wy - ey * t));
                    // An edge counts only if its ends lie on different sides of y, so a horizontal
                    // edge never reaches the division.
                    if (((a.y > y) != (c.y > y)) && (x < (c.x - a.x) * (y - a.y) / (c.y - a.y) + a.x)) inside = !inside;
                }
                return inside ? -d : d;
            },
            b};
}

Shape star(Vec c, float rOuter, float rInner, int points, float rotationDeg) {
    std::vector<Vec> pts;
    // Image rows run downwards, so -90 degrees makes the first outer point face up at zero
    // rotation. Five points give ten corners, 36 degrees apart.
    float base = (rotationDeg - 90.f) * float(M_PI) / 180.f;
    for (int i = 0; i < points * 2; ++i) {
        float r = (i % 2 == 0) ? rOuter : rInner;
        float a = base + float(M_PI) * i / points;
        pts.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return polygon(pts);
}

Shape capsule(Vec a, Vec b, float radius) {
    return {[=](float x, float y) {
                float ex = b.x - a.x, ey = b.y - a.y, wx = x - a.x, wy = y - a.y;
                float t = std::clamp((wx * ex + wy * ey) / std::max(ex * ex + ey * ey, 1e-9f), 0.f, 1.f);
                return len(wx - ex * t, wy - ey * t) - radius;
            },
            {std::min(a.x, b.x) - radius, std::min(a.y, b.y) - radius, std::max(a.x, b.x) + radius, std::max(a.y, b.y) + radius}};
}

Shape unite(const std::vector<Shape>& parts) {
    Box b{1e9f, 1e9f, -1e9f, -1e9f};
    for (auto& p : parts) {
        b.x0 = std::min(b.x0, p.bounds.x0);
        b.y0 = std::min(b.y0, p.bounds.y0);
        b.x1 = std::max(b.x1, p.bounds.x1);
        b.y1 = std::max(b.y1, p.bounds.y1);
    }
    return {[parts](float x, float y) {
                float d = 1e30f;
                for (auto& p : parts) d = std::min(d, p.dist(x, y));
                return d;
            },
            b};
}

Shape subtract(const Shape& a, const Shape& b) {
    // Negating b's distance turns its inside into outside. Cutting adds no area, so a's box still
    // holds.
    return {[a, b](float x, float y) { return std::max(a.dist(x, y), -b.dist(x, y)); }, a.bounds};
}

Shape intersect(const Shape& a, const Shape& b) {
    Box bx{std::max(a.bounds.x0, b.bounds.x0), std::max(a.bounds.y0, b.bounds.y0), std::min(a.bounds.x1, b.bounds.x1),
           std::min(a.bounds.y1, b.bounds.y1)};
    return {[a, b](float x, float y) { return std::max(a.dist(x, y), b.dist(x, y)); }, bx};
}

Shape polyline(const std::vector<Vec>& pts, float radius) {
    std::vector<Shape> parts;
    for (size_t i = 1; i < pts.size(); ++i) parts.push_back(capsule(pts[i - 1], pts[i], radius));
    // A single point has no segment and becomes a dot.
    if (parts.empty() && !pts.empty()) parts.push_back(circle(pts[0], radius));
    return unite(parts);
}

Shape heart(Vec c, float size) {
    std::vector<Vec> pts;
    for (int i = 0; i < 96; ++i) {
        float t = 2.f * float(M_PI) * i / 96;
        float x = 16 * std::pow(std::sin(t), 3.f);
        float y = 13 * std::cos(t) - 5 * std::cos(2 * t) - 2 * std::cos(3 * t) - std::cos(4 * t);
        // The curve's height runs from -17 to about 12, so adding 2.5 centres it on c; y is
        // subtracted because rows grow downwards.
        pts.push_back({c.x + x * size / 34.f, c.y - (y + 2.5f) * size / 34.f});
    }
    return polygon(pts);
}

Color Paint::at(float x, float y) const {
    // At least one stop is required. Returning here for a single one also keeps the size minus 2
    // below from wrapping.
    if (stops.size() == 1 || kind == Solid) return stops.front();
    float t = 0;
    if (kind == Linear) {
        float ex = to.x - from.x, ey = to.y - from.y;
        t = ((x - from.x) * ex + (y - from.y) * ey) / std::max(ex * ex + ey * ey, 1e-9f);
    } else {
        t = len(x - centre.x, y - centre.y) / std::max(radius, 1e-6f);
    }
    t = std::clamp(t, 0.f, 1.f) * float(stops.size() - 1);
    // With three stops, a position of 0.75 becomes 1.5: halfway between the second and third. At 1
    // the cap keeps i + 1 in range and f reaches 1, the last stop.
    size_t i = std::min(size_t(t), stops.size() - 2);
    float f = t - float(i);
    const Color &a = stops[i], &b = stops[i + 1];
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f};
}

void fill(Image& img, const Shape& s, const Paint& paint, float opacity, float feather) {
    // The axis is set on a copy, so one paint can fill several shapes, each from its own top to
    // bottom.
    Paint p = paint;
    if (p.kind == Paint::Linear && p.autoAxis) {
        p.from = {0, s.bounds.y0};
        p.to = {0, s.bounds.y1};
    }
    feather = std::max(feather, 0.5f);
    Box b = s.bounds.grow(feather + 1);
    int x0 = std::max(0, int(std::floor(b.x0))), y0 = std::max(0, int(std::floor(b.y0)));
    int x1 = std::min(img.width(), int(std::ceil(b.x1))), y1 = std::min(img.height(), int(std::ceil(b.y1)));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            float fx = x + 0.5f, fy = y + 0.5f;
            float d = s.dist(fx, fy);
            float cov;
            if (feather <= 1.f) {
                // Coverage falls over one pixel: full at half a pixel inside, 0.5 on the outline,
                // none at half a pixel outside.
                cov = std::clamp(0.5f - d, 0.f, 1.f);
            } else {
                float t = std::clamp(0.5f - d / (2 * feather), 0.f, 1.f);
                // A smooth step across both sides of the outline: with a feather of 4, a distance
                // of 4 gives 0, 2 gives about 0.16 and 0 gives 0.5.
                cov = t * t * (3 - 2 * t);
            }
            if (cov <= 0.f) continue;
            Color c = p.at(fx, fy);
            img.blend(x, y, c.premul(cov * opacity));
        }
}

void rays(Image& img, Vec c, float radius, int count, float widthFraction, const Color& col, float rotationDeg) {
    float rot = rotationDeg * float(M_PI) / 180.f;
    int x0 = std::max(0, int(c.x - radius)), x1 = std::min(img.width(), int(c.x + radius + 1));
    int y0 = std::max(0, int(c.y - radius)), y1 = std::min(img.height(), int(c.y + radius + 1));
    float sector = 2.f * float(M_PI) / count;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            float dx = x + 0.5f - c.x, dy = y + 0.5f - c.y;
            float r = len(dx, dy);
            if (r >= radius) continue;
            float a = std::atan2(dy, dx) - rot;
            // The angle may be negative, and fmod keeps the sign, so 1000 whole sectors are added
            // first.
            float f = std::fmod(a / sector + 1000.f, 1.f);  // 0..1 inside a sector
            float edge = std::fabs(f - 0.5f) * 2.f;         // 0 at the ray's middle
            float w = widthFraction;
            // soft ray edges, sharper near the centre in pixel terms
            float px = (edge - w) * sector * std::max(r, 1.f) / 2.f;
            float cov = std::clamp(0.5f - px, 0.f, 1.f);
            // Squared below, the fade leaves a quarter of the strength at half the radius.
            float fade = 1.f - r / radius;
            fade = fade * fade;
            if (cov * fade <= 0.f) continue;
            img.blend(x, y, col.premul(cov * fade));
        }
}

}  // namespace art
