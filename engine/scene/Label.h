#pragma once
// Text: a system font (a TTF that covers Latin and Chinese, rasterised into cached glyph
// textures), a bitmap font (".fnt" text format with its page picture) or a character map
// (a strip of fixed-size glyphs starting at a given character).
//
// Text is UTF-8 (invalid bytes show as U+FFFD); "\n" starts a line. The content size follows
// the text: the widest line by the number of lines times the line height, or the dimensions
// where they are set (a width wraps lines as scene/LineBreak.h says: at spaces, between CJK
// characters, never with closing punctuation first or opening punctuation last). Alignment places lines within that box. The anchor defaults to the
// middle. A missing or broken font is reported once and the label draws nothing: a system font
// label then still takes one font size of height per line, with zero width.
#include <memory>
#include <string>
#include <vector>

#include "scene/Node.h"
#include "scene/Texture.h"

namespace engine {

enum class TextHAlignment { LEFT, CENTER, RIGHT };
enum class TextVAlignment { TOP, CENTER, BOTTOM };

class Label : public Node {
public:
    enum class Kind { SystemFont, BMFont, CharMap };

    // fontName "Arial", "Helvetica" or any other name map to the system TTF ("font/system.ttf";
    // a collection gives its first font). Characters it lacks come from "font/fallback.ttf"
    // when that exists. Glyphs are rasterised at fontSize * content scale pixels into shared
    // glyph pages; the line height is the tallest face's ascent to descent at that size.
    static Label* createWithSystemFont(const std::string& text, const std::string& fontName, float fontSize,
                                       const Size& dimensions = Size::ZERO, TextHAlignment h = TextHAlignment::LEFT,
                                       TextVAlignment v = TextVAlignment::TOP);
    // The .fnt's units are pixels of its page pictures (shown at 1 / content scale points).
    // A broken .fnt still gives a label (drawing nothing), so callers go on.
    static Label* createWithBMFont(const std::string& fntFile, const std::string& text, TextHAlignment h = TextHAlignment::LEFT);
    // Glyph size in points; the strip's glyphs start at startChar and run left to right, then
    // down. Characters outside the strip take their width but draw nothing.
    static Label* createWithCharMap(const std::string& pngFile, int itemWidth, int itemHeight, int startChar);
    const char* getClassName() const override;

    Kind getKind() const { return kind_; }
    virtual void setString(const std::string& text);
    const std::string& getString() const { return text_; }
    void setSystemFontSize(float size);  // points; above 1000 counts as 1000; zero, negative or NaN is ignored
    float getSystemFontSize() const { return fontSize_; }
    void setSystemFontName(const std::string& name);
    void setDimensions(float width, float height);  // 0 = natural size; width > 0 wraps lines
    const Size& getDimensions() const { return dimensions_; }
    void setHorizontalAlignment(TextHAlignment h);
    void setVerticalAlignment(TextVAlignment v);
    void setTextColor(const Color4B& c);  // same as setColor + setOpacity for labels
    bool setBMFontFilePath(const std::string& fntFile);
    const std::string& getBMFontFilePath() const { return fntFile_; }

    // The most the label may take across, in its parent's points (0 = no limit): a longer text
    // scales the label down from the scale it has when this is set, never up; a shorter text
    // gets that scale back.
    void setFitWidth(float width);
    float getFitWidth() const { return fitWidth_; }

    void draw(Renderer& renderer, const AffineTransform& transform) override;

    // Drops the system font, its glyph pages and the parsed bitmap fonts, so the next label
    // reads them again (tests, content reloads). Labels keep the pages they already use.
    static void purgeCaches();

protected:
    Label() = default;
    void layoutText();  // rebuilds quads and content size

    struct GlyphQuad {
        Texture2D* texture;
        Rect src;  // pixels in the texture
        Rect dst;  // points in the label
    };
    Kind kind_ = Kind::SystemFont;
    std::string text_;
    std::string fontName_;
    float fontSize_ = 12;
    Size dimensions_;
    TextHAlignment hAlign_ = TextHAlignment::LEFT;
    TextVAlignment vAlign_ = TextVAlignment::TOP;
    std::string fntFile_;
    std::string charMapFile_;
    int itemWidth_ = 0, itemHeight_ = 0, startChar_ = 0;
    std::vector<GlyphQuad> quads_;
    std::vector<RefPtr<Texture2D>> textures_;  // keeps the glyph textures quads_ point into
    float fitWidth_ = 0;
    Vec2 fitBaseScale_{1, 1};
    void applyFit();
};

}  // namespace engine
