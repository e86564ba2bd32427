#pragma once
// Text: a system font (a TTF that covers Latin and Chinese, rasterised into cached glyph
// textures), a bitmap font (".fnt" text format with its page picture) or a character map
// (a strip of fixed-size glyphs starting at a given character).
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

    // fontName "Arial", "Helvetica" or any other name map to the system TTF ("font/system.ttf").
    static Label* createWithSystemFont(const std::string& text, const std::string& fontName, float fontSize,
                                       const Size& dimensions = Size::ZERO,
                                       TextHAlignment h = TextHAlignment::LEFT,
                                       TextVAlignment v = TextVAlignment::TOP);
    static Label* createWithBMFont(const std::string& fntFile, const std::string& text,
                                   TextHAlignment h = TextHAlignment::LEFT);
    // Glyph size in points; the strip's glyphs start at startChar.
    static Label* createWithCharMap(const std::string& pngFile, int itemWidth, int itemHeight, int startChar);
    const char* getClassName() const override;

    Kind getKind() const { return kind_; }
    virtual void setString(const std::string& text);
    const std::string& getString() const { return text_; }
    void setSystemFontSize(float size);
    float getSystemFontSize() const { return fontSize_; }
    void setSystemFontName(const std::string& name);
    void setDimensions(float width, float height);  // 0 = natural size; width > 0 wraps lines
    const Size& getDimensions() const { return dimensions_; }
    void setHorizontalAlignment(TextHAlignment h);
    void setVerticalAlignment(TextVAlignment v);
    void setTextColor(const Color4B& c);  // same as setColor + setOpacity for labels
    bool setBMFontFilePath(const std::string& fntFile);
    const std::string& getBMFontFilePath() const { return fntFile_; }

    void draw(Renderer& renderer, const AffineTransform& transform) override;

protected:
    Label() = default;
    void layoutText();  // rebuilds quads and content size

    struct GlyphQuad {
        Texture2D* texture;
        Rect src;   // pixels in the texture
        Rect dst;   // points in the label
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
};

}  // namespace engine
