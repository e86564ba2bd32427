/*
 * Lays out text as textured quads from one of three glyph sources: the system font, a bitmap font
 * or a character map. layoutText decodes the string, breaks it into lines, measures them and
 * stores one quad per visible glyph in points; draw then only transforms, tints and batches those
 * quads. Setters that affect the layout run it again, while colour and opacity wait for draw.
 * SystemFont and the bitmap font table are shared by the labels and filled on first use;
 * purgeCaches empties both, and each label holds references to the textures its quads use.
 */
#include "scene/Label.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "base/Log.h"
#include "io/FileUtils.h"
#include "scene/BMFont.h"
#include "scene/DrawUtil.h"
#include "scene/LineBreak.h"

// FreeType reads and rasterises the system font: it checks what a font file says, where a
// simpler rasteriser would trust it.
#include <ft2build.h>
#include FT_FREETYPE_H

namespace engine {

using detail::contentScale;

namespace {

// A float's bits, for cache keys (std::bit_cast is missing from older libc++).
uint32_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

constexpr const char* kSystemFont = "font/system.ttf";
// Optional: characters system.ttf lacks are taken from it.
constexpr const char* kFallbackFont = "font/fallback.ttf";
// Stands in for malformed UTF-8 and, where the font has it, for characters the font lacks.
constexpr uint32_t kReplacement = 0xFFFD;
constexpr float kMaxFontSize = 1000;  // points; far beyond any screen, well inside the rasteriser's ints

// NaN, infinity, zero and negatives become 12; larger sizes are cut to the maximum.
float sane(float size) { return std::isfinite(size) && size > 0 ? std::min(size, kMaxFontSize) : 12; }

// ---- UTF-8 ----

std::vector<uint32_t> decodeUtf8(const std::string& s) {
    // Malformed input cannot fail the decode: it turns into replacement characters. No byte yields
    // more than one code point, so the reserve is enough.
    std::vector<uint32_t> out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t n = s.size(), i = 0;
    while (i < n) {
        unsigned c = p[i];
        if (c < 0x80) {
            // Dropping CR makes a CRLF pair a single line break.
            if (c != '\r') out.push_back(c);
            ++i;
            continue;
        }
        int len = 0;
        uint32_t cp = 0, min = 0;
        // The lead byte gives the length and the first bits; min is the smallest value that needs
        // that length. E2 82 AC starts with cp = 2, then becomes 0x82 and 0x20AC, the euro sign.
        if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F, min = 0x80;
        else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F, min = 0x800;
        else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07, min = 0x10000;
        // A sequence cut off by the end of the string is refused before its missing bytes are
        // read.
        bool ok = len > 0 && i + len <= n;
        for (int k = 1; ok && k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Refuses overlong forms, values past Unicode's end and surrogates. C0 80, for instance,
        // decodes to 0, which is below the two-byte minimum of 0x80.
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (ok) {
            out.push_back(cp);
            i += len;
        } else {
            out.push_back(kReplacement);
            ++i;  // one bad byte, one replacement; the next byte starts afresh
        }
    }
    return out;
}

// ---- glyph metrics shared by the three kinds ----

struct Metric {
    // Null means nothing is drawn for the character; the advance still counts.
    Texture2D* tex = nullptr;
    Rect src;            // pixels in tex
    float x = 0, y = 0;  // box left from the pen, box top below the line top (points)
    float w = 0, h = 0;  // box size (points)
    float advance = 0;   // points
};

// ---- system font: one TTF, glyphs packed into shared pages ----

FT_Library freeType() {
    // Started once, on first need. A failure is kept as null, which loadFace turns into a fault.
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) l = nullptr;
        return l;
    }();
    return lib;
}

// Loads the font faces on demand and caches rasterised glyphs by size, face and glyph index. Call
// ok() first and go on only if it is true: kern and glyph index faces_ without checking that it
// has entries.
class SystemFont {
public:
    static SystemFont& get() {
        static SystemFont f;
        return f;
    }

    // tried_ keeps a missing or broken font from being read and reported again at each layout;
    // purge allows a new attempt.
    bool ok() {
        if (!tried_) load();
        return !faces_.empty();
    }

    void purge() {
        tried_ = false;
        faces_.clear();
        // Glyphs hold plain pointers to the page textures, so they have to go together with
        // pages_.
        glyphs_.clear();
        indices_.clear();
        pages_.clear();
    }

