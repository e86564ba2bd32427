// The generated art: atlases that the engine's plist reader accepts, every frame the piece
// table and the screens name, standalone pictures of the right size, fonts whose glyphs sit on
// their page, and clear failures for broken recipes.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>
#include <tinyxml2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Absolute or build-relative root from the build's CONTENT_DIR macro. The code below adds the "/"
// itself when it joins a path, so lookups stay relative to this one folder.
const std::string kContent = CONTENT_DIR;

// Pixels in the texture, counted from its top left corner. The right and bottom edges are
// exclusive: a frame at x 0 that is 10 wide ends where a frame at x 10 begins, and the two do not
// overlap.
struct Rect {
    int x, y, w, h;
};

// A frame's picture before its transparent margins were cut, and how far the rect's centre
// lies from the picture's (pixels, y up).
struct Source {
    // Minus one stands for "no sourceSize read". Such a frame then fails the size comparisons in
    // readAtlas, because its width and height can't be at least the rect's.
    int w = -1, h = -1;
    float offsetX = 0, offsetY = 0;
};

struct Atlas {
    std::map<std::string, Rect> frames;
    // Filled together with `frames` under the same names, so a name found in one is in the other.
    std::map<std::string, Source> sources;
    std::string texture;
    int w = 0, h = 0;
};

// The null test comes first because tinyxml2's GetText gives null for an element without text, and
// sscanf must not get that.
bool parsePair(const char* s, const char* fmt, int* a, int* b) { return s && std::sscanf(s, fmt, a, b) == 2; }

// Reads a plist atlas the way the engine does: frames dict, metadata with the texture.
Atlas readAtlas(const std::string& plist, const std::string& root = kContent) {
    Atlas a;
    tinyxml2::XMLDocument doc;
    // The ASSERT macros of gtest return void, so a helper that returns an Atlas has to report with
    // EXPECT or ADD_FAILURE and leave by itself. After a failed load there is no plist element, so
    // the null check on `dict` ends the function with an empty atlas.
    EXPECT_EQ(doc.LoadFile((root + "/" + plist).c_str()), tinyxml2::XML_SUCCESS) << plist;
    auto* dict = doc.FirstChildElement("plist") ? doc.FirstChildElement("plist")->FirstChildElement("dict") : nullptr;
    if (!dict) {
        ADD_FAILURE() << plist << ": no top dict";
        return a;
    }
    // A plist dict is a flat list in which each key is followed by its value. The value is
    // therefore the key's next sibling element, and stepping from key to key jumps over the
    // values.
    for (auto* k = dict->FirstChildElement("key"); k; k = k->NextSiblingElement("key")) {
        auto* v = k->NextSiblingElement();
        std::string name = k->GetText() ? k->GetText() : "";
        if (name == "frames") {
            for (auto* fk = v->FirstChildElement("key"); fk; fk = fk->NextSiblingElement("key")) {
                auto* fd = fk->NextSiblingElement("dict");
                Rect r{};
                Source src;
                // Starts as true so that a frame without a "rotated" key fails the check below
                // instead of passing by default.
                bool rotated = true;
                for (auto* e = fd->FirstChildElement("key"); e; e = e->NextSiblingElement("key")) {
                    std::string key = e->GetText();
                    auto* val = e->NextSiblingElement();
                    if (key == "frame") {
                        EXPECT_EQ(std::sscanf(val->GetText(), "{{%d,%d},{%d,%d}}", &r.x, &r.y, &r.w, &r.h), 4);
                    } else if (key == "sourceSize") {
                        EXPECT_TRUE(parsePair(val->GetText(), "{%d,%d}", &src.w, &src.h));
                    } else if (key == "offset") {
                        EXPECT_EQ(std::sscanf(val->GetText(), "{%f,%f}", &src.offsetX, &src.offsetY), 2);
                    }
                    // Plist booleans are empty elements, `<true/>` or `<false/>`, so the value is
                    // the element's name and not its text.
                    if (key == "rotated") rotated = std::string(val->Name()) != "false";
                }
                EXPECT_FALSE(rotated) << fk->GetText();
                // a trimmed frame lies inside its picture
                EXPECT_GE(src.w, r.w) << fk->GetText();
                EXPECT_GE(src.h, r.h) << fk->GetText();
                // A frame can slide by half the cut margin at most before it leaves its picture;
                // doubling the offset avoids the division. With a picture 20 wide and a frame 8
                // wide the margin is 12, so offsets from -6 to 6 pass.
                EXPECT_LE(std::abs(src.offsetX) * 2, src.w - r.w) << fk->GetText();
                EXPECT_LE(std::abs(src.offsetY) * 2, src.h - r.h) << fk->GetText();
                // A name that occurs twice keeps only its last rect and source, since both maps
                // are overwritten.
                a.frames[fk->GetText()] = r;
                a.sources[fk->GetText()] = src;
            }
        } else if (name == "metadata") {
            for (auto* e = v->FirstChildElement("key"); e; e = e->NextSiblingElement("key")) {
                std::string key = e->GetText();
                auto* val = e->NextSiblingElement();
                if (key == "textureFileName") a.texture = val->GetText();
                if (key == "size") {
                    EXPECT_TRUE(parsePair(val->GetText(), "{%d,%d}", &a.w, &a.h));
                } else if (key == "format") {
                    EXPECT_STREQ(val->GetText(), "2");
                }
            }
        }
    }
    return a;
}

