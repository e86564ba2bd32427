// Labels: the system font (sizes, wrapping, alignment, UTF-8, shared glyph pages, a missing or
// broken TTF), bitmap fonts and their faults, character maps.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "SceneFixture.h"
#include "scene/Label.h"

using namespace engine;
using scenetest::cornerNear;

namespace {

// What the game ships: Chinese (and the replacement character) from Droid, Latin from DejaVu.
const char* kFontSource = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
const char* kFallbackSource = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A file that can't be opened leaves the stream empty, so the result is an empty string rather
// than an error; SetUp reads that as "not installed". Binary mode keeps the font bytes unchanged.
std::string readBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Each test starts with both real fonts copied into the fixture's own file tree under the two
// names the label code loads, so a test may delete or overwrite them without touching the
// installed ones.
class Labels : public scenetest::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        font = readBytes(kFontSource);
        fallback = readBytes(kFallbackSource);
        // A skip in SetUp keeps the test body from running. The bitmap font and character map
        // tests share this fixture, so they are skipped too on a machine without the two fonts.
        if (font.empty() || fallback.empty()) GTEST_SKIP() << "the font fixtures are not installed";
        writeFile("font/system.ttf", font);
        writeFile("font/fallback.ttf", fallback);
    }
    // A label at the origin with its anchor at the bottom-left, so quads are in label points.
    Label* place(Label* l) {
        // Must be called before positions are compared: with the anchor at zero, a quad's corner
        // coordinates can be checked directly against the content size.
        l->setAnchorPoint(Vec2::ZERO);
        scene->addChild(l);
        return l;
    }
    // Kept in memory after SetUp because the broken-font test writes a cut copy of one and later
    // puts the whole file back.
    std::string font, fallback;
};

TEST_F(Labels, SystemFontContentSizeFollowsTheText) {
    Label* one = place(Label::createWithSystemFont("Hello", "Arial", 20));
    const Size s1 = one->getContentSize();
    EXPECT_GT(s1.width, 20);
    EXPECT_GT(s1.height, 18);  // a line is at least the font size
    EXPECT_LT(s1.height, 32);
    // The bound is 80 points: five letters at 20 points would take 100 if each filled its em.
    EXPECT_LT(s1.width, 5 * 20 * 0.8);  // proportional Latin, not a row of em-wide boxes
    EXPECT_EQ(draw().allQuads().size(), 5u);

    Label* two = Label::createWithSystemFont("Hello\nHello", "Helvetica", 20);
    // Two lines are exactly twice one line, so no extra gap is added between lines, and the width
    // is that of the widest line. The font name differs on purpose from the first label: it must
    // not change the metrics.
    EXPECT_FLOAT_EQ(two->getContentSize().height, 2 * s1.height);
    EXPECT_FLOAT_EQ(two->getContentSize().width, s1.width);

    Label* big = Label::createWithSystemFont("Hello", "AnyName", 40);
    // The tolerance is a tenth of the small width, which is 5% of the doubled one, so advances
    // need not scale exactly with the size.
    EXPECT_NEAR(big->getContentSize().width, 2 * s1.width, 0.1 * s1.width);

    Label* boxed = Label::createWithSystemFont("Hi", "Arial", 20, Size(100, 50));
    // A box with both sides given is reported as it is, however little of it the text fills.
    EXPECT_EQ(boxed->getContentSize(), Size(100, 50));

    one->setString("");
    EXPECT_EQ(one->getContentSize(), Size(0, 0));
    one->setString("你好 ok");  // Chinese and Latin from the one font; the space draws nothing
    EXPECT_EQ(draw().allQuads().size(), 4u);
    // The streamed message is evaluated only when the check fails, so errors[0] is never read from
    // an empty list.
    EXPECT_TRUE(errors.empty()) << errors[0];
}

