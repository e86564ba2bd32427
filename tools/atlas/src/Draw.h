#pragma once
// Anti-aliased vector drawing by signed distance: every shape is a distance function
// (negative inside) with a bounding box, so outlines, soft shadows and glows are the same
// fill at another offset.
#include <functional>
#include <vector>

#include "Image.h"

namespace art {

struct Vec {
    float x = 0, y = 0;
};

struct Box {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    Box grow(float d) const { return {x0 - d, y0 - d, x1 + d, y1 + d}; }
};

struct Shape {
    std::function<float(float, float)> dist;
    Box bounds;
    Shape offset(float dx, float dy) const;  // moved
    Shape expand(float d) const;             // grown by d (rounds convex corners)
    Shape onion(float width) const;          // a band of width centred on the edge
};

Shape circle(Vec c, float r);
Shape ellipse(Vec c, float rx, float ry);
Shape roundRect(float x, float y, float w, float h, float radius);
Shape polygon(const std::vector<Vec>& pts);
Shape star(Vec c, float rOuter, float rInner, int points, float rotationDeg);
Shape capsule(Vec a, Vec b, float radius);
Shape polyline(const std::vector<Vec>& pts, float radius);
Shape heart(Vec c, float size);
Shape unite(const std::vector<Shape>& parts);
Shape subtract(const Shape& a, const Shape& b);
Shape intersect(const Shape& a, const Shape& b);

struct Paint {
    enum Kind { Solid, Linear, Radial } kind = Solid;
    std::vector<Color> stops{Color{}};  // evenly spaced
    Vec from, to;                       // linear: gradient axis (pixels)
    Vec centre;                         // radial
    float radius = 1;
    bool autoAxis = true;  // linear without from/to: top to bottom of the shape
    Color at(float x, float y) const;
};

// Fills the shape. feather widens the anti-aliased edge (1 = crisp, larger = soft glow).
void fill(Image& img, const Shape& s, const Paint& p, float opacity = 1.f, float feather = 1.f);

// Rays from c (for glows behind stars and the newest level).
void rays(Image& img, Vec c, float radius, int count, float widthFraction, const Color& col, float rotationDeg);

}  // namespace art