bool pngSize(const std::string& path, int& w, int& h) {
    int n = 0;
    // stbi_info reads the header and does not decode the pixels. With STBI_ONLY_PNG defined, files
    // in other formats make it return 0, which is why callers can report "not a PNG". On failure w
    // and h should not be used.
    return stbi_info(path.c_str(), &w, &h, &n) != 0;
}

std::vector<std::string> pieceFrames() {
    // type -> highest state with a picture of its own (the piece table)
    const std::vector<std::pair<int, int>> table = {{1, 1},  {2, 1},  {3, 1},  {4, 1},  {5, 1},  {6, 1},  {7, 2},  {11, 0},
                                                    {12, 0}, {13, 3}, {15, 1}, {16, 1}, {17, 3}, {18, 0}, {19, 0}, {21, 0},
                                                    {22, 0}, {23, 0}, {24, 0}, {25, 0}, {31, 1}, {32, 0}, {35, 2}, {36, 0}};
    std::vector<std::string> names;
    // States count from 0 up to and including `last`: {7, 2} gives v7_0.png, v7_1.png and
    // v7_2.png, while {11, 0} gives only v11_0.png.
    for (auto [type, last] : table)
        for (int s = 0; s <= last; ++s) names.push_back("v" + std::to_string(type) + "_" + std::to_string(s) + ".png");
    return names;
}

TEST(ContentArt, AtlasesAreWellFormed) {
    for (std::string plist : {"share/candy.plist", "level.plist", "text.plist"}) {
        SCOPED_TRACE(plist);
        Atlas a = readAtlas(plist);
        ASSERT_FALSE(a.frames.empty());
        // The texture name is relative to the plist's own folder. "share/candy.plist" gives
        // "share/"; for "level.plist" find_last_of returns npos, npos + 1 wraps to 0, and the
        // folder is empty.
        std::string dir = plist.substr(0, plist.find_last_of('/') + 1);
        int w = 0, h = 0;
        ASSERT_TRUE(pngSize(kContent + "/" + dir + a.texture, w, h)) << a.texture;
        EXPECT_EQ(w, a.w);
        EXPECT_EQ(h, a.h);
        // Frames already visited. Comparing each new frame only with these tests every pair once
        // and never a frame with itself.
        std::vector<std::pair<std::string, Rect>> seen;
        for (auto& [name, r] : a.frames) {
            EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.w > 0 && r.h > 0 && r.x + r.w <= w && r.y + r.h <= h) << name;
            for (auto& [other, o] : seen)
                EXPECT_FALSE(r.x < o.x + o.w && o.x < r.x + r.w && r.y < o.y + o.h && o.y < r.y + r.h)
                    << name << " overlaps " << other;
            seen.push_back({name, r});
        }
    }
}

TEST(ContentArt, AtlasesHoldEveryFrameTheGameNames) {
    // Plist path to the names it must hold. The test looks only for missing names, so extra frames
    // in an atlas are no failure.
    std::map<std::string, std::vector<std::string>> expected;
    expected["share/candy.plist"] = pieceFrames();
    // the pictures under images/ that the game shows are frames too, whichever way the code asks
    for (const char* n : {"k_bz.png",
                          "k_bz_1.png",
                          "k_bz_2.png",
                          "images/hand.png",
                          "images/bg_guide_small.png",
                          "images/lock.png",
                          "images/white.png",
                          "images/btn_music.png",
                          "images/btn_nomusic.png",
                          "images/btn_voice.png",
                          "images/btn_novoice.png",
                          "images/btn_notify.png",
                          "images/btn_nonotify.png",
                          "images/jiaobiao.png",
                          "images/complete.png",
                          "images/no_complete.png",
                          "images/star01.png",
                          "images/star02.png",
                          "images/bg_guide.png",
                          "images/icon_rabbit_guide.png"})
        expected["share/candy.plist"].push_back(n);
    expected["level.plist"] = {"level/level_1.png", "level/level_disable.png", "level/level_stars.png", "level/icon_star.png",
                               "level/sel.png",     "level/ball_sel.png",      "level/ball_unsel.png"};
    expected["text.plist"] = {"text/text_no_swap.png", "text/levelcomplete.png", "text/levelfailed.png",
                              "text/text_target_finish.png"};
    for (auto& [plist, names] : expected) {
        Atlas a = readAtlas(plist);
        for (auto& n : names) EXPECT_TRUE(a.frames.count(n)) << plist << " lacks " << n;
    }
    // pieces fill one 40-point cell (their frames trimmed inside it)
    Atlas candy = readAtlas("share/candy.plist");
    // The cell size is checked on the picture before trimming, not on the rect, because a trimmed
    // rect may be smaller than its cell. 40 points are 80 pixels here, two pixels to a point.
    for (auto& n : pieceFrames()) {
        auto it = candy.sources.find(n);
        // A missing piece has already been reported by the loop above, so it is passed over here
        // instead of being reported again.
        if (it == candy.sources.end()) continue;
        EXPECT_EQ(it->second.w, 80) << n;
        EXPECT_EQ(it->second.h, 80) << n;
    }
}

