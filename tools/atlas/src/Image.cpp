/*
 * Works on premultiplied float pixels: parses colours, samples, composites, resizes, turns and
 * recolours, and finally encodes PNG files through zlib. The geometry functions return new images,
 * while composite and applyAdjust change their target in place. Colour channels are meant to stay
 * between 0 and alpha, and resize and applyAdjust clamp to restore that. On output, writePng
 * creates the folder and converts to straight 8-bit, then encodePng has filterRows prepare the
 * rows, compresses them and wraps the result in chunks.
 */
#include "Image.h"

#include <stb_image_resize.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cctype>
#include <cstdio>
#include <filesystem>

namespace art {

static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Digits are collected first and counted afterwards, so a wrong length or character returns false
// with out untouched.
bool parseColor(const std::string& text, Color& out) {
    if (text.size() < 4 || text[0] != '#') return false;
    std::vector<int> d;
    for (size_t i = 1; i < text.size(); ++i) {
        int v = hexDigit(text[i]);
        if (v < 0) return false;
        d.push_back(v);
    }
    auto byte = [&](int i) { return float(d[i] * 16 + d[i + 1]) / 255.f; };
    if (d.size() == 3) {
        // One digit over 15 equals the doubled digit over 255: 8/15 is the same as 0x88/255.
        out = {d[0] / 15.f, d[1] / 15.f, d[2] / 15.f, 1.f};
    } else if (d.size() == 6 || d.size() == 8) {
        out = {byte(0), byte(2), byte(4), d.size() == 8 ? byte(6) : 1.f};
    } else {
        return false;
    }
    return true;
}

// Taking off half a pixel puts pixel centres on whole numbers, so x = 2.5 reads pixel 2 alone and
// x = 3 mixes pixels 2 and 3 equally.
Rgba Image::sample(float x, float y) const {
    x -= 0.5f;
    y -= 0.5f;
    int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    float fx = x - x0, fy = y - y0;
    auto get = [&](int xx, int yy) -> Rgba {
        if (xx < 0 || yy < 0 || xx >= w_ || yy >= h_) return {};
        return at(xx, yy);
    };
    Rgba a = get(x0, y0), b = get(x0 + 1, y0), c = get(x0, y0 + 1), d = get(x0 + 1, y0 + 1);
    auto mix = [](const Rgba& p, const Rgba& q, float t) {
        return Rgba{p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t, p.a + (q.a - p.a) * t};
    };
    return mix(mix(a, b, fx), mix(c, d, fx), fy);
}

void composite(Image& dst, const Image& src, int x, int y, float opacity) {
    for (int sy = 0; sy < src.height(); ++sy) {
        int dy = y + sy;
        if (dy < 0 || dy >= dst.height()) continue;
        for (int sx = 0; sx < src.width(); ++sx) {
            int dx = x + sx;
            if (dx < 0 || dx >= dst.width()) continue;
            Rgba s = src.at(sx, sy);
            if (s.a <= 0.f) continue;
            // Premultiplied colour has to be scaled together with alpha.
            s.r *= opacity;
            s.g *= opacity;
            s.b *= opacity;
            s.a *= opacity;
            dst.blend(dx, dy, s);
        }
    }
}

// Sizes below 1 are raised to 1, and an empty source gives a transparent canvas. The zero strides
// tell stb that rows are tightly packed, which holds for four floats per Rgba.
Image resize(const Image& src, int w, int h) {
    Image out(std::max(w, 1), std::max(h, 1));
    if (src.empty()) return out;
    stbir_resize_float(reinterpret_cast<const float*>(src.data()), src.width(), src.height(), 0,
                       reinterpret_cast<float*>(out.data()), out.width(), out.height(), 0, 4);
    // The resampling filter can overshoot at sharp edges. Alpha is clamped first because it is the
    // upper limit for the colours.
    for (int i = 0; i < out.width() * out.height(); ++i) {
        Rgba& p = out.data()[i];
        p.a = std::clamp(p.a, 0.f, 1.f);
        p.r = std::clamp(p.r, 0.f, p.a);
        p.g = std::clamp(p.g, 0.f, p.a);
        p.b = std::clamp(p.b, 0.f, p.a);
    }
    return out;
}

// Works backwards: for each output pixel it finds the source point, so no holes appear. At 90
// degrees a pixel 10 right of the centre reads from 10 above it. The canvas keeps its size, so
// callers pad first to save the corners; scale must not be 0.
Image rotate(const Image& src, float degrees, float scale) {
    Image out(src.width(), src.height());
    float rad = degrees * float(M_PI) / 180.f;
    float c = std::cos(rad), s = std::sin(rad);
    float cx = src.width() / 2.f, cy = src.height() / 2.f;
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            float dx = (x + 0.5f - cx) / scale, dy = (y + 0.5f - cy) / scale;
            // inverse of a clockwise turn (y grows downwards)
            float sx = c * dx + s * dy + cx, sy = -s * dx + c * dy + cy;
            out.at(x, y) = src.sample(sx, sy);
        }
    return out;
}

