// tilesheet: draws the map tileset picture (tiles.png, 8 x 8 tiles of 80 x 80 pixels).
// The board squares, grass and sleep marks are what players see under the pieces; the other
// tiles are icons for the map editor only (the game turns them into pieces and removes them).
//   tilesheet OUT.png
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#include <stb_easy_font.h>

#include "Tiles.h"

namespace {

// Colour is not premultiplied by alpha, which is why Canvas::blend divides by the resulting alpha.
struct Rgba {
    float r, g, b, a;  // 0..255, a 0..255
};

// The explicit float casts are needed because braces do not allow a narrowing conversion from int.
Rgba rgb(int r, int g, int b, int a = 255) { return {float(r), float(g), float(b), float(a)}; }

// 8 * 80 = 640 pixels, used for both the width and the height of the sheet.
constexpr int kSheet = tiles::kColumns * tiles::kSize;

// Keeps the sheet as float RGBA, row by row from the top. Many translucent layers can then be
// stacked without rounding at each one; rounding to bytes happens once, in write.
class Canvas {
public:
    // All zeros means fully transparent, so tiles that main does not draw stay empty in the
    // picture.
    Canvas() : px_(size_t(kSheet) * kSheet * 4, 0.f) {}

    // Blends colour c over pixel (x, y) with coverage k.
    void blend(int x, int y, Rgba c, float k) {
        // Pixels off the sheet and zero coverage are skipped here, so callers need no bounds check
        // of their own.
        if (x < 0 || y < 0 || x >= kSheet || y >= kSheet || k <= 0) return;
        float* p = &px_[(size_t(y) * kSheet + x) * 4];
        float sa = c.a / 255.f * std::min(k, 1.f);
        float da = p[3] / 255.f;
        // The usual "over" rule: the new colour covers its own share and the old one shows through
        // the rest. White at half coverage over opaque black gives sa 0.5, oa 1 and a channel
        // value of 127.5.
        float oa = sa + da * (1 - sa);
        // Both the new colour and the old pixel are fully transparent here; going on would divide
        // by zero and store NaN.
        if (oa <= 0) return;
        p[0] = (c.r * sa + p[0] * da * (1 - sa)) / oa;
        p[1] = (c.g * sa + p[1] * da * (1 - sa)) / oa;
        p[2] = (c.b * sa + p[2] * da * (1 - sa)) / oa;
        p[3] = oa * 255.f;
    }

    bool write(const char* path) const {
        std::vector<unsigned char> out(px_.size());
        // The limits are long because lround returns long and clamp wants one type. Clamping
        // matters because the speckles add to colours without a limit of their own.
        for (size_t i = 0; i < px_.size(); ++i) out[i] = static_cast<unsigned char>(std::clamp(std::lround(px_[i]), 0L, 255L));
        stbi_write_force_png_filter = 2;  // Up rows unfilter fast in the game; Paeth ones do not
        // The last argument is the row length in bytes, 640 * 4 = 2560. The writer returns 0 on
        // failure, which main reports.
        return stbi_write_png(path, kSheet, kSheet, 4, out.data(), kSheet * 4) != 0;
    }

private:
    std::vector<float> px_;
};

// Drawing inside one tile, in the tile's own pixel coordinates (0..80, y down).
class Pen {
public:
    // Index counts from 0, one less than the GID. GID 43 is index 42: column 2, row 5, so its
    // top-left pixel is (160, 400). The pen keeps a reference, so the canvas must outlive it.
    Pen(Canvas& c, int index)
        : c_(c), ox_((index % tiles::kColumns) * tiles::kSize), oy_((index / tiles::kColumns) * tiles::kSize) {}