TEST(ContentArt, StandalonePicturesHaveTheirSizes) {
    struct Want {
        std::string path;
        int w, h;  // 0: any size
    };
    std::vector<Want> wants = {{"share/mask.png", 80, 80},
                               {"share/text_guanka.png", 560, 104},
                               {"share/move_text_numbers.png", 540, 72},
                               {"logo.png", 0, 0},
                               {"title_bg.png", 0, 0},
                               {"level_current_light.png", 0, 0},
                               {"transparent.png", 0, 0},
                               {"images/jiaobiao.png", 0, 0},
                               {"images/complete.png", 0, 0},
                               {"images/no_complete.png", 0, 0},
                               {"images/star01.png", 0, 0},
                               {"images/star02.png", 0, 0},
                               {"images/lock.png", 0, 0},
                               {"images/bg_guide.png", 0, 0},
                               {"images/icon_rabbit_guide.png", 0, 0},
                               {"images/hand.png", 0, 0},
                               {"images/white.png", 0, 0},
                               // nine-slice insets of 19 points need 290 x 97 points
                               {"images/bg_guide_small.png", 580, 194},
                               {"font/system.ttf", -1, -1}};
    for (int n = 1; n <= 15; ++n) wants.push_back({"share/border/Tile_" + std::to_string(n) + "@2x.png", 80, 80});
    for (auto& w : wants) {
        std::string path = kContent + "/" + w.path;
        // ASSERT ends the whole test at the first missing file, so the later entries and the
        // stencil check below do not run in that case.
        ASSERT_TRUE(std::filesystem::exists(path)) << w.path;
        // A negative width marks a file that is no picture, here the font. It only has to exist,
        // and asking for its PNG size would fail.
        if (w.w < 0) continue;
        int pw = 0, ph = 0;
        ASSERT_TRUE(pngSize(path, pw, ph)) << w.path << " is not a PNG";
        if (w.w > 0) {
            EXPECT_EQ(pw, w.w) << w.path;
            EXPECT_EQ(ph, w.h) << w.path;
        }
    }
    // the clip stencil must be solid: a soft or missing pixel would show through between cells
    int w = 0, h = 0, n = 0;
    // The last argument asks for four channels whatever the file has, so the loop can step by 4
    // bytes. A file without alpha gets 255 there and counts as opaque; `n` receives the file's own
    // channel count and must not be used as the step.
    unsigned char* px = stbi_load((kContent + "/share/mask.png").c_str(), &w, &h, &n, 4);
    ASSERT_NE(px, nullptr);
    int bad = 0;
    for (int i = 0; i < w * h; ++i)
        if (px[i * 4] != 255 || px[i * 4 + 1] != 255 || px[i * 4 + 2] != 255 || px[i * 4 + 3] != 255) ++bad;
    stbi_image_free(px);
    EXPECT_EQ(bad, 0);
}