TEST_F(Labels, WrapsAtTheWidthAndAlignsEachLine) {
    const std::string text = "one two three four five six seven";
    Label* natural = Label::createWithSystemFont(text, "Arial", 20);
    // Without a width the text stays on one line, so its height is the unit by which the wrapped
    // labels' lines are counted below.
    const float lineH = natural->getContentSize().height;
    for (TextHAlignment h : {TextHAlignment::LEFT, TextHAlignment::CENTER, TextHAlignment::RIGHT}) {
        scene->removeAllChildren();
        // Width 80 is fixed while height 0 lets the label grow with its lines; the next checks
        // need that, since they derive the line count from the height.
        Label* l = place(Label::createWithSystemFont(text, "Arial", 20, Size(80, 0), h));
        EXPECT_FLOAT_EQ(l->getContentSize().width, 80);
        const float lines = l->getContentSize().height / lineH;
        EXPECT_GE(lines, 3);
        EXPECT_FLOAT_EQ(lines, std::round(lines));
        float minX = 1e9f, maxX = -1e9f;
        for (const Quad& q : draw().allQuads()) {
            minX = std::min(minX, q.bl.x);
            maxX = std::max(maxX, q.br.x);
        }
        // One point of slack on both sides, as a glyph's quad may reach slightly past its advance
        // box.
        EXPECT_GE(minX, -1);
        EXPECT_LE(maxX, 81);
        if (h == TextHAlignment::LEFT) {
            // The extremes are taken over all lines together. Left-aligned text must come near 0
            // and right-aligned text near 80, while centred text must leave a gap on the left even
            // at its longest line.
            EXPECT_LT(minX, 3);
        } else if (h == TextHAlignment::RIGHT) {
            EXPECT_GT(maxX, 76);
        } else {
            EXPECT_GT(minX, 1);
        }
    }
    // A word wider than the width is cut; no line runs past it.
    scene->removeAllChildren();
    Label* word = place(Label::createWithSystemFont("abcdefghijklmnopqrstuvwxyz", "Arial", 20, Size(40, 0)));
    EXPECT_GE(word->getContentSize().height / lineH, 4);
    for (const Quad& q : draw().allQuads()) EXPECT_LE(q.br.x, 41);
    // Chinese breaks between any two characters.
    Label* zh = Label::createWithSystemFont("你好你好你好你好", "Arial", 20, Size(45, 0));
    // At about 20 points a character, two fit in 45 and a third would need 60, so eight characters
    // make about four lines. There is no space in the text to break at.
    EXPECT_GE(zh->getContentSize().height / lineH, 3);
}

TEST_F(Labels, VerticalAlignmentPlacesTheBlockInItsBox) {
    float tops[3];
    int i = 0;
    // The order matters: tops[0], tops[1] and tops[2] are read below as top, centre and bottom. Y
    // grows upwards, so the top-aligned glyph has the largest value.
    for (TextVAlignment v : {TextVAlignment::TOP, TextVAlignment::CENTER, TextVAlignment::BOTTOM}) {
        scene->removeAllChildren();
        place(Label::createWithSystemFont("H", "Arial", 20, Size(100, 100), TextHAlignment::LEFT, v));
        auto q = draw().allQuads();
        ASSERT_EQ(q.size(), 1u);
        tops[i++] = q[0].tl.y;
    }
    EXPECT_GT(tops[0], 85);
    EXPECT_LT(tops[2], 30);
    // Centring splits the free height evenly, so the middle position is the mean of the other two,
    // whatever the font's own metrics are.
    EXPECT_NEAR(tops[1], (tops[0] + tops[2]) / 2, 1);
}

TEST_F(Labels, InvalidUtf8ShowsAsReplacementCharacters) {
    const std::string fffd = "\xEF\xBF\xBD";
    // Each byte that can't be part of a valid character becomes one U+FFFD: the two-byte cases
    // give two and the three-byte surrogate gives three, not one for the whole sequence.
    const std::pair<std::string, std::string> cases[] = {
        {"a\xFF"
         "b",
         "a" + fffd + "b"},
        {"\xE4\xBD", fffd + fffd},             // cut in the middle of a character
        {"\xC0\xAF", fffd + fffd},             // overlong slash
        {"\xED\xA0\x80", fffd + fffd + fffd},  // a lone surrogate
    };
    for (const auto& [bad, expected] : cases) {
        Label* a = Label::createWithSystemFont(bad, "Arial", 20);
        Label* b = Label::createWithSystemFont(expected, "Arial", 20);
        // Equal sizes stand for equal text here, since a different number of replacement
        // characters would change the width. On failure the printed number is the expected text's
        // length in bytes: 5, 6, 6 or 9.
        EXPECT_EQ(a->getContentSize(), b->getContentSize()) << expected.size();
    }
}

