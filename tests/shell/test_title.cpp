#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameData.h"
#include "GameHelpers.h"
#include "HostBridge.h"
#include "MainScene.h"
#include "NativeEntry.h"
#include "app/Application.h"
#include "app/Director.h"
#include "io/FileUtils.h"
#include "io/Store.h"
#include "platform/headless/Headless.h"

namespace {

using engine::Director;

class TitleTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::HeadlessOptions o;
        o.contentRoots = {SPROUTLE_CONTENT_DIR};
        engine::HeadlessPlatform::getInstance().start(o);
        setHostTransport([this](const std::string& json) { sent.push_back(json); });
        auto& list = GameData::getInstance()->stageList;  // each test reads the catalogue afresh
        for (auto* r : list) delete r;
        list.clear();
        resetLocalizedTexts();
        sproutle_native_init(nullptr);
    }
    void TearDown() override {
        setHostTransport(nullptr);
        engine::HeadlessPlatform::getInstance().shutdown();
    }
    void launch(engine::LanguageType lang = engine::LanguageType::ENGLISH) {
        auto* app = engine::Application::getInstance();
        ASSERT_NE(app, nullptr);
        app->setCurrentLanguage(lang, lang == engine::LanguageType::CHINESE ? "zh" : "en");
        ASSERT_TRUE(app->applicationDidFinishLaunching());
        engine::HeadlessPlatform::getInstance().frame();
        title = dynamic_cast<MainScene*>(Director::getInstance().getRunningScene()->getChildren().at(0));
        ASSERT_NE(title, nullptr);
    }
    bool sentMessage(const std::string& fragment) const {
        for (auto& s : sent)
            if (s.find(fragment) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> sent;
    MainScene* title = nullptr;
};

TEST_F(TitleTest, LaunchShowsTheTitleWithMusicTextsAndTheWholeCatalogue) {
    launch();
    ASSERT_TRUE(title->lbStart);
    EXPECT_EQ(title->lbStart->getString(), localizedText("START"));
    EXPECT_NE(title->lbStart->getString(), "START") << "the English text, not the key";
    ASSERT_TRUE(title->menuBottom);
    EXPECT_FALSE(title->menuBottom->getChildByTag(1)->isVisible());
    EXPECT_TRUE(title->menuBottom->getChildByTag(2)->isVisible());
    EXPECT_FALSE(title->menuBottom->getChildByTag(3)->isVisible());
    auto& audio = engine::HeadlessPlatform::getInstance().audio();
    EXPECT_EQ(audio.currentMusic(), "sounds/bg1.mp3");
    EXPECT_EQ(GameData::getInstance()->stageList.size(), 541u);
    EXPECT_TRUE(GameData::getInstance()->catalogueError.empty()) << GameData::getInstance()->catalogueError;
    EXPECT_FALSE(sentMessage("removeAd"));
    MainScene::initLevels();
    EXPECT_EQ(GameData::getInstance()->stageList.size(), 541u) << "a second read must not append";
}

TEST_F(TitleTest, SearchPathsFollowTheDeviceLanguage) {
    launch(engine::LanguageType::CHINESE);
    EXPECT_EQ(engine::FileUtils::getInstance().getSearchPaths(),
              (std::vector<std::string>{"./", "share/Localized_zh", "share/Localized_en"}));
    EXPECT_EQ(title->lbStart->getString(), localizedText("START"));
    TearDown();
    SetUp();
    launch();
    EXPECT_EQ(engine::FileUtils::getInstance().getSearchPaths(), (std::vector<std::string>{"./", "share/Localized_en"}));
}

TEST_F(TitleTest, AdsRemovedMovesTheBottomRowAndTellsTheHost) {
    GameData::getInstance()->setAdRemoved(true);
    launch();
    EXPECT_EQ(title->menuBottom->getPositionY(), -32);
    EXPECT_TRUE(sentMessage(R"({"calling_method_name":"removeAd"})"));
}

TEST_F(TitleTest, MusicOffStaysOffThroughLaunchAndForeground) {
    GameData::getInstance()->setMusicOn(false);
    launch();
    auto& audio = engine::HeadlessPlatform::getInstance().audio();
    EXPECT_EQ(audio.currentMusic(), "");
    engine::Application::getInstance()->applicationDidEnterBackground();
    engine::Application::getInstance()->applicationWillEnterForeground();
    EXPECT_FALSE(audio.isBackgroundMusicPlaying());
}

TEST_F(TitleTest, BackgroundAsksForTheFullLivesAlarmOnlyWhenShortAndAllowed) {
    launch();
    struct Case { int lives, max; bool notify; std::string expect; };
    const Case cases[] = {
        {2, 5, true, R"({"calling_method_name":"startAlarm","calling_method_params":{"delaySeconds":"4500"}})"},
        {3, 8, true, R"({"calling_method_name":"startAlarm","calling_method_params":{"delaySeconds":"7500"}})"},
        {5, 5, true, ""},
        {2, 5, false, ""},
    };
    auto* app = engine::Application::getInstance();
    for (const auto& c : cases) {
        GameData::getInstance()->setMaxLifeCount(c.max);
        engine::Store::get().setInt("life", c.lives);
        GameData::getInstance()->setNotify(c.notify);
        sent.clear();
        app->applicationDidEnterBackground();
        if (c.expect.empty()) {
            EXPECT_TRUE(sent.empty()) << c.lives << "/" << c.max;
        } else {
            ASSERT_EQ(sent.size(), 2u);
            EXPECT_EQ(sent[0], R"({"calling_method_name":"canncelAllAlarm"})");
            EXPECT_EQ(sent[1], c.expect);
        }
        sent.clear();
        app->applicationWillEnterForeground();
        EXPECT_EQ(sent, std::vector<std::string>{R"({"calling_method_name":"canncelAllAlarm"})"});
    }
}

TEST_F(TitleTest, BackOnTheTitleEndsTheGame) {
    launch();
    engine::EventDispatcher::getInstance().dispatchKey(engine::KeyCode::BACK, true);
    EXPECT_FALSE(Director::getInstance().isEnded()) << "the release ends it, not the press";
    engine::EventDispatcher::getInstance().dispatchKey(engine::KeyCode::BACK, false);
    EXPECT_TRUE(Director::getInstance().isEnded());
}

TEST_F(TitleTest, StartOpensTheMapAndSaysSoWhenNoLevelsLoaded) {
    launch();
    title->onMenuClicked(title->menu->getChildByTag(0));
    engine::HeadlessPlatform::getInstance().frame();
    auto* scene = Director::getInstance().getRunningScene();
    ASSERT_FALSE(scene->getChildren().empty());
    EXPECT_STREQ(scene->getChildren()[0]->getClassName(), "LevelLayer");

    TearDown();
    SetUp();
    launch();
    GameData::getInstance()->catalogueError = "share/stage.xml: file not found";
    title->onMenuClicked(title->menu->getChildByTag(0));
    engine::HeadlessPlatform::getInstance().frame();
    EXPECT_EQ(Director::getInstance().getRunningScene()->getChildren()[0], title);
    EXPECT_EQ(title->lbStart->getString(), localizedText("levels_not_loaded"));
}

}  // namespace