// The game decodes these at every start; Paeth and Average rows are the slow ones to undo.
TEST(ContentArt, PicturesUseOnlyQuickFilters) {
    // Counted so that an empty or wrong content folder fails at the end, instead of passing
    // because the loop had nothing to look at.
    int pictures = 0;
    for (auto& e : std::filesystem::recursive_directory_iterator(kContent)) {
        if (e.path().extension() != ".png") continue;
        SCOPED_TRACE(e.path().string());
        std::ifstream in(e.path(), std::ios::binary);
        std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A PNG may split its compressed data over several IDAT chunks that form one zlib stream.
        // They have to be joined in file order before they can be inflated.
        std::string idat;
        uint32_t w = 0, h = 0;
        int colour = -1;
        // The first 8 bytes are the PNG signature. Every chunk then has 12 bytes besides its data:
        // 4 for the length, 4 for the type and 4 for the checksum. The loop goes on while at least
        // an empty chunk would still fit.
        for (size_t at = 8; at + 12 <= png.size();) {
            // PNG numbers are stored big-endian. The cast to uint8_t comes first because char may
            // be signed, and a byte above 127 would otherwise be sign-extended and spoil the
            // higher bits.
            auto be32 = [&](size_t i) {
                return uint32_t(uint8_t(png[i])) << 24 | uint32_t(uint8_t(png[i + 1])) << 16 |
                       uint32_t(uint8_t(png[i + 2])) << 8 | uint32_t(uint8_t(png[i + 3]));
            };
            const uint32_t len = be32(at);
            const std::string type = png.substr(at + 4, 4);
            // Checked before the length is used, so that the IDAT copy and the step to the next
            // chunk stay within the file.
            ASSERT_LE(at + 12 + len, png.size());
            if (type == "IHDR") {
                // The chunk's data starts at `at + 8`: width, height, then bit depth at +16,
                // colour type at +17 and interlace method at +20. The row arithmetic below relies
                // on 8 bits a sample and on no interlacing, because interlaced rows have differing
                // lengths.
                w = be32(at + 8);
                h = be32(at + 12);
                colour = uint8_t(png[at + 17]);
                ASSERT_EQ(png[at + 16], 8);
                ASSERT_EQ(png[at + 20], 0) << "interlaced";
            }
            if (type == "IDAT") idat += png.substr(at + 8, len);
            at += 12 + len;
        }
        ASSERT_TRUE(colour == 6 || colour == 2) << "colour type " << colour;
        int rawLen = 0;
        char* raw = stbi_zlib_decode_malloc(idat.data(), int(idat.size()), &rawLen);
        ASSERT_NE(raw, nullptr);
        // Each row is one filter byte followed by its pixels, 4 bytes for colour type 6 (RGBA) and
        // 3 for type 2 (RGB). An RGBA picture 80 pixels wide has 321 bytes a row.
        const size_t stride = size_t(w) * (colour == 6 ? 4 : 3) + 1;
        ASSERT_EQ(size_t(rawLen), stride * h);
        int slow = 0;
        // The first byte of a row names its filter: 0 None, 1 Sub, 2 Up, 3 Average, 4 Paeth.
        // Anything above 2 is therefore a slow one. The exact length asserted above keeps these
        // reads inside the buffer.
        for (uint32_t y = 0; y < h; ++y)
            if (uint8_t(raw[y * stride]) > 2) ++slow;
        stbi_image_free(raw);
        EXPECT_EQ(slow, 0) << "rows filtered with Average or Paeth";
        ++pictures;
    }
    EXPECT_GT(pictures, 0);
}

TEST(ContentArt, CharacterMapsHoldOneGlyphPerCellAndReadAsOneNumber) {
    struct Map {
        const char* file;
        // Size of one cell in pixels. Both pictures are 10 cells wide: 560 / 56 and 540 / 54.
        int cw, ch;
    };
    for (auto m : {Map{"share/text_guanka.png", 56, 104}, Map{"share/move_text_numbers.png", 54, 72}}) {
        SCOPED_TRACE(m.file);
        int w = 0, h = 0, n = 0;
        unsigned char* px = stbi_load((kContent + "/" + m.file).c_str(), &w, &h, &n, 4);
        ASSERT_NE(px, nullptr);
        auto alpha = [&](int x, int y) { return px[(size_t(y) * size_t(w) + size_t(x)) * 4 + 3]; };
        // Per cell: the first and last inked column, and the inked rows.
        std::vector<int> left, right;
        // Shared by all cells, so the height below spans the ink of all digits together. The start
        // values are the wrong way round on purpose: the first inked pixel replaces both.
        int top = h, bottom = -1;
        for (int cell = 0; cell < w / m.cw; ++cell) {
            int ink = 0, onEdge = 0, x0 = m.cw, x1 = -1;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < m.cw; ++x) {
                    int a = alpha(cell * m.cw + x, y);
                    // Ink means an alpha above 128, while the edge test on the next line counts
                    // even the faintest pixel, so a soft rim touching the cell's border is found
                    // too.
                    ink += a > 128;
                    if ((x == 0 || x == m.cw - 1) && a > 0) ++onEdge;
                    if (a > 128) x0 = std::min(x0, x), x1 = std::max(x1, x), top = std::min(top, y), bottom = std::max(bottom, y);
                }
            // At least a twentieth of the cell must be inked: for 56 x 104 that is more than 291
            // pixels.
            EXPECT_GT(ink, m.cw * m.ch / 20) << "cell " << cell << " is (nearly) empty";
            EXPECT_EQ(onEdge, 0) << "cell " << cell << " runs into its neighbour";
            left.push_back(x0);
            right.push_back(x1);
        }
        // Side by side in their cells, two digits stand closer than a quarter of their height,
        // or "18" reads "1 8".
        const int inkHeight = bottom - top + 1;
        for (size_t a = 0; a < left.size(); ++a)
            for (size_t b = 0; b < left.size(); ++b) {
                // Empty columns after digit a's ink plus those before digit b's. In a cell 56
                // wide, ink ending at column 45 leaves 10, and ink starting at column 10 leaves 10
                // more: a gap of 20, which needs digits at least 80 pixels high. Every ordered
                // pair is tried, a digit beside itself included, because numbers such as 11 occur.
                const int gap = (m.cw - 1 - right[a]) + left[b];
                EXPECT_LE(gap * 4, inkHeight) << "digits " << a << " and " << b << " stand " << gap << " pixels apart";
            }
        stbi_image_free(px);
    }
}