Image flipX(const Image& src) {
    Image out(src.width(), src.height());
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x) out.at(src.width() - 1 - x, y) = src.at(x, y);
    return out;
}

// The order is hue, saturation, tint, brightness, opacity, and swapping steps changes the result:
// tint, for instance, works on the already desaturated colour.
void applyAdjust(Image& img, const Adjust& adj) {
    float rad = adj.hue * float(M_PI) / 180.f;
    float cosA = std::cos(rad), sinA = std::sin(rad);
    // hue rotation about the grey axis
    float m[3][3];
    const float k = 1.f / 3.f, sq = std::sqrt(k);
    // Each row of the matrix sums to 1, so greys keep their value. At 120 degrees m[0][0] is 0 and
    // m[1][0] is 1, which turns red into green.
    m[0][0] = cosA + (1 - cosA) * k;
    m[0][1] = k * (1 - cosA) - sq * sinA;
    m[0][2] = k * (1 - cosA) + sq * sinA;
    m[1][0] = k * (1 - cosA) + sq * sinA;
    m[1][1] = cosA + k * (1 - cosA);
    m[1][2] = k * (1 - cosA) - sq * sinA;
    m[2][0] = k * (1 - cosA) - sq * sinA;
    m[2][1] = k * (1 - cosA) + sq * sinA;
    m[2][2] = cosA + k * (1 - cosA);
    for (int i = 0; i < img.width() * img.height(); ++i) {
        Rgba& p = img.data()[i];
        if (p.a <= 0.f) continue;
        float r = p.r, g = p.g, b = p.b;
        if (adj.hue != 0.f) {
            float nr = m[0][0] * r + m[0][1] * g + m[0][2] * b;
            float ng = m[1][0] * r + m[1][1] * g + m[1][2] * b;
            float nb = m[2][0] * r + m[2][1] * g + m[2][2] * b;
            r = nr, g = ng, b = nb;
        }
        float luma = 0.299f * r + 0.587f * g + 0.114f * b;
        // Moves each channel away from or towards the luma: 0 leaves grey, 1 changes nothing.
        r = luma + (r - luma) * adj.saturation;
        g = luma + (g - luma) * adj.saturation;
        b = luma + (b - luma) * adj.saturation;
        if (adj.tintAmount > 0.f) {
            float t = adj.tintAmount;
            float l = 0.299f * r + 0.587f * g + 0.114f * b;
            // Moves towards the tint scaled by the pixel's own luma, so light and dark survive:
            // with luma 0.5, tint.r 1 and t = 1, red becomes 0.8.
            r += (l * adj.tint.r * 1.6f - r) * t;
            g += (l * adj.tint.g * 1.6f - g) * t;
            b += (l * adj.tint.b * 1.6f - b) * t;
        }
        r *= adj.brightness;
        g *= adj.brightness;
        b *= adj.brightness;
        p.a *= adj.opacity;
        r *= adj.opacity;
        g *= adj.opacity;
        b *= adj.opacity;
        // The limit is the new alpha, so strong brightness saturates instead of leaving colour
        // above alpha.
        p.r = std::clamp(r, 0.f, p.a);
        p.g = std::clamp(g, 0.f, p.a);
        p.b = std::clamp(b, 0.f, p.a);
    }
}