    // Fills the region where inside(x, y) holds, antialiased by 4 x 4 samples per pixel.
    void fill(const std::function<bool(float, float)>& inside, Rgba c, float x0 = 0, float y0 = 0, float x1 = 80, float y1 = 80) {
        // The box x0..y1 saves time by limiting the pixels tested, so it must enclose the whole
        // shape: what lies outside is never drawn. Clipping it to 0..80 also keeps a shape that
        // sticks out from painting over the neighbouring tile.
        int ix0 = std::max(0, int(std::floor(x0))), iy0 = std::max(0, int(std::floor(y0)));
        int ix1 = std::min(tiles::kSize, int(std::ceil(x1))), iy1 = std::min(tiles::kSize, int(std::ceil(y1)));
        for (int y = iy0; y < iy1; ++y)
            for (int x = ix0; x < ix1; ++x) {
                // Counts the samples that hit, taken at 0.125, 0.375, 0.625 and 0.875 of the pixel
                // on each axis. With 4 of 16 inside, the colour is blended at a quarter of its
                // strength.
                int n = 0;
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx) n += inside(x + (sx + 0.5f) / 4, y + (sy + 0.5f) / 4);
                if (n) c_.blend(ox_ + x, oy_ + y, c, n / 16.f);
            }
    }
    // Asks for a colour once per pixel, at its centre, and covers the whole tile without
    // antialiasing.
    void shade(const std::function<Rgba(float, float)>& colour) {
        for (int y = 0; y < tiles::kSize; ++y)
            for (int x = 0; x < tiles::kSize; ++x) c_.blend(ox_ + x, oy_ + y, colour(x + 0.5f, y + 0.5f), 1);
    }