// Expects well-formed UTF-8 and does not validate it. A sequence cut off by the end of the string
// still yields one value, built from the bytes that are there.
std::vector<char32_t> utf8(const std::string& s) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = (unsigned char)s[i];
        // The lead byte tells the length, and each later byte adds 6 bits. For E5 BC 80 the length
        // is 3: E5 leaves 5, BC makes it 17C, and 80 makes it 5F00.
        int n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
        char32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        for (int k = 1; k < n && i + size_t(k) < s.size(); ++k) cp = (cp << 6) | ((unsigned char)s[i + size_t(k)] & 0x3F);
        out.push_back(cp);
        i += size_t(n);
    }
    return out;
}

// Turns a text line of a .fnt file into its numbers: "char id=65 x=10" gives id 65 and x 10. Words
// without "=" and quoted values are left out, so the page's file name has to be cut from the line
// separately. A value such as "1,2" reads as 1, because atoi stops at the comma.
std::map<std::string, int> fields(const std::string& line) {
    std::map<std::string, int> f;
    std::istringstream in(line);
    std::string tok;
    while (in >> tok) {
        auto eq = tok.find('=');
        if (eq != std::string::npos && tok[eq + 1] != '"') f[tok.substr(0, eq)] = std::atoi(tok.c_str() + eq + 1);
    }
    return f;
}

TEST(ContentArt, BitmapFontsCoverTheirCharacters) {
    for (std::string fnt : {"font/font_button.fnt", "font/banner.fnt"}) {
        SCOPED_TRACE(fnt);
        std::ifstream in(kContent + "/" + fnt);
        ASSERT_TRUE(in);
        std::string line, page;
        int scaleW = 0, scaleH = 0, declared = -1;
        std::set<char32_t> ids;
        while (std::getline(in, line)) {
            // Looking up a key that the line lacks adds it with the value 0, so a char line
            // without an xadvance fails the check for a positive one.
            auto f = fields(line);
            // rfind with position 0 is a "starts with" test. The trailing space in these prefixes
            // keeps "char " from matching the "chars " line. The common line has to come before
            // the glyphs, since their bounds are checked against its scale.
            if (line.rfind("common ", 0) == 0) scaleW = f["scaleW"], scaleH = f["scaleH"];
            if (line.rfind("page ", 0) == 0) {
                // The name lies between the quotes; 6 is the length of `file="`.
                auto a = line.find("file=\"");
                page = line.substr(a + 6, line.find('"', a + 6) - a - 6);
            }
            if (line.rfind("chars ", 0) == 0) declared = f["count"];
            if (line.rfind("char ", 0) == 0) {
                ids.insert(char32_t(f["id"]));
                EXPECT_TRUE(f["x"] >= 0 && f["y"] >= 0 && f["x"] + f["width"] <= scaleW && f["y"] + f["height"] <= scaleH)
                    << line;
                EXPECT_GT(f["xadvance"], 0) << line;
            }
        }
        // The ids are a set, so a glyph listed twice makes the declared count too high, just as a
        // missing line does.
        EXPECT_EQ(declared, int(ids.size()));
        int w = 0, h = 0;
        ASSERT_TRUE(pngSize(kContent + "/font/" + page, w, h)) << page;
        EXPECT_EQ(w, scaleW);
        EXPECT_EQ(h, scaleH);
        for (char32_t c = 32; c < 127; ++c) EXPECT_TRUE(ids.count(c)) << "character " << int(c);
        if (fnt == "font/font_button.fnt") {
            // Chinese button titles are drawn with this font: every character of the texts must be in it
            std::ifstream zh(std::string(SOURCE_CONTENT_DIR) + "/share/local/Localized_zh");
            // Without the source text file this part is skipped and the loop goes on to the next
            // font.
            if (!zh) continue;
            std::stringstream ss;
            ss << zh.rdbuf();
            std::string text = ss.str();
            int missing = 0;
            // 8 is the length of `<string>`. Searching on from a + 1 finds the next opening tag.
            for (size_t a = text.find("<string>"); a != std::string::npos; a = text.find("<string>", a + 1)) {
                size_t b = text.find("</string>", a);
                for (char32_t c : utf8(text.substr(a + 8, b - a - 8)))
                    if (c >= 32 && !ids.count(c)) ++missing;
            }
            EXPECT_EQ(missing, 0);
        }
    }
}