TEST_F(Labels, GlyphsOfAllLabelsShareOnePage) {
    for (float size : {12.f, 20.f, 31.f}) {
        Label* l = place(Label::createWithSystemFont("Score 1234", "Arial", size));
        // Places the labels at 36, 60 and 93 points so that they don't lie on top of each other.
        l->setPositionY(size * 3);
    }
    draw();
    // Quads can share a draw call only when they use one texture, so a single call shows that
    // glyphs of three sizes were packed on the same page. Nine visible characters in three labels
    // make 27 quads; the spaces add none.
    EXPECT_EQ(renderer->lastFrame().drawCalls, 1u);
    ASSERT_EQ(renderer->batches.size(), 1u);
    EXPECT_EQ(renderer->batches[0].quads.size(), 27u);
}

TEST_F(Labels, AFullGlyphPageIsFollowedByANewOne) {
    // At 250 points (500 pixels) a 1024-pixel page holds a few glyphs only.
    place(Label::createWithSystemFont("ABCDEFGHIJKLMNOP", "Arial", 250));
    auto& r = draw();
    std::vector<Texture2D*> pages;
    size_t quads = 0;
    for (const auto& b : r.batches) {
        // Collects distinct textures, not batches, because a page may come up in more than one
        // batch.
        if (std::find(pages.begin(), pages.end(), b.texture) == pages.end()) pages.push_back(b.texture);
        quads += b.quads.size();
        for (const Quad& q : b.quads) {
            // V runs downwards in the texture: the top-left corner has the smallest v and the
            // bottom-left the largest. Together the two checks keep every quad inside its page.
            EXPECT_GE(std::min(q.bl.u, q.tl.v), 0);
            EXPECT_LE(std::max(q.tr.u, q.bl.v), 1);
        }
    }
    EXPECT_EQ(quads, 16u);
    EXPECT_GE(pages.size(), 2u);
    // Glyphs already on a page keep their place when later ones go elsewhere.
    Label* small = place(Label::createWithSystemFont("A", "Arial", 250));
    small->setPositionY(400);
    auto q = draw().allQuads();
    ASSERT_EQ(q.size(), 17u);
    // Index 16 is the new label's only quad, drawn after the 16 of the first label. Its "A" must
    // have the same texture coordinates as the first "A", so opening further pages did not move
    // it.
    EXPECT_FLOAT_EQ(q[16].bl.u, q[0].bl.u);
    EXPECT_FLOAT_EQ(q[16].tl.v, q[0].tl.v);
}

TEST_F(Labels, AMissingOrBrokenFontIsReportedOnceAndDrawsNothing) {
    const std::pair<const char*, std::string> cases[] = {
        {"missing", ""},
        {"garbage", std::string(4000, 'x')},
        {"truncated", font.substr(0, 2000)},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        // The caches keep a font, or the fact that it failed, between labels. Without the purge a
        // later case would not read its own file, nor report its own error.
        Label::purgeCaches();
        std::filesystem::remove(root + "/font/system.ttf");
        std::filesystem::remove(root + "/font/fallback.ttf");
        if (!bytes.empty()) writeFile("font/system.ttf", bytes);
        scene->removeAllChildren();
        clearLog();
        Label* a = place(Label::createWithSystemFont("Hello", "Arial", 20));
        Label* b = place(Label::createWithSystemFont("Two\nlines", "Arial", 10));
        ASSERT_TRUE(a && b);
        // With no usable font a line still counts as tall as the font size: one line of 20 and two
        // lines of 10 both give 20. The width is zero because no glyph has an advance.
        EXPECT_EQ(a->getContentSize(), Size(0, 20));
        EXPECT_EQ(b->getContentSize(), Size(0, 20));
        EXPECT_TRUE(draw().allQuads().empty());
        // Two labels asked for the font but only one error is logged, so a failed load is
        // remembered until the caches are purged.
        EXPECT_EQ(errors.size(), 1u);
        EXPECT_EQ(errorsContaining("font/system.ttf"), 1u);
    }
    // A broken fallback is reported and left out; the system font still draws.
    Label::purgeCaches();
    writeFile("font/system.ttf", font);
    writeFile("font/fallback.ttf", "junk");
    scene->removeAllChildren();
    clearLog();
    place(Label::createWithSystemFont("你好", "Arial", 20));
    place(Label::createWithSystemFont("你", "Arial", 20));
    // Two characters and one more give three quads, all from the system font; the second label
    // must not report the fallback again.
    EXPECT_EQ(draw().allQuads().size(), 3u);
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(errorsContaining("font/fallback.ttf"), 1u);
}