    void roundRect(float x, float y, float w, float h, float r, Rgba c) {
        fill(
            [=](float px, float py) {
                // qx and qy tell how far the point lies beyond the rectangle shrunk by r; both are
                // above zero only in the corners, where the circle test cuts. For x = y = 2 and r
                // = 10, point (4, 4) gives 64 + 64 > 100 and is out, while (5, 5) gives 49 + 49
                // and is in.
                float qx = std::max({x + r - px, px - (x + w - r), 0.f});
                float qy = std::max({y + r - py, py - (y + h - r), 0.f});
                return px >= x && px <= x + w && py >= y && py <= y + h && qx * qx + qy * qy <= r * r;
            },
            c, x - 1, y - 1, x + w + 1, y + h + 1);
    }
    // The frame grows inwards: x, y, w and h are its outer edge and t its thickness.
    void roundFrame(float x, float y, float w, float h, float r, float t, Rgba c) {
        auto in = [](float px, float py, float x, float y, float w, float h, float r) {
            float qx = std::max({x + r - px, px - (x + w - r), 0.f});
            float qy = std::max({y + r - py, py - (y + h - r), 0.f});
            return px >= x && px <= x + w && py >= y && py <= y + h && qx * qx + qy * qy <= r * r;
        };
        fill(
            [=](float px, float py) {
                // The hole is the same shape moved in by t. Its radius must not go negative: the
                // box tile has r 6 and t 8, so its hole gets radius 0 and square corners.
                return in(px, py, x, y, w, h, r) && !in(px, py, x + t, y + t, w - 2 * t, h - 2 * t, std::max(0.f, r - t));
            },
            c, x - 1, y - 1, x + w + 1, y + h + 1);
    }
    void ellipse(float cx, float cy, float rx, float ry, Rgba c) {
        fill(
            [=](float px, float py) {
                // Scales the ellipse to a unit circle. The radii are divisors, so neither may be
                // zero.
                float dx = (px - cx) / rx, dy = (py - cy) / ry;
                return dx * dx + dy * dy <= 1;
            },
            c, cx - rx - 1, cy - ry - 1, cx + rx + 1, cy + ry + 1);
    }
    void ring(float cx, float cy, float r, float t, Rgba c) {
        fill(
            [=](float px, float py) {
                float d = std::hypot(px - cx, py - cy);
                return d <= r && d >= r - t;
            },
            c, cx - r - 1, cy - r - 1, cx + r + 1, cy + r + 1);
    }
    void line(float ax, float ay, float bx, float by, float w, Rgba c) {
        fill(
            [=](float px, float py) {
                float vx = bx - ax, vy = by - ay, len2 = vx * vx + vy * vy;
                // Finds the nearest point of the segment: t is the projection onto it, held to
                // 0..1, which gives the line round ends. When both ends coincide, len2 is 0 and t
                // stays 0, so a dot is drawn instead of dividing by zero.
                float t = len2 > 0 ? std::clamp(((px - ax) * vx + (py - ay) * vy) / len2, 0.f, 1.f) : 0;
                float dx = px - (ax + t * vx), dy = py - (ay + t * vy);
                // w is the full width, so the distance is compared with half of it, squared.
                return dx * dx + dy * dy <= w * w / 4;
            },
            c, std::min(ax, bx) - w, std::min(ay, by) - w, std::max(ax, bx) + w, std::max(ay, by) + w);
    }
    void polygon(const std::vector<std::pair<float, float>>& pts, Rgba c) {
        // Starts as an inverted box, which the first point replaces; limits beyond the tile do no
        // harm because fill clips them.
        float x0 = 80, y0 = 80, x1 = 0, y1 = 0;
        for (auto [x, y] : pts) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        fill(
            [&](float px, float py) {
                bool in = false;
                // j trails i by one and starts at the last point, so the outline closes by itself
                // and the first point need not be repeated.
                for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
                    auto [xi, yi] = pts[i];
                    auto [xj, yj] = pts[j];
                    // Even-odd test: each edge that a ray to the right crosses flips the result.
                    // The first condition fails for horizontal edges, so yj - yi is never zero in
                    // the division.
                    if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) in = !in;
                }
                return in;
            },
            c, x0 - 1, y0 - 1, x1 + 1, y1 + 1);
    }
    // Text centred on (cx, cy), drawn from the easy-font quads scaled up, with an outline.
    void text(const std::string& s, float cx, float cy, float scale, Rgba fill, Rgba outline) {
        // Room for 1024 quads at 64 bytes each, far more than the short marks drawn here. Being
        // static, it is shared by all calls, so text must not run on two threads at once.
        static char buffer[64 * 1024];
        // The null colour leaves the library's default in the vertices, which is ignored: the
        // colours come from fill and outline.
        int quads = stb_easy_font_print(0, 0, const_cast<char*>(s.c_str()), nullptr, buffer, sizeof buffer);
        float w = stb_easy_font_width(const_cast<char*>(s.c_str())) * scale;
        float h = 7 * scale;  // cap height of the font
        float ox = cx - w / 2, oy = cy - h / 2;
        std::vector<std::array<float, 4>> rects;
        for (int q = 0; q < quads; ++q) {
            const float* v = reinterpret_cast<const float*>(buffer + q * 64);
            float qx0 = v[0], qy0 = v[1], qx1 = v[8], qy1 = v[9];  // vertices 0 and 2 (16 bytes each)
            // Sorts the corners, so each entry is left, top, right, bottom in tile pixels, as
            // fill_rects expects.
            rects.push_back({ox + std::min(qx0, qx1) * scale, oy + std::min(qy0, qy1) * scale, ox + std::max(qx0, qx1) * scale,
                             oy + std::max(qy0, qy1) * scale});
        }
        // The outline goes first, as the same quads widened on each side, and the plain quads then
        // cover its middle. In the other order the outline would hide the letters.
        for (float grow : {scale * 0.9f, 0.f}) {
            Rgba c = grow > 0 ? outline : fill;
            fill_rects(rects, grow, c);
        }
    }

private:
    void fill_rects(const std::vector<std::array<float, 4>>& rects, float grow, Rgba c) {
        float x0 = 80, y0 = 80, x1 = 0, y1 = 0;
        for (auto& r : rects) x0 = std::min(x0, r[0]), y0 = std::min(y0, r[1]), x1 = std::max(x1, r[2]), y1 = std::max(y1, r[3]);
        fill(
            [&](float px, float py) {
                // All quads are tested as one shape in a single fill. Filling them one by one
                // would blend translucent text twice where grown quads overlap.
                for (auto& r : rects)
                    if (px >= r[0] - grow && px <= r[2] + grow && py >= r[1] - grow && py <= r[3] + grow) return true;
                return false;
            },
            c, x0 - grow - 1, y0 - grow - 1, x1 + grow + 1, y1 + grow + 1);
    }

    Canvas& c_;
    int ox_, oy_;
};

const Rgba kInk = rgb(40, 30, 20);
const Rgba kWhite = rgb(255, 255, 255);

