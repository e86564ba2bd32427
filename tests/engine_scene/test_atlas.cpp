// Plist atlases: frames read, trimmed frames placed, and every fault refused with its name.
#include <filesystem>

#include "SceneFixture.h"
#include "scene/Sprite.h"
#include "scene/SpriteFrame.h"

using namespace engine;
using scenetest::cornerNear;

namespace {

// Builds small plists from text. Rects and extra keys go in as given, so a test can write
// malformed ones.
class Atlas : public scenetest::SceneTest {
protected:
    static std::string plist(const std::string& frames, const std::string& texture = "t.png",
                             const std::string& size = "{32,16}") {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>frames</key><dict>" + frames +
               "</dict><key>metadata</key><dict><key>textureFileName</key><string>" + texture +
               "</string><key>size</key><string>" + size + "</string></dict></dict></plist>\n";
    }
    static std::string frame(const std::string& name, const std::string& rect, const std::string& extra = "") {
        return "<key>" + name + "</key><dict><key>frame</key><string>" + rect + "</string>" + extra + "</dict>";
    }
};

TEST_F(Atlas, FramesAreReadNextToTheirPlist) {
    writePng("ui/t.png", 32, 16);
    // The plist names "t.png" without its folder, and the picture is at "ui/t.png", so loading
    // works only if the name is resolved beside the plist. The second rect has spaces inside its
    // braces, which the reader must accept.
    writeFile("ui/a.plist", plist(frame("one", "{{0,0},{16,16}}") + frame("two", "{ {16, 4}, {16, 12} }")));
    SpriteFrameCache& c = SpriteFrameCache::getInstance();
    ASSERT_TRUE(c.addSpriteFramesWithFile("ui/a.plist"));
    EXPECT_TRUE(c.isSpriteFramesWithFileLoaded("ui/a.plist"));
    EXPECT_EQ(c.frameCount(), 2u);
    SpriteFrame* two = c.getSpriteFrameByName("two");
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->getRectInPixels().origin, Vec2(16, 4));
    // The frame is 16 x 12 pixels, halved to 8 x 6 points.
    EXPECT_EQ(two->getRect().size, Size(8, 6));  // points at content scale 2
    EXPECT_EQ(two->getTexture()->getName(), "ui/t.png");
    // Compares pointers: both frames must share one texture object.
    EXPECT_EQ(c.getSpriteFrameByName("one")->getTexture(), two->getTexture());
    EXPECT_TRUE(errors.empty());
}

TEST_F(Atlas, TrimmedFramesKeepTheirSourceSizeAndSitAtTheirOffset) {
    writePng("t.png", 32, 16);
    // 8 x 8 pixels of a 16 x 16 picture, moved 2 right and 2 up from the centre.
    writeFile("a.plist", plist(frame("trim", "{{0,0},{8,8}}",
                                     "<key>offset</key><string>{2,2}</string><key>sourceSize</key><string>{16,16}</string>")));
    ASSERT_TRUE(SpriteFrameCache::getInstance().addSpriteFramesWithFile("a.plist"));
    Sprite* s = Sprite::createWithSpriteFrameName("trim");
    s->setAnchorPoint(Vec2::ZERO);
    scene->addChild(s);
    // The size comes from the 16 x 16 source, 8 points a side, not from the 4 points left after
    // trimming.
    EXPECT_EQ(s->getContentSize(), Size(8, 8));
    auto q = draw().allQuads();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_TRUE(cornerNear(q[0].bl, 3, 3));  // ((16 - 8) / 2 + 2) / 2
    // The 8 trimmed pixels are 4 points, so the far corner is at 3 + 4 = 7.
    EXPECT_TRUE(cornerNear(q[0].tr, 7, 7));
}

