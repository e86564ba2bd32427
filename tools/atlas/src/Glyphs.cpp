/*
 * Turns UTF-8 text into float coverage masks through FreeType, then into coloured premultiplied
 * images. FontSet::renderLine decodes the string, fetches glyphs from a cache keyed by character
 * and pixel size, and merges them on a common baseline; styleMask pads that mask and layers
 * shadow, outline and fill. EmojiFont is a separate path that copies colour bitmaps at a face's
 * first fixed size. A face holds one current size and one glyph slot, so bitmaps are copied out
 * before the next load. Faces belong in place before rendering starts, because the caches remember
 * misses too.
 */
#include "Glyphs.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>

namespace art {

// The lead byte gives the length n and the top bits, and each continuation byte shifts in six
// more. E2 82 AC starts with 2, becomes 0x82, then 0x20AC.
std::vector<char32_t> decodeUtf8(const std::string& s) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = (unsigned char)s[i];
        char32_t cp = 0;
        int n = 0;
        if (c < 0x80) cp = c, n = 1;
        else if ((c & 0xE0) == 0xC0) cp = c & 0x1F, n = 2;
        else if ((c & 0xF0) == 0xE0) cp = c & 0x0F, n = 3;
        else if ((c & 0xF8) == 0xF0) cp = c & 0x07, n = 4;
        else {
            ++i;
            continue;
        }  // stray byte: skipped
        // A sequence cut off by the end of the string stops the decoding; the characters before it
        // are kept.
        if (i + size_t(n) > s.size()) break;
        bool ok = true;
        for (int k = 1; k < n; ++k) {
            unsigned char cc = (unsigned char)s[i + size_t(k)];
            if ((cc & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        // After a bad continuation byte only the lead byte is passed over, so the byte that broke
        // the sequence is read again: C3 41 drops C3 and still yields "A".
        i += ok ? size_t(n) : 1;
        if (ok) out.push_back(cp);
    }
    return out;
}

struct FontSet::Impl {
    FT_Library lib = nullptr;
    std::vector<FT_Face> faces;
    // Parallel to faces: addFace pushes to both, and only once the face has opened, so one index
    // serves both.
    std::vector<float> embolden;  // per face
    std::map<std::pair<char32_t, int>, Glyph> cache;
};

FontSet::FontSet() : impl_(new Impl) { FT_Init_FreeType(&impl_->lib); }
// Faces are released before the library, since FT_Done_FreeType destroys the faces it still owns.
FontSet::~FontSet() {
    for (auto f : impl_->faces) FT_Done_Face(f);
    if (impl_->lib) FT_Done_FreeType(impl_->lib);
}

bool FontSet::addFace(const std::string& path, std::string& error, float embolden) {
    FT_Face face = nullptr;
    if (!impl_->lib || FT_New_Face(impl_->lib, path.c_str(), 0, &face) != 0) {
        error = "cannot open font " + path;
        return false;
    }
    impl_->faces.push_back(face);
    impl_->embolden.push_back(embolden);
    return true;
}

// Tries the faces in the order they were added and takes the first that has the character and also
// loads and renders it; a failure at any stage moves on to the next face.
Glyph FontSet::render(char32_t ch, int px) {
    auto key = std::make_pair(ch, px);
    auto it = impl_->cache.find(key);
    if (it != impl_->cache.end()) return it->second;
    Glyph g;
    for (size_t i = 0; i < impl_->faces.size(); ++i) {
        FT_Face f = impl_->faces[i];
        FT_UInt idx = FT_Get_Char_Index(f, ch);
        if (idx == 0) continue;
        FT_Set_Pixel_Sizes(f, 0, FT_UInt(px));
        // FreeType measures in 1/64 pixel: 0.04 at 50 px gives 128, which is 2 pixels.
        const FT_Pos bold = FT_Pos(std::lround(impl_->embolden[i] * float(px) * 64));
        if (bold <= 0) {
            if (FT_Load_Glyph(f, idx, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) continue;
        } else {
            // The outline grows by `bold` in width and height, and the pen moves on as much more.
            if (FT_Load_Glyph(f, idx, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL) != 0) continue;
            // Only an outline can be thickened, and it has to happen before FT_Render_Glyph turns
            // the slot into a bitmap.
            if (f->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
                FT_Outline_EmboldenXY(&f->glyph->outline, bold, bold);
                f->glyph->advance.x += bold;
            }
            if (FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;
        }
        FT_GlyphSlot s = f->glyph;
        g.mask.w = int(s->bitmap.width);
        g.mask.h = int(s->bitmap.rows);
        g.mask.v.resize(size_t(g.mask.w) * size_t(g.mask.h));
        // Rows are stepped by pitch, not by width, as FreeType may pad them.
        for (int y = 0; y < g.mask.h; ++y)
            for (int x = 0; x < g.mask.w; ++x)
                g.mask.v[size_t(y) * size_t(g.mask.w) + size_t(x)] = s->bitmap.buffer[y * s->bitmap.pitch + x] / 255.f;
        g.left = s->bitmap_left;
        g.top = s->bitmap_top;
        g.advance = int(std::lround(s->advance.x / 64.0));
        g.found = true;
        break;
    }
    // A character that no face could draw is stored too, with found false, so the faces are not
    // searched again for it.
    impl_->cache[key] = g;
    return g;
}

// The size is set on each call because rendering may have left the face at another one. Metrics
// are in 1/64 pixel.
int FontSet::ascender(int px) {
    if (impl_->faces.empty()) return px;
    FT_Face f = impl_->faces[0];
    FT_Set_Pixel_Sizes(f, 0, FT_UInt(px));
    return int(std::lround(f->size->metrics.ascender / 64.0));
}

// FreeType gives the descender as negative below the baseline, hence the sign change.
int FontSet::descender(int px) {
    if (impl_->faces.empty()) return 0;
    FT_Face f = impl_->faces[0];
    FT_Set_Pixel_Sizes(f, 0, FT_UInt(px));
    return int(std::lround(-f->size->metrics.descender / 64.0));
}

int FontSet::lineHeight(int px) {
    if (impl_->faces.empty()) return px;
    FT_Face f = impl_->faces[0];
    FT_Set_Pixel_Sizes(f, 0, FT_UInt(px));
    return int(std::lround(f->size->metrics.height / 64.0));
}

// The first loop places glyphs along the pen and widens the bounds, the second draws them. The
// height covers at least ascender plus descender, so ordinary lines of one size come out equally
// tall; an empty string gives a blank mask one pixel wide.
Mask FontSet::renderLine(const std::string& utf8, int px, int& baseline) {
    auto cps = decodeUtf8(utf8);
    int asc = ascender(px), desc = descender(px);
    int pen = 0, minX = 0, maxX = 0, top = asc, bottom = desc;
    std::vector<std::pair<int, Glyph>> placed;
    for (char32_t c : cps) {
        Glyph g = render(c, px);
        if (!g.found) continue;
        placed.push_back({pen, g});
        minX = std::min(minX, pen + g.left);
        maxX = std::max(maxX, pen + g.left + g.mask.w);
        // The advance counts as well as the bitmap, so a trailing space keeps its width.
        maxX = std::max(maxX, pen + g.advance);
        top = std::max(top, g.top);
        // Rows below the baseline: a bitmap 12 high with top 9 reaches 3 below.
        bottom = std::max(bottom, g.mask.h - g.top);
        pen += g.advance;
    }
    Mask m;
    m.w = std::max(1, maxX - minX);
    m.h = std::max(1, top + bottom);
    m.v.assign(size_t(m.w) * size_t(m.h), 0.f);
    baseline = top;
    for (auto& [x, g] : placed)
        for (int y = 0; y < g.mask.h; ++y)
            for (int xx = 0; xx < g.mask.w; ++xx) {
                int dx = x + g.left + xx - minX, dy = top - g.top + y;
                if (dx < 0 || dy < 0 || dx >= m.w || dy >= m.h) continue;
                float& d = m.v[size_t(dy) * size_t(m.w) + size_t(dx)];
                // The larger coverage wins where glyphs overlap, which keeps values within 0..1.
                d = std::max(d, g.mask.at(xx, y));
            }
    return m;
}

// Room for the outline plus the farthest reach of the shadow. Outline 2, shadow dy 2 and blur 1
// give 5, plus 2 spare pixels: 7.
int stylePad(const TextStyle& st) {
    float s = std::max(std::fabs(st.shadowDx), std::fabs(st.shadowDy)) + st.shadowBlur;
    return int(std::ceil(st.outlineWidth + s)) + 2;
}

// Each pixel takes the highest weighted coverage within a disc. The weight fades over one pixel at
// the rim: with r = 2 a neighbour at distance 1 counts fully, at distance 2 by half.
static Mask dilate(const Mask& m, float r) {
    Mask out = m;
    int R = int(std::ceil(r));
    std::vector<std::pair<std::pair<int, int>, float>> kernel;
    for (int dy = -R; dy <= R; ++dy)
        for (int dx = -R; dx <= R; ++dx) {
            float w = std::clamp(r + 0.5f - std::sqrt(float(dx * dx + dy * dy)), 0.f, 1.f);
            if (w > 0) kernel.push_back({{dx, dy}, w});
        }
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) {
            float best = 0;
            for (auto& [o, w] : kernel) {
                float v = m.at(x + o.first, y + o.second) * w;
                if (v > best) best = v;
                if (best >= 1.f) break;
            }
            out.v[size_t(y) * size_t(m.w) + size_t(x)] = best;
        }
    return out;
}

// A box blur split in two: pass 0 averages along rows into tmp, pass 1 along columns into out.
// Pixels outside count as 0.
static Mask blur(const Mask& m, float radius) {
    if (radius < 0.5f) return m;
    int R = int(std::ceil(radius));
    Mask tmp = m, out = m;
    for (int pass = 0; pass < 2; ++pass) {
        const Mask& src = pass == 0 ? m : tmp;
        Mask& dst = pass == 0 ? tmp : out;
        for (int y = 0; y < m.h; ++y)
            for (int x = 0; x < m.w; ++x) {
                float s = 0;
                for (int k = -R; k <= R; ++k) s += pass == 0 ? src.at(x + k, y) : src.at(x, y + k);
                dst.v[size_t(y) * size_t(m.w) + size_t(x)] = s / float(2 * R + 1);
            }
    }
    return out;
}

Image styleMask(const Mask& src, const TextStyle& st) {
    int pad = stylePad(st);
    Mask m;
    m.w = src.w + 2 * pad;
    m.h = src.h + 2 * pad;
    m.v.assign(size_t(m.w) * size_t(m.h), 0.f);
    for (int y = 0; y < src.h; ++y)
        for (int x = 0; x < src.w; ++x) m.v[size_t(y + pad) * size_t(m.w) + size_t(x + pad)] = src.at(x, y);
    Image out(m.w, m.h);
    // The shadow is cast from the grown body, so it also lies behind the outline. The outline is
    // painted as this whole body, and the fill then covers its middle.
    Mask body = st.outlineWidth > 0 ? dilate(m, st.outlineWidth) : m;
    if (st.shadow.a > 0) {
        Mask sh = blur(body, st.shadowBlur);
        for (int y = 0; y < m.h; ++y)
            for (int x = 0; x < m.w; ++x) {
                // Reading at x minus the offset moves the shadow right and down for positive
                // offsets.
                float v = sh.at(x - int(std::lround(st.shadowDx)), y - int(std::lround(st.shadowDy)));
                if (v > 0) out.blend(x, y, st.shadow.premul(v));
            }
    }
    if (st.outlineWidth > 0)
        for (int y = 0; y < m.h; ++y)
            for (int x = 0; x < m.w; ++x) {
                float v = body.at(x, y);
                if (v > 0) out.blend(x, y, st.outline.premul(v));
            }
    // Worked on as a copy, so the caller's style stays unchanged. The automatic axis spans the
    // unpadded rows, which keeps the gradient's ends on the text line.
    Paint p = st.fill;
    if (p.kind == Paint::Linear && p.autoAxis) {
        p.from = {0, float(pad)};
        p.to = {0, float(pad + src.h)};
    }
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) {
            float v = m.at(x, y);
            if (v > 0) out.blend(x, y, p.at(x + 0.5f, y + 0.5f).premul(v));
        }
    return out;
}

struct EmojiFont::Impl {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    std::map<char32_t, Image> cache;
};

EmojiFont::EmojiFont() : impl_(new Impl) { FT_Init_FreeType(&impl_->lib); }
EmojiFont::~EmojiFont() {
    if (impl_->face) FT_Done_Face(impl_->face);
    if (impl_->lib) FT_Done_FreeType(impl_->lib);
}

bool EmojiFont::open(const std::string& path, std::string& error) {
    if (!impl_->lib || FT_New_Face(impl_->lib, path.c_str(), 0, &impl_->face) != 0) {
        error = "cannot open emoji font " + path;
        return false;
    }
    // Strike 0 is selected once here, and render relies on the face staying at that size.
    if (impl_->face->num_fixed_sizes < 1 || FT_Select_Size(impl_->face, 0) != 0) {
        error = "emoji font " + path + " has no bitmap strike";
        return false;
    }
    return true;
}

// An empty cached image marks a character without a picture. The pointer refers to a map entry,
// which does not move when others are added, so it holds as long as this object.
const Image* EmojiFont::render(char32_t ch) {
    auto it = impl_->cache.find(ch);
    if (it != impl_->cache.end()) return it->second.empty() ? nullptr : &it->second;
    Image img;
    FT_UInt idx = impl_->face ? FT_Get_Char_Index(impl_->face, ch) : 0;
    if (idx != 0 && FT_Load_Glyph(impl_->face, idx, FT_LOAD_COLOR | FT_LOAD_RENDER) == 0) {
        const FT_Bitmap& bm = impl_->face->glyph->bitmap;
        // A glyph that comes back in another pixel format is treated as missing.
        if (bm.pixel_mode == FT_PIXEL_MODE_BGRA) {
            img = Image(int(bm.width), int(bm.rows));
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) {
                    const unsigned char* p = bm.buffer + y * bm.pitch + x * 4;  // premultiplied BGRA
                    img.at(x, y) = {p[2] / 255.f, p[1] / 255.f, p[0] / 255.f, p[3] / 255.f};
                }
        }
    }
    auto& slot = impl_->cache[ch];
    slot = std::move(img);
    return slot.empty() ? nullptr : &slot;
}

}  // namespace art