// Type 6 has no case of its own: it takes the default, as would a number outside 1..6.
Rgba vegetable(int type) {
    switch (type) {
    case 1: return rgb(222, 56, 44);     // tomato
    case 2: return rgb(245, 140, 30);    // carrot
    case 3: return rgb(242, 204, 48);    // corn
    case 4: return rgb(70, 160, 60);     // broccoli
    case 5: return rgb(126, 70, 170);    // aubergine
    default: return rgb(236, 228, 206);  // garlic
    }
}

// A tiny fixed hash for texture speckles, so the picture is the same on every build.
float noise(int x, int y, int seed) {
    // The casts come before the multiplications because unsigned overflow wraps in a defined way,
    // while signed overflow would not.
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    // Keeps the low 16 bits, so the result runs from 0 to 1 with both ends possible.
    return float((h ^ (h >> 16)) & 0xFFFF) / 65535.f;
}

void boardSquare(Pen& p, Rgba top, Rgba bottom, int seed) {
    p.shade([=](float x, float y) {
        float t = y / 80.f;
        // Between -1.5 and 1.5, and the same for red, green and blue, so a speckle changes the
        // brightness and hardly the hue. The int casts turn the pixel centre back into the pixel's
        // number.
        float n = (noise(int(x), int(y), seed) - 0.5f) * 3.f;
        return Rgba{top.r + (bottom.r - top.r) * t + n, top.g + (bottom.g - top.g) * t + n, top.b + (bottom.b - top.b) * t + n,
                    255};
    });
}

void grass(Pen& p) {
    // The low alpha keeps the board square below visible, since this tile has no background of its
    // own.
    p.roundRect(2, 2, 76, 76, 10, rgb(112, 188, 64, 88));
    p.roundFrame(2, 2, 76, 76, 10, 2.5f, rgb(80, 150, 50, 120));
    // Tufts along the edges and in the corners, where a piece leaves the square visible.
    const float tufts[][2] = {{10, 74}, {24, 76}, {40, 75}, {56, 76}, {70, 74}, {8, 12}, {72, 12}, {6, 44}, {74, 44}};
    for (auto& t : tufts) {
        float x = t[0], y = t[1];
        // Three blades from one root: the middle one rises 9 pixels, the outer two lean 4 pixels
        // sideways and rise 7.
        for (int k = -1; k <= 1; ++k) p.line(x, y, x + k * 4.f, y - 9 + std::abs(k) * 2.f, 2.2f, rgb(60, 140, 40, 190));
    }
}

void sleepCell(Pen& p) {
    // Translucent like the grass, so the checkerboard shows through.
    p.roundRect(2, 2, 76, 76, 10, rgb(110, 110, 215, 70));
    p.roundFrame(2, 2, 76, 76, 10, 2.5f, rgb(80, 80, 190, 130));
    // A crescent moon in the top-left corner and a "z" in the top-right.
    p.fill([](float x, float y) { return std::hypot(x - 13, y - 13) <= 8 && std::hypot(x - 17, y - 10) > 7; },
           rgb(255, 236, 150, 200), 3, 3, 24, 24);
    p.text("z", 68, 12, 1.4f, rgb(255, 255, 255, 210), rgb(70, 70, 170, 200));
    p.text("z", 66, 70, 1.1f, rgb(255, 255, 255, 160), rgb(70, 70, 170, 160));
}

// Puts the mark near the bottom-right corner. Call it last, or the drawing will cover it.
void badge(Pen& p, const std::string& s, Rgba fill = kWhite, Rgba outline = kInk) { p.text(s, 62, 66, 1.6f, fill, outline); }

void vegetableTile(Pen& p, int type, bool asleep) {
    Rgba c = vegetable(type);
    // Pulls the colour towards a dull blue. The tomato (222, 56, 44) becomes about (182, 91, 124);
    // even 255 gives at most 240, so no channel overflows.
    if (asleep) c = Rgba{c.r * 0.55f + 60, c.g * 0.55f + 60, c.b * 0.55f + 100, 255};
    // A shadow of the same size, 2 pixels lower. It is drawn first, so that the body leaves just
    // its lower rim in sight.
    p.ellipse(40, 42, 27, 27, rgb(0, 0, 0, 60));
    p.ellipse(40, 40, 27, 27, c);
    p.ellipse(32, 31, 9, 7, rgb(255, 255, 255, 90));
    p.text(std::to_string(type), 40, 41, 3.f, kWhite, kInk);
    if (asleep) p.text("zZ", 58, 14, 1.6f, kWhite, rgb(40, 50, 130));
}