// ---- bitmap fonts ----

const char* kFnt =
    "info face=\"T\" size=16 bold=0 italic=0 charset=\"\" unicode=1 padding=0,0,0,0 spacing=1,1\n"
    "common lineHeight=16 base=12 scaleW=64 scaleH=32 pages=1 packed=0\n"
    "page id=0 file=\"t.png\"\n"
    "chars count=2\n"
    "char id=65 x=0 y=0 width=10 height=12 xoffset=1 yoffset=2 xadvance=12 page=0 chnl=15\n"
    "char id=66 x=10 y=0 width=8 height=12 xoffset=0 yoffset=2 xadvance=10 page=0 chnl=15\n"
    "kernings count=1\n"
    "kerning first=65 second=66 amount=-2\n";

TEST_F(Labels, BitmapFontGlyphsFollowTheFntInPoints) {
    writePng("fonts/t.png", 64, 32);
    writeFile("fonts/t.fnt", kFnt);
    Label* l = place(Label::createWithBMFont("fonts/t.fnt", "AB"));
    ASSERT_NE(l, nullptr);
    EXPECT_STREQ(l->getClassName(), "LabelBMFont");
    EXPECT_EQ(l->getContentSize(), Size(10, 8));  // (12 - 2 + 10) x 16 pixels at content scale 2
    auto q = draw().allQuads();
    ASSERT_EQ(q.size(), 2u);
    // In pixels, "A" starts at its xoffset 1 and is 10 wide, so x runs from 1 to 11. Its top lies
    // 2 below the 16-pixel line top, at 14, and its bottom at 14 - 12 = 2. Halved, that is 0.5 to
    // 5.5 and 1 to 7.
    EXPECT_TRUE(cornerNear(q[0].bl, 0.5f, 1));
    EXPECT_TRUE(cornerNear(q[0].tr, 5.5f, 7));
    EXPECT_TRUE(cornerNear(q[1].bl, 5, 1));  // kerned 2 pixels left
    EXPECT_TRUE(cornerNear(q[1].tr, 9, 7));
    EXPECT_FLOAT_EQ(q[1].bl.u, 10.f / 64);
    EXPECT_FLOAT_EQ(q[1].tr.u, 18.f / 64);
    EXPECT_FLOAT_EQ(q[1].tr.v, 0);
    EXPECT_FLOAT_EQ(q[1].bl.v, 12.f / 32);
    l->setString("AB\nAC");  // C is not in the font: no quad, no width
    // The second line is only as wide as "A", 6 points, so the first line's 10 still decides the
    // width; two lines of 8 give 16.
    EXPECT_EQ(l->getContentSize(), Size(10, 16));
    EXPECT_EQ(draw().allQuads().size(), 3u);
    EXPECT_TRUE(errors.empty());
}