    // Line height and ascent in pixels at px: the tallest of the faces, so no glyph sticks out.
    float lineHeight(float px) const { return (ascentEm_ - descentEm_ + lineGapEm_) * px; }
    float ascent(float px) const { return ascentEm_ * px; }

    float kern(uint32_t a, uint32_t b, float px) {
        GlyphRef ga = glyphIndex(a), gb = glyphIndex(b);
        // A kerning table knows only the glyphs of its own face, so a pair split between two faces
        // gets none.
        if (ga.face != gb.face) return 0;
        const Face& f = *faces_[ga.face];
        if (!f.hasKern) return 0;
        FT_Vector d{};
        if (FT_Get_Kerning(f.face, static_cast<FT_UInt>(ga.glyph), static_cast<FT_UInt>(gb.glyph), FT_KERNING_UNSCALED, &d) != 0)
            return 0;
        // The unscaled value is in font units: -100 with 1000 units to the em gives -2 pixels at
        // px 20.
        return static_cast<float>(d.x) * px / f.face->units_per_EM;
    }

    // Metrics in pixels; the bitmap is rasterised into a page on first use.
    struct Glyph {
        Texture2D* tex = nullptr;
        Rect src;
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // box relative to pen and baseline (y down)
        float advance = 0;
    };

    // The returned reference survives later insertions, as unordered_map does not move its
    // elements, but not a purge.
    const Glyph& glyph(uint32_t cp, float px) {
        GlyphRef ref = glyphIndex(cp);
        // The size takes the upper 32 bits, the face starts at bit 24 and the glyph index sits
        // below. TrueType indices fit in 16 bits, so they do not reach the face. Characters that
        // map to the same glyph share one entry.
        uint64_t key = (uint64_t(bitsOf(px)) << 32) | (uint64_t(ref.face) << 24) | static_cast<uint32_t>(ref.glyph);
        auto it = glyphs_.find(key);
        if (it != glyphs_.end()) return it->second;
        Glyph g;
        FT_Face face = faces_[ref.face]->face;
        // Sizes in 26.6 fixed point at 72 dpi: px pixels to the em, unhinted like the layout expects.
        const bool loaded = FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(px * 64)), 72, 72) == 0 &&
                            FT_Load_Glyph(face, static_cast<FT_UInt>(ref.glyph), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0;
        if (!loaded) return glyphs_.emplace(key, g).first->second;  // a broken glyph: no box, no advance
        FT_GlyphSlot slot = face->glyph;
        // linearHoriAdvance is 16.16 fixed point, so 720896 is 11 pixels. It keeps its fraction,
        // unlike the box, which is widened to whole pixels.
        g.advance = static_cast<float>(slot->linearHoriAdvance) / 65536.f;
        // The box from the outline's extent, before any pixel memory is taken; the same whether
        // or not the glyph is drawn, so headless runs lay text out as drawn ones do.
        const FT_Glyph_Metrics& m = slot->metrics;
        // The metrics are in 1/64 pixel and are rounded outward so the box covers the whole
        // outline. A bearing of -10 with width 200 gives left = floor(-0.16) = -1 and right =
        // ceil(2.97) = 3.
        const double left = std::floor(m.horiBearingX / 64.0), right = std::ceil((m.horiBearingX + m.width) / 64.0);
        const double top = std::ceil(m.horiBearingY / 64.0), bottom = std::floor((m.horiBearingY - m.height) / 64.0);
        // The 2 leaves a one-pixel margin on both sides of a page. A glyph without an outline,
        // such as a space, fails the first tests and keeps its zero box.
        if (right - left > 0 && top - bottom > 0 && right - left <= kPageSize - 2 && top - bottom <= kPageSize - 2) {
            g.x0 = static_cast<int>(left);
            g.x1 = static_cast<int>(right);
            // FreeType measures up from the baseline while the box counts down, so the signs flip
            // and top becomes the smaller y.
            g.y0 = -static_cast<int>(top);
            g.y1 = -static_cast<int>(bottom);
        }
        int w = g.x1 - g.x0, h = g.y1 - g.y0;
        // A run that draws nothing needs the metrics only: no bitmap, no page of glyphs.
        const bool drawn = !TextureCache::getInstance().decodesLazily();
        if (drawn && w > 0 && h > 0 && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0 &&
            slot->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
            const FT_Bitmap& bm = slot->bitmap;
            std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4, 0);
            // The rendered bitmap, placed in the box (they agree but for rounding) and clipped to it.
            const int dx = slot->bitmap_left - g.x0, dy = -slot->bitmap_top - g.y0;
            for (int row = 0; row < static_cast<int>(bm.rows); ++row) {
                const int y = row + dy;
                if (y < 0 || y >= h) continue;
                // A negative pitch is read as rows stored bottom first: of three rows, row 0 then
                // lies two row lengths into the buffer.
                const unsigned char* src = bm.pitch >= 0 ? bm.buffer + static_cast<ptrdiff_t>(row) * bm.pitch
                                                         : bm.buffer + static_cast<ptrdiff_t>(bm.rows - 1 - row) * -bm.pitch;
                for (int col = 0; col < static_cast<int>(bm.width); ++col) {
                    const int x = col + dx;
                    if (x >= 0 && x < w)
                        std::memset(&rgba[(static_cast<size_t>(y) * w + x) * 4], src[col], 4);  // white, premultiplied
                }
            }
            int x = 0, y = 0;
            // If no page can be made, tex stays null and the glyph keeps only its advance.
            Texture2D* page = place(w, h, x, y);
            if (page) {
                page->updatePixels(x, y, w, h, rgba.data());
                g.tex = page;
                g.src = Rect(static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h));
            }
        } else if (w > kPageSize - 2 || h > kPageSize - 2) {
            g.x1 = g.x0;  // too big for a page: keeps its advance, shows nothing
            g.y1 = g.y0;
        }
        return glyphs_.emplace(key, g).first->second;
    }