// The two eggs share this shape and differ in shell colour, spot colour and letter.
void eggTile(Pen& p, Rgba shell, Rgba spots, const std::string& letter) {
    p.ellipse(40, 43, 24, 30, rgb(0, 0, 0, 60));
    p.ellipse(40, 41, 24, 30, shell);
    p.ellipse(33, 32, 3, 3, spots);
    p.ellipse(48, 47, 3.5f, 3.5f, spots);
    p.ellipse(36, 56, 2.5f, 2.5f, spots);
    p.text(letter, 40, 42, 2.6f, kWhite, kInk);
}

void blockTile(Pen& p, int layers) {
    // Each layer darkens the stone: one layer gives (138, 118, 105), five give (90, 70, 65).
    Rgba stone = rgb(150 - layers * 12, 130 - layers * 12, 115 - layers * 10);
    p.roundRect(6, 6, 68, 68, 8, stone);
    p.roundFrame(6, 6, 68, 68, 8, 3, rgb(60, 45, 35));
    // Draws layers - 1 seams at even heights: for four layers at y = 23, 40 and 57, and none for
    // one layer. The number comes afterwards because a seam may run through the middle.
    for (int i = 1; i < layers; ++i) p.line(10, 6 + 68.f * i / layers, 70, 6 + 68.f * i / layers, 2, rgb(70, 55, 45, 200));
    p.text(std::to_string(layers), 40, 41, 3.f, kWhite, kInk);
}

// Level is 1..3 for kBox1..kBox3, but the mark shows the layers: "1" and "1'" both have one, and
// level 3 reads "2".
void boxTile(Pen& p, int level) {
    Rgba wood = rgb(176, 122, 66, 235);
    p.roundFrame(5, 5, 70, 70, 6, 8, wood);
    // The second frame starts at 15, while the outer one ends at 5 + 8 = 13, so a gap of 2 pixels
    // keeps the two layers apart.
    if (level == 3) p.roundFrame(15, 15, 50, 50, 4, 5, rgb(140, 90, 45, 235));
    p.line(10, 10, 70, 70, 5, rgb(176, 122, 66, 150));
    p.roundFrame(5, 5, 70, 70, 6, 2, rgb(90, 55, 25));
    p.text(level == 1 ? "1" : level == 2 ? "1'" : "2", 40, 40, 3.f, kWhite, kInk);
}

void flower(Pen& p) {
    for (int i = 0; i < 5; ++i) {
        // Petals stand 72 degrees apart. The quarter turn subtracted puts the first one at the
        // top, at (40, 23), because y grows downwards.
        float a = float(i) * 2.f * 3.14159265f / 5.f - 1.5708f;
        p.ellipse(40 + std::cos(a) * 15, 38 + std::sin(a) * 15, 11, 11, rgb(240, 110, 160));
    }
    p.ellipse(40, 38, 9, 9, rgb(250, 210, 60));
    p.line(40, 52, 40, 76, 4, rgb(60, 140, 50));
}

void fruitTree(Pen& p) {
    // The trunk starts at y = 46, inside the crown that reaches down to 56, so the crown must be
    // drawn after it to hide the joint.
    p.roundRect(34, 46, 12, 28, 3, rgb(120, 80, 40));
    p.ellipse(40, 32, 28, 24, rgb(60, 150, 60));
    for (auto [x, y] : {std::pair{28.f, 28.f}, {48.f, 24.f}, {40.f, 40.f}, {54.f, 38.f}, {24.f, 40.f}})
        p.ellipse(x, y, 4.5f, 4.5f, rgb(225, 50, 40));
    badge(p, "T");
}