// Each case breaks one thing and the atlas must be refused whole. In "frame outside" the valid
// frame "ok" comes first, yet the count must stay 0 once "wide" ends at 30 + 8 = 38 in a texture
// 32 wide. "truncated" cuts a good plist in half, and "missing texture" is that same good plist
// with no picture written.
TEST_F(Atlas, FaultsNameTheFileAndFrameAndAddNothing) {
    const std::string good = plist(frame("ok", "{{0,0},{8,8}}"));
    struct Case {
        const char* what;
        std::string text;
        bool withTexture;
        std::string expect;  // in the one error line
    } cases[] = {
        {"truncated", good.substr(0, good.size() / 2), true, "bad.plist"},
        {"garbage", "\x01\x02 this is no plist", true, "bad.plist"},
        {"not a dict", "<plist version=\"1.0\"><array/></plist>", true, "not a dict"},
        {"no frames", "<plist version=\"1.0\"><dict><key>metadata</key><dict/></dict></plist>", true, "\"frames\""},
        {"missing texture", good, false, "texture \"t.png\" missing"},
        {"frame outside", plist(frame("ok", "{{0,0},{8,8}}") + frame("wide", "{{30,0},{8,8}}")), true,
         "frame \"wide\": {{30,0},{8,8}} lies outside the texture (32 x 16)"},
        {"negative origin", plist(frame("neg", "{{-1,0},{8,8}}")), true, "frame \"neg\""},
        {"rotated", plist(frame("rot", "{{0,0},{8,8}}", "<key>rotated</key><true/>")), true, "frame \"rot\": rotated"},
        {"bad rect", plist(frame("r", "{{0,0},{8}}")), true, "frame \"r\": \"frame\" is not"},
        {"nan rect", plist(frame("n", "{{0,0},{nan,8}}")), true, "frame \"n\""},
        {"escaping texture", plist(frame("ok", "{{0,0},{8,8}}"), "../secret.png"), true, "not a name inside the content"},
        {"source smaller", plist(frame("s", "{{0,0},{8,8}}", "<key>sourceSize</key><string>{4,4}</string>")), true,
         "frame \"s\": \"sourceSize\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Frames, textures and the picture file are cleared for each case. Otherwise a t.png from
        // an earlier case, on disk or in the cache, could satisfy "missing texture".
        SpriteFrameCache::getInstance().removeAll();
        TextureCache::getInstance().removeAllTextures();
        std::filesystem::remove(root + "/t.png");
        if (c.withTexture) writePng("t.png", 32, 16);
        writeFile("bad.plist", c.text);
        // Cleared just before the load, so the log holds nothing but this load's complaints.
        clearLog();
        EXPECT_FALSE(SpriteFrameCache::getInstance().addSpriteFramesWithFile("bad.plist"));
        EXPECT_EQ(SpriteFrameCache::getInstance().frameCount(), 0u);
        EXPECT_FALSE(SpriteFrameCache::getInstance().isSpriteFramesWithFileLoaded("bad.plist"));
        // One fault gives one line. This is an ASSERT because the checks below read errors[0].
        ASSERT_EQ(errors.size(), 1u) << (errors.empty() ? "" : errors[0]);
        EXPECT_NE(errors[0].find("bad.plist"), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(c.expect), std::string::npos) << errors[0];
    }
}

TEST_F(Atlas, AMissingFrameIsReportedOnceUnlessItNamesAFile) {
    // The picture exists as a file but is in no atlas, so looking it up as a frame gives null
    // without a warning.
    writePng("pic.png", 2, 2);
    SpriteFrameCache& c = SpriteFrameCache::getInstance();
    // Six lookups of "ghost", through the cache and through Sprite, must leave a single log line,
    // so a name missing in each frame does not flood the log.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(c.getSpriteFrameByName("ghost"), nullptr);
        EXPECT_EQ(c.getSpriteFrameByName("pic.png"), nullptr);  // callers then load the picture
        EXPECT_EQ(Sprite::createWithSpriteFrameName("ghost"), nullptr);
    }
    EXPECT_EQ(errorsContaining("ghost"), 1u);
    EXPECT_EQ(errorsContaining("pic.png"), 0u);
}

}  // namespace