private:
    static constexpr int kPageSize = 1024;
    // x and y are where the next glyph goes and rowH is the tallest glyph on the current shelf.
    // Starting at 1 leaves an empty border at the page edge.
    struct Page {
        RefPtr<Texture2D> tex;
        int x = 1, y = 1, rowH = 0;
    };
    struct Face {
        std::vector<uint8_t> data;  // FreeType reads from it for as long as the face lives
        FT_Face face = nullptr;
        bool hasKern = false;
        // Copying is ruled out because two copies would both release the same FT_Face.
        Face() = default;
        Face(const Face&) = delete;
        Face& operator=(const Face&) = delete;
        ~Face() {
            // The destructor body runs before data is destroyed, so FreeType still has its bytes
            // while closing the face.
            if (face) FT_Done_Face(face);
        }
    };
    struct GlyphRef {
        unsigned face = 0;
        int glyph = 0;
    };

    // The first face that has the character; then U+FFFD; then the first face's empty box.
    GlyphRef glyphIndex(uint32_t cp) {
        // Characters no face has are remembered as well, so the search runs once per character
        // until a purge.
        auto it = indices_.find(cp);
        if (it != indices_.end()) return it->second;
        GlyphRef r;
        bool found = false;
        // All faces are asked for the character itself before any is asked for U+FFFD, so the
        // fallback font's real glyph wins over the system font's replacement sign.
        for (uint32_t want : {cp, kReplacement}) {
            for (unsigned f = 0; f < faces_.size() && !found; ++f) {
                int g = static_cast<int>(FT_Get_Char_Index(faces_[f]->face, want));
                // FreeType returns index 0 for a character the face lacks.
                if (g != 0) r = {f, g}, found = true;
            }
            if (found) break;
        }
        indices_[cp] = r;
        return r;
    }

    void load() {
        // Set before loading, so a failed attempt counts as well.
        tried_ = true;
        // The order matters: glyphIndex prefers earlier faces, and load takes the line gap from
        // the first one.
        loadFace(kSystemFont, true);
        loadFace(kFallbackFont, false);
        if (faces_.empty()) return;
        ascentEm_ = descentEm_ = lineGapEm_ = 0;
        for (size_t i = 0; i < faces_.size(); ++i) {
            const FT_Face face = faces_[i]->face;
            const float em = 1.f / face->units_per_EM;
            ascentEm_ = std::max(ascentEm_, face->ascender * em);
            descentEm_ = std::min(descentEm_, face->descender * em);
            // The height includes ascent and descent, so they are taken off to leave the gap. With
            // 1000 units to the em, height 1200, ascender 900 and descender -200 leave 100, or 0.1
            // em.
            if (i == 0) lineGapEm_ = std::max(0.f, (face->height - face->ascender + face->descender) * em);
        }
    }

    void loadFace(const char* name, bool required) {
        auto bytes = FileUtils::getInstance().getDataFromFile(name);
        if (!bytes) {
            if (required) ENGINE_LOGE("label", "font \"%s\" not found; system-font labels draw nothing", name);
            return;
        }
        auto f = std::make_unique<Face>();
        // The bytes move to their final place before the face is opened, because FreeType keeps
        // the pointer rather than a copy.
        f->data = std::move(*bytes);
        // The tests run in order and stop at the first fault: those after FT_New_Memory_Face read
        // the face it opened. On a fault f is destroyed on return, which closes any opened face.
        std::string fault;
        if (f->data.size() > (64u << 20)) fault = "file too large";
        else if (!freeType()) fault = "the font engine cannot start";
        else if (FT_New_Memory_Face(freeType(), f->data.data(), static_cast<FT_Long>(f->data.size()), 0, &f->face) != 0)
            fault = "not a usable TrueType font";  // a collection (.ttc) gives its first font
        else if (!FT_IS_SCALABLE(f->face) || f->face->units_per_EM == 0) fault = "not an outline font";
        else if (FT_Select_Charmap(f->face, FT_ENCODING_UNICODE) != 0) fault = "no Unicode character map";
        else if (f->face->ascender - f->face->descender <= 0) fault = "no line height";
        if (!fault.empty()) {
            ENGINE_LOGE("label", "font \"%s\": %s; %s", name, fault.c_str(),
                        required ? "system-font labels draw nothing" : "not used");
            return;
        }
        f->hasKern = FT_HAS_KERNING(f->face);
        faces_.push_back(std::move(f));
    }

    // Packs glyphs left to right on shelves, trying only the newest page. If they do not fit
    // there, the first attempt adds a page and the second places the glyph on it. Callers must
    // keep w and h within kPageSize - 2, or even an empty page has no room.
    Texture2D* place(int w, int h, int& x, int& y) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!pages_.empty()) {
                Page& p = pages_.back();
                // At x = 1000 a glyph 30 wide would end at 1031, past 1024, so a new shelf starts
                // below the tallest glyph of this one.
                if (p.x + w + 1 > kPageSize) {  // next shelf
                    p.y += p.rowH + 1;
                    p.x = 1;
                    p.rowH = 0;
                }
                if (p.y + h + 1 <= kPageSize) {
                    x = p.x;
                    y = p.y;
                    // The extra pixel keeps neighbours apart, so that filtered sampling does not
                    // pick up the next glyph's edge.
                    p.x += w + 1;
                    p.rowH = std::max(p.rowH, h);
                    return p.tex.get();
                }
            }
            // Full (or none yet): a new page; the old ones stay with the glyphs they hold.
            Image blank;
            blank.width = blank.height = kPageSize;
            blank.rgba.assign(size_t(kPageSize) * kPageSize * 4, 0);
            blank.premultiplied = true;
            Page p;
            p.tex = Texture2D::createWithImage(blank, "<glyphs " + std::to_string(pages_.size()) + ">");
            if (!p.tex) return nullptr;
            pages_.push_back(std::move(p));
        }
        return nullptr;
    }

    bool tried_ = false;
    std::vector<std::unique_ptr<Face>> faces_;
    // In fractions of the em, so one set serves all sizes. The descent is zero or negative, which
    // is why lineHeight subtracts it.
    float ascentEm_ = 0, descentEm_ = 0, lineGapEm_ = 0;
    std::unordered_map<uint64_t, Glyph> glyphs_;
    std::unordered_map<uint32_t, GlyphRef> indices_;
    std::vector<Page> pages_;
};