void pig(Pen& p) {
    // Ears come before the head, which then covers their lower edges.
    p.polygon({{16, 24}, {22, 8}, {32, 20}}, rgb(235, 140, 160));
    p.polygon({{64, 24}, {58, 8}, {48, 20}}, rgb(235, 140, 160));
    p.ellipse(40, 42, 28, 26, rgb(248, 170, 185));
    p.ellipse(40, 50, 11, 8, rgb(230, 120, 140));
    p.ellipse(36, 50, 2.5f, 3, kInk);
    p.ellipse(44, 50, 2.5f, 3, kInk);
    p.ellipse(30, 36, 3, 3, kInk);
    p.ellipse(50, 36, 3, 3, kInk);
    badge(p, "P");
}

void sheep(Pen& p, Rgba wool, const std::string& mark) {
    for (auto [x, y] : {std::pair{24.f, 34.f}, {40.f, 26.f}, {56.f, 34.f}, {28.f, 50.f}, {52.f, 50.f}, {40.f, 44.f}})
        p.ellipse(x, y, 14, 13, wool);
    // The face has to follow the wool, whose middle puff has the same centre and is larger.
    p.ellipse(40, 44, 10, 12, rgb(70, 60, 60));
    p.ellipse(36, 42, 2, 2, kWhite);
    p.ellipse(44, 42, 2, 2, kWhite);
    badge(p, mark);
}

void rabbit(Pen& p, const std::string& mark, Rgba food) {
    p.ellipse(30, 20, 6, 16, rgb(235, 235, 235));
    p.ellipse(50, 20, 6, 16, rgb(235, 235, 235));
    p.ellipse(30, 20, 3, 11, rgb(245, 175, 185));
    p.ellipse(50, 20, 3, 11, rgb(245, 175, 185));
    p.ellipse(40, 48, 22, 20, rgb(235, 235, 235));
    p.ellipse(33, 45, 3, 3, kInk);
    p.ellipse(47, 45, 3, 3, kInk);
    p.ellipse(40, 53, 3, 2, rgb(230, 110, 130));
    // A dot in the colour the rabbit eats, on the side away from the badge.
    p.ellipse(16, 66, 8, 8, food);
    badge(p, mark);
}

void frog(Pen& p) {
    p.ellipse(40, 48, 28, 22, rgb(90, 180, 70));
    // The eyes are stacked from large to small: green bump, white, pupil. Another order would hide
    // the smaller discs.
    p.ellipse(28, 28, 9, 9, rgb(90, 180, 70));
    p.ellipse(52, 28, 9, 9, rgb(90, 180, 70));
    p.ellipse(28, 28, 5, 5, kWhite);
    p.ellipse(52, 28, 5, 5, kWhite);
    p.ellipse(28, 28, 2.5f, 2.5f, kInk);
    p.ellipse(52, 28, 2.5f, 2.5f, kInk);
    p.line(30, 56, 50, 56, 2.5f, rgb(40, 90, 30));
    badge(p, "F");
}

void crackingEgg(Pen& p) {
    p.ellipse(40, 42, 24, 30, rgb(250, 240, 215));
    p.ellipse(40, 42, 24, 30, rgb(0, 0, 0, 0));
    const float zig[][2] = {{16, 40}, {24, 34}, {30, 42}, {38, 34}, {46, 42}, {54, 34}, {64, 40}};
    // Seven points make six segments. The 7 is the length of zig and must change with it; the
    // crack runs from x = 16 to 64, the full width of the egg.
    for (int i = 0; i + 1 < 7; ++i) p.line(zig[i][0], zig[i][1], zig[i + 1][0], zig[i + 1][1], 3, rgb(120, 90, 50));
    badge(p, "E");
}

// Both arrows point downwards. With down set, the arrow starts at the top edge and its tip is at y
// = 62; without it, the arrow sits lower, with the tip at 72. When bar is set, down is ignored.
void arrow(Pen& p, Rgba c, const std::string& letter, bool down, bool bar) {
    if (bar) {
        p.roundRect(10, 8, 60, 10, 4, c);
    } else if (down) {
        p.roundRect(32, 8, 16, 30, 3, c);
        p.polygon({{18, 36}, {62, 36}, {40, 62}}, c);
    } else {
        p.polygon({{18, 48}, {62, 48}, {40, 72}}, c);
        p.roundRect(32, 26, 16, 24, 3, c);
    }
    // Beside the arrow in the top-right corner, or centred below the bar.
    p.text(letter, bar ? 40 : 64, bar ? 44 : 20, 2.4f, kWhite, kInk);
}

}  // namespace

