#pragma once
// FreeType for the tools: outline fonts (with fallbacks, for Latin and Chinese) rendered to
// coverage masks, and the colour emoji font's bitmap strike.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Draw.h"
#include "Image.h"

namespace art {

std::vector<char32_t> decodeUtf8(const std::string& s);

// Grey coverage, 0..1.
struct Mask {
    int w = 0, h = 0;
    std::vector<float> v;
    float at(int x, int y) const {
        if (x < 0 || y < 0 || x >= w || y >= h) return 0.f;
        return v[size_t(y) * size_t(w) + size_t(x)];
    }
};

struct Glyph {
    Mask mask;
    int left = 0, top = 0;  // bitmap offset from the pen (top above the baseline)
    int advance = 0;        // pixels
    bool found = false;
};

class FontSet {
public:
    FontSet();
    ~FontSet();
    FontSet(const FontSet&) = delete;
    FontSet& operator=(const FontSet&) = delete;
    // The first face is primary; later faces serve characters the earlier ones lack. A face
    // without a bold cut can be drawn bolder: its strokes thickened by `embolden` times the
    // pixel size (0.04 is about a bold cut's weight).
    bool addFace(const std::string& path, std::string& error, float embolden = 0);
    Glyph render(char32_t ch, int pixelSize);
    int ascender(int pixelSize);   // pixels above the baseline (primary face)
    int descender(int pixelSize);  // pixels below the baseline, positive
    int lineHeight(int pixelSize);
    // One line of text; baseline is the row of the baseline in the mask.
    Mask renderLine(const std::string& utf8, int pixelSize, int& baseline);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

struct TextStyle {
    Paint fill;
    float outlineWidth = 0;
    Color outline{0, 0, 0, 1};
    float shadowDx = 0, shadowDy = 0, shadowBlur = 0;
    Color shadow{0, 0, 0, 0};
};

// The mask filled and outlined; the result is larger by pad() on every side.
int stylePad(const TextStyle& st);
Image styleMask(const Mask& m, const TextStyle& st);

class EmojiFont {
public:
    EmojiFont();
    ~EmojiFont();
    EmojiFont(const EmojiFont&) = delete;
    EmojiFont& operator=(const EmojiFont&) = delete;
    bool open(const std::string& path, std::string& error);
    // The picture of one emoji at the font's own strike size; empty when the font lacks it.
    const Image* render(char32_t ch);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace art