// ---- bitmap fonts ----

struct LoadedBMFont {
    // pages runs parallel to info.pages: the same index gives the name and its texture.
    BMFontInfo info;
    std::vector<RefPtr<Texture2D>> pages;
};

std::unordered_map<std::string, std::shared_ptr<LoadedBMFont>>& bmFonts() {
    static std::unordered_map<std::string, std::shared_ptr<LoadedBMFont>> m;
    return m;
}

// The slash is kept so a name can be appended directly: "ui/a.fnt" gives "ui/", and "a.fnt" gives
// an empty string.
std::string folderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Parsed once per file; a fault is reported once and remembered as null.
std::shared_ptr<LoadedBMFont> loadBMFont(const std::string& file) {
    auto& cache = bmFonts();
    if (auto it = cache.find(file); it != cache.end()) return it->second;
    // This inserts a null entry at once; the early returns below leave it in place, and that is
    // how a fault is remembered.
    auto& slot = cache[file];
    auto text = FileUtils::getInstance().getStringFromFile(file);
    if (!text) {
        ENGINE_LOGE("label", "bitmap font \"%s\" not found", file.c_str());
        return nullptr;
    }
    auto font = std::make_shared<LoadedBMFont>();
    std::string error;
    if (!parseBMFont(*text, file, font->info, error)) {
        ENGINE_LOGE("label", "bitmap font %s", error.c_str());
        return nullptr;
    }
    std::string dir = folderOf(file);
    for (size_t i = 0; i < font->info.pages.size(); ++i) {
        std::string name = dir + font->info.pages[i];
        if (!FileUtils::getInstance().isFileExist(name)) {
            ENGINE_LOGE("label", "bitmap font %s: page %zu picture \"%s\" missing", file.c_str(), i, name.c_str());
            return nullptr;
        }
        Texture2D* t = TextureCache::getInstance().addImage(name);
        if (!t) {
            ENGINE_LOGE("label", "bitmap font %s: page %zu picture \"%s\" unreadable", file.c_str(), i, name.c_str());
            return nullptr;
        }
        font->pages.emplace_back(t);
    }
    // The pictures decide here, not the size the file declares: a glyph rect reaching past its
    // page would sample outside the texture.
    for (const auto& [id, c] : font->info.chars) {
        Texture2D* t = font->pages[static_cast<size_t>(c.page)].get();
        if (c.x + c.width > t->getPixelsWide() || c.y + c.height > t->getPixelsHigh()) {
            ENGINE_LOGE("label", "bitmap font %s:%d: char %u (%d,%d %dx%d) lies outside page %d (%d x %d)", file.c_str(), c.line,
                        id, c.x, c.y, c.width, c.height, c.page, t->getPixelsWide(), t->getPixelsHigh());
            return nullptr;
        }
    }
    // Stored only after the checks have passed, so the cache holds either a complete font or null.
    slot = font;
    return font;
}

}  // namespace