TEST_F(Labels, BrokenFntFilesAreReportedOnceWithFileAndLine) {
    const std::string good = kFnt;
    // Changes the first occurrence only. The searched text must occur in kFnt: otherwise find
    // returns npos and std::string::replace throws.
    auto replace = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    // The page flag says whether the picture t.png exists for the case, and expect is a part of
    // the one error message that must appear.
    struct Case {
        const char* what;
        std::string text;
        bool page;
        const char* expect;
    } cases[] = {
        {"garbage", std::string("\x07\x00\x13 zz", 6), true, "t.fnt: not a text file"},
        {"binary format", "BMF\x03 rest", true, "binary"},
        {"truncated", good.substr(0, good.find("height=12 xoffset=0")), true, "t.fnt:6: missing height"},
        {"cut in a quote", good.substr(0, good.find("t.png") + 2), true, "t.fnt:3: unterminated"},
        {"unknown record", replace("chars count=2", "glyphs count=2"), true, "t.fnt:4: unknown record"},
        {"out of range", replace("lineHeight=16", "lineHeight=0"), true, "t.fnt:2: lineHeight=0 out of range"},
        {"not a number", replace("x=10 ", "x=ten "), true, "t.fnt:6: x=\"ten\""},
        {"no common", replace("common lineHeight=16 base=12 scaleW=64 scaleH=32 pages=1 packed=0\n", ""), true,
         "no common record"},
        {"page escapes", replace("\"t.png\"", "\"../t.png\""), true, "t.fnt:3: page file"},
        {"char on a missing page", replace("xadvance=10 page=0", "xadvance=10 page=1"), true, "t.fnt:6: char 66 names page 1"},
        {"char outside its page", replace("x=10 y=0 width=8", "x=60 y=0 width=8"), true, "t.fnt:6: char 66"},
        {"page picture missing", good, false, "page 0 picture \"fonts/t.png\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Label::purgeCaches();
        // The picture must leave the texture cache as well as the disk, or the last case would
        // still find the one loaded by an earlier case.
        TextureCache::getInstance().removeAllTextures();
        std::filesystem::remove(root + "/fonts/t.png");
        if (c.page) writePng("fonts/t.png", 64, 32);
        writeFile("fonts/t.fnt", c.text);
        scene->removeAllChildren();
        clearLog();
        Label* a = place(Label::createWithBMFont("fonts/t.fnt", "AB"));
        Label* b = place(Label::createWithBMFont("fonts/t.fnt", "BA"));
        ASSERT_TRUE(a && b);  // the game goes on with labels that draw nothing
        // A third request for the same broken file: it must fail again, yet the counts below still
        // allow one message in total.
        EXPECT_FALSE(a->setBMFontFilePath("fonts/t.fnt"));
        EXPECT_EQ(a->getContentSize().width, 0);
        EXPECT_TRUE(draw().allQuads().empty());
        EXPECT_EQ(errorsContaining(c.expect), 1u) << (errors.empty() ? "(no error)" : errors.back());
        EXPECT_EQ(errorsContaining("t.fnt"), 1u);
    }
}

// ---- character maps ----

TEST_F(Labels, CharacterMapsCutTheStripIntoItems) {
    // Items are given in points, 4 x 5, and cover 8 x 10 pixels at content scale 2. The item index
    // is the character minus '0', counted along the rows: '3' is index 3, column 1 of row 1.
    writePng("digits.png", 16, 20);  // 2 x 2 items of 8 x 10 pixels: "0123"
    Label* l = place(Label::createWithCharMap("digits.png", 4, 5, '0'));
    ASSERT_NE(l, nullptr);
    EXPECT_STREQ(l->getClassName(), "LabelAtlas");
    l->setString("13");
    EXPECT_EQ(l->getContentSize(), Size(8, 5));
    auto q = draw().allQuads();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_TRUE(cornerNear(q[0].bl, 0, 0));
    EXPECT_TRUE(cornerNear(q[0].tr, 4, 5));
    EXPECT_FLOAT_EQ(q[0].bl.u, 0.5f);  // '1': second column, first row
    EXPECT_FLOAT_EQ(q[0].tl.v, 0);
    EXPECT_FLOAT_EQ(q[1].bl.u, 0.5f);  // '3': second column, second row
    EXPECT_FLOAT_EQ(q[1].tl.v, 0.5f);
    EXPECT_FLOAT_EQ(q[1].bl.v, 1);
    EXPECT_TRUE(cornerNear(q[1].bl, 4, 0));
    // A character outside the strip keeps its place but draws nothing.
    l->setString("1/9");
    // '/' comes just before '0' and '9' is past the four items, so only '1' has a picture, but all
    // three advance by 4 points.
    EXPECT_EQ(l->getContentSize(), Size(12, 5));
    EXPECT_EQ(draw().allQuads().size(), 1u);

    clearLog();
    // An item width of zero can't divide the strip; the label is still returned, and the fault is
    // logged once.
    Label* zero = Label::createWithCharMap("digits.png", 0, 5, '0');
    ASSERT_NE(zero, nullptr);
    zero->setString("12");
    EXPECT_EQ(errorsContaining("digits.png"), 1u);
    Label* missing = Label::createWithCharMap("none.png", 4, 5, '0');
    missing->setString("12");
    // Setting the string again must not report the missing picture a second time.
    missing->setString("21");
    EXPECT_EQ(errorsContaining("none.png"), 1u);
}

}  // namespace