// Draws each tile with its own pen on one shared canvas and writes the file once at the end. Exit
// code 2 means wrong arguments, 1 a failed write.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tilesheet OUT.png\n");
        return 2;
    }
    Canvas canvas;
    // GIDs start at 1 and sheet positions at 0, hence the - 1.
    auto pen = [&](uint32_t gid) { return Pen(canvas, int(gid) - 1); };
    using namespace tiles;
    {
        Pen p = pen(kSquareA);
        boardSquare(p, rgb(234, 239, 204), rgb(224, 232, 192), 1);
    }
    {
        Pen p = pen(kSquareB);
        // A seed different from the light square's keeps the two from showing the same speckle
        // pattern.
        boardSquare(p, rgb(204, 221, 168), rgb(193, 212, 156), 5);
    }
    {
        Pen p = pen(kGrass);
        grass(p);
    }
    {
        Pen p = pen(kSleepCell);
        sleepCell(p);
    }
    {
        Pen p = pen(kFlower);
        flower(p);
    }
    {
        Pen p = pen(kBlock1);
        blockTile(p, 1);
    }
    {
        Pen p = pen(kBlock2);
        blockTile(p, 2);
    }
    {
        Pen p = pen(kBlock3);
        blockTile(p, 3);
    }
    {
        Pen p = pen(kBlock4);
        blockTile(p, 4);
    }
    {
        Pen p = pen(kBlock5);
        blockTile(p, 5);
    }
    {
        Pen p = pen(kBox1);
        boxTile(p, 1);
    }
    {
        Pen p = pen(kBox2);
        boxTile(p, 2);
    }
    {
        Pen p = pen(kBox3);
        boxTile(p, 3);
    }
    {
        Pen p = pen(kFruitTree);
        fruitTree(p);
    }
    {
        Pen p = pen(kPig);
        pig(p);
    }
    {
        Pen p = pen(kSheep);
        sheep(p, rgb(250, 250, 245), "S");
    }
    {
        Pen p = pen(kSecondSheep);
        sheep(p, rgb(185, 185, 195), "S2");
    }
    {
        Pen p = pen(kRabbitA);
        // The number must agree with the colour that the tile table says this rabbit eats, 2 here
        // and 4 for the second one.
        rabbit(p, "A", vegetable(2));
    }
    {
        Pen p = pen(kRabbitB);
        rabbit(p, "B", vegetable(4));
    }
    {
        Pen p = pen(kFrog);
        frog(p);
    }
    {
        Pen p = pen(kCrackingEgg);
        crackingEgg(p);
    }
    // Draws each vegetable awake and asleep. For t = 2 these are GIDs 18 and 28, matching colour 2
    // and sleep 2 in the table.
    for (int t = 1; t <= 6; ++t) {
        {
            Pen p = pen(kColourFirst + t - 1);
            vegetableTile(p, t, false);
        }
        {
            Pen p = pen(kSleepFirst + t - 1);
            vegetableTile(p, t, true);
        }
    }
    {
        // GID 23 ends the colour run but is an egg, so it stays out of the loop above.
        Pen p = pen(kColourFirst + 6);
        eggTile(p, rgb(250, 246, 232), rgb(200, 180, 140), "H");
    }
    {
        Pen p = pen(kDuckEgg);
        eggTile(p, rgb(150, 215, 208), rgb(60, 140, 135), "D");
    }
    {
        Pen p = pen(kStart);
        arrow(p, rgb(60, 170, 70), "S", true, false);
    }
    {
        Pen p = pen(kEnd);
        arrow(p, rgb(210, 70, 60), "E", false, false);
    }
    {
        Pen p = pen(kFruitEnd);
        arrow(p, rgb(240, 140, 40), "F", false, false);
    }
    {
        Pen p = pen(kBegin);
        arrow(p, rgb(70, 110, 210), "B", false, true);
    }
    if (!canvas.write(argv[1])) {
        std::fprintf(stderr, "tilesheet: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
