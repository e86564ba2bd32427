#pragma once
// Float RGBA canvases for the content tools. Pixels are stored premultiplied so that
// compositing and resampling never darken soft edges; PNGs are written with straight alpha.
#include <cstdint>
#include <string>
#include <vector>

namespace art {

struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;  // premultiplied
};

// A straight (non-premultiplied) colour as designers write it.
struct Color {
    float r = 0, g = 0, b = 0, a = 1;
    Rgba premul(float alpha = 1.f) const {
        float k = a * alpha;
        return {r * k, g * k, b * k, k};
    }
};

// "#rgb", "#rrggbb" or "#rrggbbaa". Returns false on anything else.
bool parseColor(const std::string& text, Color& out);

class Image {
public:
    Image() = default;
    Image(int w, int h) : w_(w), h_(h), px_(size_t(w) * size_t(h)) {}
    int width() const { return w_; }
    int height() const { return h_; }
    bool empty() const { return w_ <= 0 || h_ <= 0; }
    Rgba& at(int x, int y) { return px_[size_t(y) * size_t(w_) + size_t(x)]; }
    const Rgba& at(int x, int y) const { return px_[size_t(y) * size_t(w_) + size_t(x)]; }
    Rgba* data() { return px_.data(); }
    const Rgba* data() const { return px_.data(); }
    void blend(int x, int y, const Rgba& src) {
        if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
        Rgba& d = at(x, y);
        float k = 1.f - src.a;
        d.r = src.r + d.r * k;
        d.g = src.g + d.g * k;
        d.b = src.b + d.b * k;
        d.a = src.a + d.a * k;
    }
    // Bilinear sample in pixel coordinates (pixel centres at +0.5); transparent outside.
    Rgba sample(float x, float y) const;

private:
    int w_ = 0, h_ = 0;
    std::vector<Rgba> px_;
};

// Draws src over dst with its top-left at (x, y), scaled by opacity.
void composite(Image& dst, const Image& src, int x, int y, float opacity = 1.f);
// Resamples to w x h (area-averaging when shrinking).
Image resize(const Image& src, int w, int h);
// Rotates by degrees clockwise about the centre, keeping the size; scale applies too.
Image rotate(const Image& src, float degrees, float scale = 1.f);
Image flipX(const Image& src);

// Colour adjustments that are linear in premultiplied space.
struct Adjust {
    float brightness = 1.f;  // multiplies colour
    float saturation = 1.f;  // 0 grey .. 1 unchanged .. >1 stronger
    float hue = 0.f;         // degrees
    Color tint{1, 1, 1, 1};  // colourise towards this colour ...
    float tintAmount = 0.f;  // ... by this much
    float opacity = 1.f;
};
void applyAdjust(Image& img, const Adjust& adj);

// level: zlib effort, 1 (fast) .. 9 (small)
bool writePng(const Image& img, const std::string& path, std::string& error, int level = 6);

// A path a recipe may write to: relative, "/"-separated, no "." or ".." parts, no empty parts,
// only letters, digits and "_-.@". Keeps every output inside the content folder.
bool isSafeContentPath(const std::string& path);

// Creates the parent folders of a file path.
bool makeParentDirs(const std::string& path, std::string& error);

}  // namespace art