// The typical stroke of the button font's white fill: the median length of its horizontal and
// vertical runs over the glyphs of `text`.
int medianStroke(const std::string& text) {
    std::ifstream in(kContent + "/font/font_button.fnt");
    std::map<char32_t, std::map<std::string, int>> glyphs;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("char ", 0) == 0) {
            auto f = fields(line);
            glyphs[char32_t(f["id"])] = f;
        }
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load((kContent + "/font/font_button.png").c_str(), &w, &h, &n, 4);
    if (!px) return 0;
    // A pixel belongs to the fill when it is mostly opaque and its red is high. Red alone is
    // enough to tell the white fill from a dark outline, and would no longer be if the outline
    // were light or red.
    auto fill = [&](int x, int y) {
        const unsigned char* p = px + (size_t(y) * size_t(w) + size_t(x)) * 4;
        return p[3] > 128 && p[0] > 200;
    };
    std::vector<int> runs;
    for (char32_t c : utf8(text)) {
        // A character missing from the font gets an empty entry here: width and height read as 0,
        // so it adds no runs and leaves the median alone.
        auto& g = glyphs[c];
        const int x0 = g["x"], y0 = g["y"], gw = g["width"], gh = g["height"];
        // The first pass walks along the rows and the second down the columns, so upright and
        // level strokes both give their thickness. Runs along a stroke give its length as well,
        // which is why the median is taken and not the mean.
        for (int across = 0; across < 2; ++across) {
            const int lines = across ? gw : gh, length = across ? gh : gw;
            for (int i = 0; i < lines; ++i) {
                int run = 0;
                // Goes one step past the end so that a run reaching the glyph's border is closed
                // and stored. Filled pixels at 0, 1 and 2 of a length of 3 are stored as 3 when j
                // is 3.
                for (int j = 0; j <= length; ++j) {
                    if (j < length && (across ? fill(x0 + i, y0 + j) : fill(x0 + j, y0 + i))) ++run;
                    else if (run) runs.push_back(run), run = 0;
                }
            }
        }
    }
    stbi_image_free(px);
    if (runs.empty()) return 0;
    // Only the middle element has to be in its sorted place, so a full sort is not needed. With an
    // even number of runs this is the upper of the two middle ones.
    std::nth_element(runs.begin(), runs.begin() + long(runs.size() / 2), runs.end());
    return runs[runs.size() / 2];
}

TEST(ContentArt, ChineseButtonTitlesAreAsBoldAsLatinOnes) {
    const int latin = medianStroke("PlayNextRetryContinue"), chinese = medianStroke("开始游戏下一关再试一次签到继续");
    // If the font page could not be read, both values would be 0 and the comparison below would
    // hold, so this has to come first. The comparison asks for three quarters in whole numbers:
    // with Latin strokes of 8 pixels, 6 are enough.
    ASSERT_GT(latin, 0);
    EXPECT_GE(chinese * 4, latin * 3) << "Chinese strokes " << chinese << " pixels, Latin " << latin;
}

// Runs a command through the shell and returns its output, with the error stream merged in so that
// tests can search the messages. `rc` is the raw status from pclose, not the exit code: compare it
// only with 0. It is -1 when the command could not be started.
std::string runTool(const std::string& cmd, int& rc) {
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    std::string out;
    if (!p) {
        rc = -1;
        return out;
    }
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    rc = pclose(p);
    return out;
}