// ---- Label ----

Label* Label::createWithSystemFont(const std::string& text, const std::string& fontName, float fontSize, const Size& dimensions,
                                   TextHAlignment h, TextVAlignment v) {
    auto* l = new Label();
    if (!l->Node::init()) {
        delete l;
        return nullptr;
    }
    l->kind_ = Kind::SystemFont;
    l->setAnchorPoint(Vec2(0.5f, 0.5f));
    l->fontName_ = fontName;
    l->fontSize_ = sane(fontSize);
    // A zero width or height means the box takes that size from the text.
    l->dimensions_ = Size(std::max(dimensions.width, 0.f), std::max(dimensions.height, 0.f));
    l->hAlign_ = h;
    l->vAlign_ = v;
    l->text_ = text;
    // The fields above must be set first, as the layout reads them. autorelease comes last, once
    // the label is complete.
    l->layoutText();
    l->autorelease();
    return l;
}

Label* Label::createWithBMFont(const std::string& fntFile, const std::string& text, TextHAlignment h) {
    auto* l = new Label();
    if (!l->Node::init()) {
        delete l;
        return nullptr;
    }
    l->kind_ = Kind::BMFont;
    l->setAnchorPoint(Vec2(0.5f, 0.5f));
    l->hAlign_ = h;
    l->text_ = text;
    l->fntFile_ = fntFile;
    l->layoutText();
    l->autorelease();
    return l;
}

Label* Label::createWithCharMap(const std::string& pngFile, int itemWidth, int itemHeight, int startChar) {
    auto* l = new Label();
    if (!l->Node::init()) {
        delete l;
        return nullptr;
    }
    l->kind_ = Kind::CharMap;
    l->setAnchorPoint(Vec2(0.5f, 0.5f));
    l->charMapFile_ = pngFile;
    l->itemWidth_ = itemWidth;
    l->itemHeight_ = itemHeight;
    l->startChar_ = startChar;
    // Reported once here; layoutText tests the same condition again and gives such labels empty
    // metrics.
    if (itemWidth <= 0 || itemHeight <= 0)
        ENGINE_LOGE("label", "character map \"%s\": item size %d x %d is not positive; drawn as nothing", pngFile.c_str(),
                    itemWidth, itemHeight);
    l->layoutText();
    l->autorelease();
    return l;
}