// Checks one "/"-separated part per turn. A leading, doubled or trailing slash is refused, the
// last two because they make an empty part; dots inside a longer name pass, as in "a..b".
bool isSafeContentPath(const std::string& path) {
    if (path.empty() || path.size() > 200 || path.front() == '/') return false;
    size_t start = 0;
    for (;;) {
        size_t end = path.find('/', start);
        std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || part == "." || part == "..") return false;
        for (char c : part)
            if (!(std::isalnum((unsigned char)c) || c == '_' || c == '-' || c == '.' || c == '@')) return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

bool makeParentDirs(const std::string& path, std::string& error) {
    std::error_code ec;
    auto parent = std::filesystem::path(path).parent_path();
    // A bare file name has no parent, so there is nothing to create.
    if (parent.empty()) return true;
    std::filesystem::create_directories(parent, ec);
    if (ec) {
        error = "cannot create folder " + parent.string() + ": " + ec.message();
        return false;
    }
    return true;
}

// Rows are filtered with None, Sub or Up only, whichever packs smallest: the game unfilters
// Paeth and Average rows several times slower, and the pictures are decoded at every start.
static void filterRows(const std::vector<unsigned char>& rgba, int w, int h, std::vector<unsigned char>& out) {
    const size_t stride = size_t(w) * 4;
    out.resize((stride + 1) * size_t(h));
    std::vector<unsigned char> trial[3];
    for (auto& t : trial) t.resize(stride);
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = &rgba[size_t(y) * stride];
        const unsigned char* up = y > 0 ? row - stride : nullptr;
        unsigned long cost[3] = {0, 0, 0};
        for (size_t i = 0; i < stride; ++i) {
            // Sub takes the same channel one pixel (4 bytes) to the left, Up the byte above;
            // missing neighbours count as 0. Differences wrap at 256, which decoding undoes: 5 -
            // 250 is stored as 11, and 250 + 11 wraps back to 5.
            const unsigned char v[3] = {row[i], (unsigned char)(row[i] - (i >= 4 ? row[i - 4] : 0)),
                                        (unsigned char)(row[i] - (up ? up[i] : 0))};
            for (int f = 0; f < 3; ++f) {
                trial[f][i] = v[f];
                // Residuals are summed as signed sizes, so 255 counts as 1. The smallest sum
                // serves as an estimate of what packs best; nothing is compressed at this stage.
                cost[f] += (unsigned long)std::abs((int)(signed char)v[f]);
            }
        }
        int best = 0;
        // A tie keeps the lower filter, so an all-zero first row stays None. The indices 0, 1 and
        // 2 are also PNG's numbers for None, Sub and Up, and go out as the row's first byte.
        for (int f = 1; f < 3; ++f)
            if (cost[f] < cost[best]) best = f;
        unsigned char* o = &out[size_t(y) * (stride + 1)];
        o[0] = (unsigned char)best;
        std::copy(trial[best].begin(), trial[best].end(), o + 1);
    }
}

static void putChunk(std::vector<unsigned char>& png, const char* type, const unsigned char* data, size_t len) {
    auto be32 = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) png.push_back((unsigned char)(v >> s));
    };
    be32(uint32_t(len));
    // Taken after the length field, because a chunk's CRC covers its type and data but not the
    // length.
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data, data + len);
    be32(uint32_t(crc32(0L, &png[start], uInt(png.size() - start))));
}

static bool encodePng(const std::vector<unsigned char>& rgba, int w, int h, int level, const std::string& path) {
    std::vector<unsigned char> rows;
    filterRows(rgba, w, h, rows);
    // The worst-case size gives compress2 enough room. It then overwrites packedLen with the real
    // size, which is what IDAT must use instead of packed.size().
    uLongf packedLen = compressBound(uLong(rows.size()));
    std::vector<unsigned char> packed(packedLen);
    if (compress2(packed.data(), &packedLen, rows.data(), uLong(rows.size()), std::clamp(level, 1, 9)) != Z_OK) return false;
    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // 8-bit RGBA, no interlace
    const unsigned char ihdr[13] = {(unsigned char)(w >> 24),
                                    (unsigned char)(w >> 16),
                                    (unsigned char)(w >> 8),
                                    (unsigned char)w,
                                    (unsigned char)(h >> 24),
                                    (unsigned char)(h >> 16),
                                    (unsigned char)(h >> 8),
                                    (unsigned char)h,
                                    8,
                                    6,
                                    0,
                                    0,
                                    0};
    putChunk(png, "IHDR", ihdr, sizeof ihdr);
    putChunk(png, "IDAT", packed.data(), packedLen);
    putChunk(png, "IEND", nullptr, 0);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // fclose comes first so the file is closed even after a short write, and its own result counts
    // because buffered data may fail only then.
    return std::fclose(f) == 0 && ok;
}

bool writePng(const Image& img, const std::string& path, std::string& error, int level) {
    if (!makeParentDirs(path, error)) return false;
    std::vector<unsigned char> bytes(size_t(img.width()) * size_t(img.height()) * 4);
    for (int i = 0; i < img.width() * img.height(); ++i) {
        const Rgba& p = img.data()[i];
        float a = std::clamp(p.a, 0.f, 1.f);
        unsigned char* o = &bytes[size_t(i) * 4];
        // Nothing can be divided out of zero alpha, so such pixels become four zero bytes.
        if (a <= 0.f) {
            o[0] = o[1] = o[2] = o[3] = 0;
            continue;
        }
        // Turns premultiplied back to straight colour: 0.25 at alpha 0.5 is 0.5, stored as 128.
        auto chan = [&](float v) { return (unsigned char)std::lround(std::clamp(v / a, 0.f, 1.f) * 255.f); };
        o[0] = chan(p.r);
        o[1] = chan(p.g);
        o[2] = chan(p.b);
        o[3] = (unsigned char)std::lround(a * 255.f);
    }
    if (!encodePng(bytes, img.width(), img.height(), level, path)) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace art