// An atlas that trims its frames: a frame keeps its picture's pixels but the empty margin (one
// transparent pixel left on each cut side), and says the picture's size and where the rect sits.
TEST(ContentArt, TrimmedFramesKeepTheirPixelsSizeAndPlace) {
    const std::string dir = std::string(FIXTURE_DIR) + "/trim";
    // Clears what an earlier run left behind, so that the results found below come from this run.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The stream is a temporary that is destroyed at the end of the statement. That flushes and
    // closes the recipe before the tool reads it. With "file" set, each picture is also written on
    // its own, which gives the untrimmed pixels to compare with.
    std::ofstream(dir + "/trim.json") << R"({
      "atlases": [{"plist": "t.plist", "texture": "t.png", "padding": 4, "maxSize": 256, "trim": true}],
      "pictures": [
        {"name": "box.png", "size": [20, 16], "atlas": "t.plist", "file": true,
         "draw": [{"op": "rect", "rect": [5, 3, 6, 4], "fill": "#ff000080"}]},
        {"name": "corner.png", "size": [12, 12], "atlas": "t.plist", "file": true,
         "draw": [{"op": "rect", "rect": [0, 0, 3, 12], "fill": "#00ff00"}]},
        {"name": "kept.png", "size": [20, 16], "atlas": "t.plist", "file": true, "trim": false,
         "draw": [{"op": "rect", "rect": [5, 3, 6, 4], "fill": "#0000ff"}]},
        {"name": "empty.png", "size": [10, 10], "atlas": "t.plist", "file": true, "draw": []}
      ]})";
    int rc = 0;
    const std::string out = runTool(std::string(ATLAS_TOOL) + " --recipes " + dir + " --out " + dir + "/out" +
                                        " --emoji /usr/share/fonts/truetype/noto/NotoColorEmoji.ttf" +
                                        " --font /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                                    rc);
    ASSERT_EQ(rc, 0) << out;
    const Atlas a = readAtlas("t.plist", dir + "/out");
    struct Want {
        const char* name;
        // For box.png the drawn rect starts at 5, 3 and is 6 x 4. One pixel kept on each side
        // moves the start to 4, 2 and makes it 8 x 6.
        int x, y, w, h;  // the frame's part of its picture
        int sw, sh;
        // Frame centre minus picture centre, with y turned to point up. For box.png the frame's
        // centre is at 4 + 4 = 8 and 2 + 3 = 5, the picture's at 10 and 8, which gives -2 and,
        // after the turn, 3.
        float offsetX, offsetY;
    } wants[] = {
        {"box.png", 4, 2, 8, 6, 20, 16, -2, 3},       // a margin all round
        {"corner.png", 0, 0, 4, 12, 12, 12, -4, 0},   // nothing to keep off the picture's edges
        {"kept.png", 0, 0, 20, 16, 20, 16, 0, 0},     // the picture says no
        {"empty.png", 0, 0, 1, 1, 10, 10, -4.5, 4.5}  // nothing shows: one pixel stays
    };
    int tw = 0, th = 0, n = 0;
    unsigned char* tex = stbi_load((dir + "/out/t.png").c_str(), &tw, &th, &n, 4);
    ASSERT_NE(tex, nullptr);
    for (const Want& w : wants) {
        SCOPED_TRACE(w.name);
        ASSERT_TRUE(a.frames.count(w.name));
        const Rect& r = a.frames.at(w.name);
        const Source& src = a.sources.at(w.name);
        EXPECT_EQ(r.w, w.w);
        EXPECT_EQ(r.h, w.h);
        EXPECT_EQ(src.w, w.sw);
        EXPECT_EQ(src.h, w.sh);
        EXPECT_FLOAT_EQ(src.offsetX, w.offsetX);
        EXPECT_FLOAT_EQ(src.offsetY, w.offsetY);
        int pw = 0, ph = 0, pn = 0;
        unsigned char* pic = stbi_load((dir + "/out/" + w.name).c_str(), &pw, &ph, &pn, 4);
        ASSERT_NE(pic, nullptr);
        int differing = 0, lost = 0;
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) {
                const unsigned char* p = pic + (y * pw + x) * 4;
                const bool inFrame = x >= w.x && y >= w.y && x < w.x + r.w && y < w.y + r.h;
                if (!inFrame) {
                    // A pixel outside the frame is gone from the atlas, so it must have been fully
                    // transparent; its colour does not matter.
                    lost += p[3] != 0;
                    continue;
                }
                // Takes the picture's pixel to its place in the texture: off by the frame's start
                // in the picture, on by the rect's start in the atlas. Pixel 5, 3 of box.png lies
                // 1, 1 inside its rect.
                const unsigned char* t = tex + ((r.y + y - w.y) * tw + r.x + x - w.x) * 4;
                for (int c = 0; c < 4; ++c) differing += t[c] != p[c];
            }
        stbi_image_free(pic);
        EXPECT_EQ(differing, 0) << "the frame's pixels are the picture's";
        EXPECT_EQ(lost, 0) << "only transparent pixels are cut";
    }
    stbi_image_free(tex);
}

// `name` is also the case's own folder under the fixtures, so it must be unique and fit for a
// path. `fault` is a piece of text that the tool's output must contain.
struct BadRecipe {
    const char* name;
    const char* json;
    const char* fault;
};

