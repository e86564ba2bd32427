// LeakSanitizer sometimes crashes stopping the GL driver's threads at exit (see test_screenshots).
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

// The end-of-level and bonus banners drawn by the GL renderer, in each language: the words are
// written on the picture's plate (not off it, not missing) and follow the player's language.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GameHelpers.h"
#include "GameSceneEffects.h"
#include "app/Application.h"
#include "app/Director.h"
#include "io/FileUtils.h"
#include "platform/headless/Headless.h"
#include "platform/sdl/SdlPlatform.h"
#include "scene/Scene.h"
#include "scene/SpriteFrame.h"

using namespace engine;

namespace {
// The frame's size in pixels. The test also uses it as the size in points, so distances on the
// plate can be compared with pixel positions directly.
constexpr int kW = 320, kH = 480;

// Its callbacks do nothing; it is there so that drawBanner has an application whose language it
// can set.
class LanguageApp : public Application {
public:
    bool applicationDidFinishLaunching() override { return true; }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
};

struct Frame {
    // Four bytes a pixel, top row first. at() turns the row round: in a frame 480 high, y = 0
    // reads row 479.
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    // (x, y) from the bottom left
    const uint8_t* at(int x, int y) const { return &px[(static_cast<size_t>(h - 1 - y) * w + x) * 4]; }
};

// The banner centred on an otherwise empty screen, with or without its words.
Frame drawBanner(const char* frame, const char* key, bool chinese, bool words) {
    // Stays null for English. It must live until the banner has been made and drawn, and it goes
    // at the end of the call, so the Chinese setting is not meant to outlast one banner.
    std::unique_ptr<LanguageApp> app;
    if (chinese) {
        app = std::make_unique<LanguageApp>();
        app->setCurrentLanguage(LanguageType::CHINESE, "zh");
    }
    // Reset once the language is set and before the text is asked for, then again after the
    // capture, so no text looked up in one language serves a banner in the other.
    resetLocalizedTexts();
    Scene* scene = Scene::create();
    Sprite* banner = makeBanner(frame, localizedText(key));
    // The words are children of the picture, so removing the children leaves the bare picture to
    // compare against.
    if (!words) banner->removeAllChildren();
    banner->setPosition(Vec2(kW / 2, kH / 2));
    scene->addChild(banner);
    Director::getInstance().runWithScene(scene);
    // The new scene is pending until this call; the capture has to come after it.
    Director::getInstance().applyPendingScene();
    Frame f;
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
    // function returns a Frame.
    EXPECT_TRUE(SdlPlatform::getInstance().capture(f.px, f.w, f.h));
    resetLocalizedTexts();
    return f;
}
}  // namespace

class BannerFrame : public ::testing::Test {
protected:
    void SetUp() override {
        HeadlessOptions o;
        o.contentRoots = {SPROUTLE_CONTENT_DIR};
        o.frameWidthPixels = kW;
        o.frameHeightPixels = kH;
        HeadlessPlatform::getInstance().start(o);
        std::string error;
        // Skipping here returns from SetUp and the test body is not run, but gtest still calls
        // TearDown, which shuts the platform down.
        if (!startOffscreenGL(kW, kH, error)) GTEST_SKIP() << "no offscreen GL context here: " << error;
        // The English pictures serve both languages, so only the words drawn on them can differ
        // between two frames.
        FileUtils::getInstance().setSearchPaths({"./", "share/Localized_en"});
        SpriteFrameCache::getInstance().addSpriteFramesWithFile("text.plist");
    }
    void TearDown() override { HeadlessPlatform::getInstance().shutdown(); }
};

TEST_F(BannerFrame, EachBannerCarriesItsWordsOnItsPlateInEachLanguage) {
    const std::pair<const char*, const char*> banners[] = {{"text/levelcomplete.png", "banner_win"},
                                                           {"text/levelfailed.png", "banner_fail"},
                                                           {"text/text_target_finish.png", "banner_bonus"},
                                                           {"text/text_no_swap.png", "banner_no_swap"}};
    for (const auto& [frame, key] : banners) {
        SCOPED_TRACE(frame);
        ASSERT_NE(SpriteFrameCache::getInstance().getSpriteFrameByName(frame), nullptr);
        const Size size = SpriteFrameCache::getInstance().getSpriteFrameByName(frame)->getOriginalSize();
        // The plate: 260 points across, its middle 41 points below the picture's top.
        const int plateX0 = kW / 2 - 130, plateX1 = kW / 2 + 130;
        // The banner is centred on the screen, so its top is half its height above the middle: for
        // a picture 200 high, 240 + 100 - 41 = 299, and the plate spans y 269 to 329.
        const int plateMid = static_cast<int>(kH / 2 + size.height / 2 - 41);
        const int plateY0 = plateMid - 30, plateY1 = plateMid + 30;
        std::map<bool, std::vector<int>> changed;  // per language: the pixels the words changed
        // One wordless frame serves as the base for both languages.
        const Frame bare = drawBanner(frame, key, false, false);
        for (bool chinese : {false, true}) {
            const Frame f = drawBanner(frame, key, chinese, true);
            ASSERT_EQ(f.w, kW);
            int onPlate = 0, offPlate = 0;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const uint8_t *a = f.at(x, y), *b = bare.at(x, y);
                    // The colour differences are summed and small ones ignored: 19 on each channel
                    // makes 57 and is passed over, 20 on each makes 60 and counts.
                    if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) < 60) continue;
                    // Pixels are visited in the same order for each language, so the two lists can
                    // be compared as they are.
                    changed[chinese].push_back(y * kW + x);
                    (x >= plateX0 && x < plateX1 && y >= plateY0 && y < plateY1 ? onPlate : offPlate)++;
                }
            // 400 is a small part of the plate's 260 * 60 = 15600 pixels, enough to tell words
            // from none, while a single changed pixel outside the plate fails the next check.
            EXPECT_GT(onPlate, 400) << (chinese ? "zh" : "en") << ": the words are missing";
            EXPECT_EQ(offPlate, 0) << (chinese ? "zh" : "en") << ": the words run off the plate";
        }
        EXPECT_NE(changed[false], changed[true]) << "both languages show the same words";
    }
}