const char* Label::getClassName() const {
    switch (kind_) {
    case Kind::BMFont: return "LabelBMFont";
    case Kind::CharMap: return "LabelAtlas";
    case Kind::SystemFont: break;
    }
    return "Label";
}

void Label::setString(const std::string& text) {
    if (text == text_) return;
    text_ = text;
    layoutText();
}

void Label::setSystemFontSize(float size) {
    // An unusable size is ignored here, unlike at creation, where sane() replaces it with 12.
    if (!std::isfinite(size) || size <= 0) return;
    size = sane(size);
    // Compared after clamping, so asking for 2000 when the size is already 1000 does no work.
    if (size == fontSize_) return;
    fontSize_ = size;
    // The other kinds do not use the size, so their layout still holds.
    if (kind_ == Kind::SystemFont) layoutText();
}

void Label::setSystemFontName(const std::string& name) { fontName_ = name; }  // every name is the one TTF

void Label::setDimensions(float width, float height) {
    // Infinite and NaN sizes become 0, the same as not giving that dimension.
    Size d(std::isfinite(width) ? std::max(width, 0.f) : 0, std::isfinite(height) ? std::max(height, 0.f) : 0);
    if (d == dimensions_) return;
    dimensions_ = d;
    layoutText();
}

void Label::setHorizontalAlignment(TextHAlignment h) {
    if (h == hAlign_) return;
    hAlign_ = h;
    layoutText();
}

void Label::setVerticalAlignment(TextVAlignment v) {
    if (v == vAlign_) return;
    vAlign_ = v;
    layoutText();
}

void Label::setTextColor(const Color4B& c) {
    // No new layout is needed: draw reads the displayed colour and opacity.
    setColor(Color3B(c.r, c.g, c.b));
    setOpacity(c.a);
}

bool Label::setBMFontFilePath(const std::string& fntFile) {
    // The label becomes a bitmap font label whatever it was before, even if loading fails; it then
    // draws nothing.
    kind_ = Kind::BMFont;
    fntFile_ = fntFile;
    layoutText();
    // For a named file layoutText has already loaded the font, so this only looks up the cached
    // result.
    return loadBMFont(fntFile) != nullptr;
}

// Labels already laid out keep drawing, as they hold their own texture references. They pick up
// reloaded fonts at their next layout.
void Label::purgeCaches() {
    SystemFont::get().purge();
    bmFonts().clear();
}

