#pragma once
// The AngelCode bitmap font description (".fnt", text format): records info, common, page,
// chars, char, kernings and kerning. Units are pixels of the page pictures. The parser only
// reads the text; Label loads the pages and checks each glyph against its page's size.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine {

struct BMFontChar {
    uint32_t id = 0;
    int x = 0, y = 0, width = 0, height = 0;  // the glyph's rect in its page (origin top-left)
    int xoffset = 0, yoffset = 0;             // from the pen and from the line top (down)
    int xadvance = 0;
    int page = 0;
    int line = 0;  // where it was read, for later faults
};

struct BMFontInfo {
    int lineHeight = 0, base = 0;
    int scaleW = 0, scaleH = 0;      // declared page size (informative; the pictures decide)
    std::vector<std::string> pages;  // page id -> picture name relative to the .fnt
    std::unordered_map<uint32_t, BMFontChar> chars;
    std::unordered_map<uint64_t, int> kernings;  // (first << 32 | second) -> amount
    static uint64_t pairKey(uint32_t first, uint32_t second) { return (uint64_t(first) << 32) | second; }
};

// Reads the text of a .fnt file. Every number is range checked, page names must stay inside
// the content, and each char must name a page that exists. On a fault, false and
// error = "<file>:<line>: <fault>" (or "<file>: <fault>" for the file as a whole).
bool parseBMFont(const std::string& text, const std::string& fileName, BMFontInfo& out, std::string& error);

}  // namespace engine