TEST(ContentArt, BrokenRecipesFailNamingFileAndFault) {
    const BadRecipe cases[] = {
        {"unknown_step", R"({"pictures": [{"name": "a.png", "size": [8, 8], "draw": [{"op": "sparkle"}]}]})",
         "unknown step \"sparkle\""},
        {"bad_colour", R"({"pictures": [{"name": "a.png", "size": [8, 8], "draw": [{"op": "circle", "fill": "red"}]}]})",
         "must be a colour"},
        {"no_atlas", R"({"pictures": [{"name": "a.png", "size": [8, 8], "atlas": "x.plist", "draw": []}]})",
         "atlas \"x.plist\" is not declared"},
        {"self_use", R"({"pictures": [{"name": "a.png", "size": [8, 8], "draw": [{"op": "picture", "name": "a.png"}]}]})",
         "uses itself"},
        {"huge", R"({"pictures": [{"name": "a.png", "size": [100000, 8], "draw": []}]})", "\"size\" must be"},
        {"misspelt_key", R"({"pictures": [{"name": "a.png", "size": [8, 8], "draw": [{"op": "circle", "fil": "#fff"}]}]})",
         "unknown key \"fil\""},
        {"escape", R"({"pictures": [{"name": "../../a.png", "size": [8, 8], "draw": []}]})", "inside the content folder"},
        {"trim_alone", R"({"pictures": [{"name": "a.png", "size": [8, 8], "trim": true, "draw": []}]})",
         "\"trim\" is for frames of an atlas"},
        {"not_json", R"({"pictures": [)", "bad.json"},
    };
    // Each case gets a fresh folder whose only recipe is bad.json, so the file name in the output
    // can only refer to that recipe. The not_json case expects nothing more than this name and
    // leaves the parser's wording open.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = std::string(FIXTURE_DIR) + "/" + c.name;
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::ofstream(dir + "/bad.json") << c.json;
        std::string cmd = std::string(ATLAS_TOOL) + " --recipes " + dir + " --out " + dir + "/out" +
                          " --emoji /usr/share/fonts/truetype/noto/NotoColorEmoji.ttf" +
                          " --font /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
        int rc = 0;
        std::string out = runTool(cmd, rc);
        EXPECT_NE(rc, 0) << out;
        EXPECT_NE(out.find("bad.json"), std::string::npos) << out;
        EXPECT_NE(out.find(c.fault), std::string::npos) << out;
        EXPECT_FALSE(std::filesystem::exists(dir + "/out/a.png"));
        // This is where the "escape" case would land: "../../a.png" seen from its out folder
        // climbs past the case's folder to the fixture root.
        EXPECT_FALSE(std::filesystem::exists(std::string(FIXTURE_DIR) + "/a.png"));
    }
}

TEST(ContentArt, BrokenFontRecipesFailNamingFileAndFault) {
    const BadRecipe cases[] = {
        {"font_key", R"({"fonts": [{"file": "f.fnt", "page": "f.png", "faces": [], "colour": "#fff"}]})",
         "unknown key \"colour\""},
        {"font_escape", R"({"fonts": [{"file": "../f.fnt", "page": "f.png", "faces": []}]})", "inside the content folder"},
        {"face_key", R"({"fonts": [{"file": "f.fnt", "page": "f.png", "faces": [{"file": "a.ttf", "bold": 1}]}]})",
         "unknown key \"bold\""},
        {"face_embolden", R"({"fonts": [{"file": "f.fnt", "page": "f.png", "faces": [{"file": "a.ttf", "embolden": 1}]}]})",
         "\"embolden\" must be from 0 to 0.2"},
        {"map_fit",
         R"({"charmaps": [{"file": "m.png", "cell": [4, 4], "chars": "0", "faces": ["/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"], "outline": {"width": 9}}]})",
         "do not fit"},
        {"texts_missing",
         R"({"fonts": [{"file": "f.fnt", "page": "f.png", "faces": ["/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"], "chars": {"texts": ["texts_zz"]}}]})",
         "texts_zz cannot be read"},
        {"key_unknown",
         R"({"fonts": [{"file": "f.fnt", "page": "f.png", "faces": ["/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"], "chars": {"texts": ["texts_en"], "keys": ["banner_*", "bannr_win"]}}]})",
         "\"keys\": \"bannr_win\" matches no key of \"texts\""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = std::string(FIXTURE_DIR) + "/" + c.name;
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::ofstream(dir + "/bad.json") << c.json;
        // The only texts file in the folder, with the single key banner_win. That makes texts_zz
        // unreadable, and lets "banner_*" match while "bannr_win" does not, so the message has to
        // name the second pattern.
        std::ofstream(dir + "/texts_en") << "<plist><dict><key>banner_win</key><string>Won</string></dict></plist>";
        int rc = 0;
        // This tool is given the recipe file itself, whereas the atlas tool is given the folder
        // that holds the recipes.
        std::string out =
            runTool(std::string(FONTGEN_TOOL) + " --recipe " + dir + "/bad.json --texts " + dir + " --out " + dir + "/out", rc);
        EXPECT_NE(rc, 0) << out;
        EXPECT_NE(out.find("bad.json"), std::string::npos) << out;
        EXPECT_NE(out.find(c.fault), std::string::npos) << out;
    }
}

}  // namespace