void Label::layoutText() {
    // The quads hold plain texture pointers, so they are dropped before the references that keep
    // those textures alive.
    quads_.clear();
    textures_.clear();
    const float cs = contentScale();

    // The three kinds differ only in where a glyph comes from.
    float lineHeight = 0;
    // Both functions return points, so the code after the switch need not know the pixel scale or
    // the kind.
    std::function<Metric(uint32_t)> metric;
    std::function<float(uint32_t, uint32_t)> kern = [](uint32_t, uint32_t) { return 0.f; };
    // The lambdas below keep a plain pointer to the font; this shared_ptr keeps it alive until the
    // layout is done.
    std::shared_ptr<LoadedBMFont> bm;
    Texture2D* charMap = nullptr;

    switch (kind_) {
    case Kind::SystemFont: {
        SystemFont& font = SystemFont::get();
        // Glyphs are rasterised at screen pixels and divided back to points: size 20 at scale 2 is
        // drawn at 40 pixels.
        const float px = fontSize_ * cs;
        if (!font.ok()) {
            // Without a font the text has no width, but each line still takes up height.
            lineHeight = fontSize_;
            metric = [](uint32_t) { return Metric{}; };
            break;
        }
        lineHeight = font.lineHeight(px) / cs;
        const float ascent = font.ascent(px);
        metric = [&font, px, ascent, cs](uint32_t cp) {
            const SystemFont::Glyph& g = font.glyph(cp, px);
            Metric m;
            m.advance = g.advance / cs;
            if (g.tex) {
                m.tex = g.tex;
                m.src = g.src;
                m.x = g.x0 / cs;
                // y0 counts from the baseline, and adding the ascent moves it to the line top:
                // ascent 30 and y0 -20 give 10 pixels, or 5 points at scale 2.
                m.y = (ascent + g.y0) / cs;
                m.w = (g.x1 - g.x0) / cs;
                m.h = (g.y1 - g.y0) / cs;
            }
            return m;
        };
        kern = [&font, px, cs](uint32_t a, uint32_t b) { return font.kern(a, b, px) / cs; };
        break;
    }
    case Kind::BMFont: {
        bm = fntFile_.empty() ? nullptr : loadBMFont(fntFile_);
        if (!bm) {
            metric = [](uint32_t) { return Metric{}; };
            break;
        }
        lineHeight = bm->info.lineHeight / cs;
        const LoadedBMFont* f = bm.get();
        metric = [f, cs](uint32_t cp) {
            Metric m;
            auto it = f->info.chars.find(cp);
            // A font without U+FFFD either gives an empty metric: no picture and no advance.
            if (it == f->info.chars.end()) it = f->info.chars.find(kReplacement);
            if (it == f->info.chars.end()) return m;
            const BMFontChar& c = it->second;
            m.tex = f->pages[static_cast<size_t>(c.page)].get();
            m.src = Rect(float(c.x), float(c.y), float(c.width), float(c.height));
            m.x = c.xoffset / cs;
            m.y = c.yoffset / cs;
            m.w = c.width / cs;
            m.h = c.height / cs;
            m.advance = c.xadvance / cs;
            return m;
        };
        // Fonts without pairs keep the default kern, which saves a lookup per character.
        if (!f->info.kernings.empty()) {
            kern = [f, cs](uint32_t a, uint32_t b) {
                auto it = f->info.kernings.find(BMFontInfo::pairKey(a, b));
                return it == f->info.kernings.end() ? 0.f : it->second / cs;
            };
        }
        break;
    }
    case Kind::CharMap: {
        if (itemWidth_ <= 0 || itemHeight_ <= 0) {
            metric = [](uint32_t) { return Metric{}; };
            break;
        }
        charMap = TextureCache::getInstance().addImage(charMapFile_);
        lineHeight = static_cast<float>(itemHeight_);
        const float iw = std::round(itemWidth_ * cs), ih = std::round(itemHeight_ * cs);
        // Only whole cells count, so a partial column or row at the picture's edge is not used.
        const int cols = charMap ? static_cast<int>(charMap->getPixelsWide() / iw) : 0;
        const int rows = charMap ? static_cast<int>(charMap->getPixelsHigh() / ih) : 0;
        const float w = static_cast<float>(itemWidth_), h = static_cast<float>(itemHeight_);
        const int start = startChar_;
        Texture2D* tex = charMap;
        metric = [=](uint32_t cp) {
            Metric m;
            m.advance = w;
            // Signed 64-bit, so a character below the start gives a negative index instead of
            // wrapping. With start 48 and 4 columns, '7' (55) has index 7: column 3, row 1.
            long long index = static_cast<long long>(cp) - start;
            if (!tex || index < 0 || index >= static_cast<long long>(cols) * rows) return m;
            int col = static_cast<int>(index % cols), row = static_cast<int>(index / cols);
            m.tex = tex;
            m.src = Rect(col * iw, row * ih, iw, ih);
            m.w = w;
            m.h = h;
            return m;
        };
        break;
    }
    }

    // Lines: hard breaks, then wrapping at the width.
    const std::vector<uint32_t> cps = decodeUtf8(text_);
    const float wrap = dimensions_.width;
    // prev is 0 at the start of a line, where there is nothing to kern against. Breaking and
    // measuring both use this sum, and the placing loop adds the same parts, so the three agree.
    auto advance = [&](uint32_t prev, uint32_t cp) { return metric(cp).advance + (prev ? kern(prev, cp) : 0.f); };
    auto lineWidth = [&](const std::vector<uint32_t>& line) {
        size_t end = line.size();
        while (end > 0 && isLineSpace(line[end - 1])) --end;  // trailing spaces do not count for alignment
        float pen = 0;
        for (size_t i = 0; i < end; ++i) pen += advance(i ? line[i - 1] : 0, line[i]);
        return pen;
    };
    const std::vector<std::vector<uint32_t>> lines = breakLines(cps, wrap, advance);

    std::vector<float> widths;
    float maxWidth = 0;
    for (const auto& l : lines) {
        widths.push_back(lineWidth(l));
        maxWidth = std::max(maxWidth, widths.back());
    }
    const float blockH = lineHeight * static_cast<float>(lines.size());
    const float boxW = dimensions_.width > 0 ? dimensions_.width : maxWidth;
    const float boxH = dimensions_.height > 0 ? dimensions_.height : blockH;
    // top is the y of the first line's upper edge, with y upward. A box 100 high with 40 of text
    // gives 100 for top, 70 for centre and 40 for bottom.
    float top = boxH;
    if (vAlign_ == TextVAlignment::CENTER) top = (boxH + blockH) / 2;
    else if (vAlign_ == TextVAlignment::BOTTOM) top = blockH;

    for (size_t li = 0; li < lines.size(); ++li) {
        const auto& line = lines[li];
        // A line wider than the box gets a negative x when centred or right-aligned, so it sticks
        // out on both sides or on the left.
        float x = 0;
        if (hAlign_ == TextHAlignment::CENTER) x = (boxW - widths[li]) / 2;
        else if (hAlign_ == TextHAlignment::RIGHT) x = boxW - widths[li];
        const float lineTop = top - lineHeight * static_cast<float>(li);
        float pen = 0;
        for (size_t i = 0; i < line.size(); ++i) {
            if (i) pen += kern(line[i - 1], line[i]);
            Metric m = metric(line[i]);
            // Metrics count down from the line top but node rects start at their bottom edge:
            // lineTop 50, y 5 and height 20 give 25. Characters without a picture add no quad, yet
            // still move the pen.
            if (m.tex && m.w > 0 && m.h > 0) quads_.push_back({m.tex, m.src, Rect(x + pen + m.x, lineTop - m.y - m.h, m.w, m.h)});
            pen += m.advance;
        }
    }
    // Each texture is referenced once. Neighbouring glyphs mostly share one, so comparing with the
    // last entry first often avoids the full search.
    for (const GlyphQuad& g : quads_)
        if (textures_.empty() || textures_.back().get() != g.texture) {
            if (std::none_of(textures_.begin(), textures_.end(),
                             [&](const RefPtr<Texture2D>& t) { return t.get() == g.texture; }))
                textures_.emplace_back(g.texture);
        }
    // applyFit reads the content size, so it has to be set first.
    setContentSize(Size(boxW, boxH));
    applyFit();
}

void Label::setFitWidth(float width) {
    fitWidth_ = width > 0 ? width : 0;
    // The scale at this call becomes the base for later fits, so set the wanted scale before
    // calling. A width of 0 turns fitting off and leaves the scale as it is.
    fitBaseScale_ = Vec2(getScaleX(), getScaleY());
    applyFit();
}

void Label::applyFit() {
    if (fitWidth_ <= 0) return;
    const float w = getContentSize().width * std::abs(fitBaseScale_.x);
    // Fitting only shrinks: 300 wide at base scale 1 with fit width 200 gives k = 0.67, and a text
    // of 150 goes back to the base scale.
    const float k = w > fitWidth_ ? fitWidth_ / w : 1.f;
    // Both axes use the same factor, so the letters keep their proportions.
    setScale(fitBaseScale_.x * k, fitBaseScale_.y * k);
}

// Sends one batch per run of neighbouring quads with the same texture. Textures A A B A make three
// calls, which keeps the glyphs in text order.
void Label::draw(Renderer& renderer, const AffineTransform& transform) {
    if (quads_.empty()) return;
    const Color4B c = detail::premultiplied(displayedColor_, displayedOpacity_);
    // Reused between draws to save allocations, and cleared for each run.
    static thread_local std::vector<Quad> run;
    size_t i = 0;
    while (i < quads_.size()) {
        Texture2D* tex = quads_[i].texture;
        run.clear();
        const float tw = static_cast<float>(tex->getPixelsWide()), th = static_cast<float>(tex->getPixelsHigh());
        for (; i < quads_.size() && quads_[i].texture == tex; ++i)
            run.push_back(detail::rectQuadPx(transform, quads_[i].dst, quads_[i].src, tw, th, c));
        renderer.drawQuads(tex, BlendMode::Normal, run.data(), run.size());
    }
}

}  // namespace engine
