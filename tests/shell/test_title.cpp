/*
 * Runs the application on the headless platform and checks the title screen from launch to exit:
 * texts, music, search paths, host messages, the lives alarm and the step to the map. SetUp()
 * starts the platform, and launch() then plays the device's part by choosing a language, finishing
 * the launch and running one frame. Settings that launch must notice, such as removed ads or music
 * off, are therefore stored between the two. The transport records outgoing host messages in sent
 * as raw JSON.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DialogStyle.h"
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
#include "scene/Label.h"

namespace {

using engine::Director;

class TitleTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::HeadlessOptions o;
        o.contentRoots = {SPROUTLE_CONTENT_DIR};
        engine::HeadlessPlatform::getInstance().start(o);
        setHostTransport([this](const std::string& json) { sent.push_back(json); });
        // The list is held by the shared GameData and owns its entries through plain pointers, so
        // they are deleted before the list is cleared. Leftover entries would hide whether a
        // launch really reads the catalogue.
        auto& list = GameData::getInstance()->stageList;  // each test reads the catalogue afresh
        for (auto* r : list) delete r;
        list.clear();
        resetLocalizedTexts();
        // Comes last: launch() needs the application instance to exist, and the platform has to be
        // running by then.
        sproutle_native_init(nullptr);
    }
    void TearDown() override {
        // The transport captures this fixture, so it is cleared before the shutdown and cannot
        // reach a finished test.
        setHostTransport(nullptr);
        engine::HeadlessPlatform::getInstance().shutdown();
    }
    // Returns void because the ASSERT macros need it. The frame has to run before the running
    // scene is asked for, and the title is expected as that scene's first child.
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
    // One entry more than the 540 levels that getLevelCount() reports.
    EXPECT_EQ(GameData::getInstance()->stageList.size(), 541u);
    EXPECT_TRUE(GameData::getInstance()->catalogueError.empty()) << GameData::getInstance()->catalogueError;
    EXPECT_FALSE(sentMessage("removeAd"));
    // Reads the catalogue again on top of a filled list; the size must stay at 541.
    MainScene::initLevels();
    EXPECT_EQ(GameData::getInstance()->stageList.size(), 541u) << "a second read must not append";
}

TEST_F(TitleTest, SearchPathsFollowTheDeviceLanguage) {
    launch(engine::LanguageType::CHINESE);
    // The device language is searched before English, which remains as the fallback. An English
    // device gets the English folder once.
    EXPECT_EQ(engine::FileUtils::getInstance().getSearchPaths(),
              (std::vector<std::string>{"./", "share/Localized_zh", "share/Localized_en"}));
    EXPECT_EQ(title->lbStart->getString(), localizedText("START"));
    // Restarts the platform inside one test, so that the second launch does not inherit the first
    // one's search paths. The framework still calls TearDown() once more at the end.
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
    // Coming back to the foreground normally resumes music, so the round trip shows that the
    // setting still holds afterwards.
    engine::Application::getInstance()->applicationDidEnterBackground();
    engine::Application::getInstance()->applicationWillEnterForeground();
    EXPECT_FALSE(audio.isBackgroundMusicPlaying());
}

TEST_F(TitleTest, BackgroundAsksForTheFullLivesAlarmOnlyWhenShortAndAllowed) {
    launch();
    struct Case {
        int lives, max;
        bool notify;
        std::string expect;
    };
    // The delay is the number of missing lives times 1500 seconds: (5 - 2) * 1500 = 4500 and (8 -
    // 3) * 1500 = 7500. With full lives or notifications off nothing is sent.
    const Case cases[] = {
        {2, 5, true, R"({"calling_method_name":"startAlarm","calling_method_params":{"delaySeconds":"4500"}})"},
        {3, 8, true, R"({"calling_method_name":"startAlarm","calling_method_params":{"delaySeconds":"7500"}})"},
        {5, 5, true, ""},
        {2, 5, false, ""},
    };
    auto* app = engine::Application::getInstance();
    for (const auto& c : cases) {
        GameData::getInstance()->setMaxLifeCount(c.max);
        // Writes the stored count directly, after the maximum, so the case starts from exactly
        // these numbers.
        engine::Store::get().setInt("life", c.lives);
        GameData::getInstance()->setNotify(c.notify);
        sent.clear();
        app->applicationDidEnterBackground();
        if (c.expect.empty()) {
            EXPECT_TRUE(sent.empty()) << c.lives << "/" << c.max;
        } else {
            // Old alarms are cancelled before the new one is set, so the order of the two messages
            // matters.
            ASSERT_EQ(sent.size(), 2u);
            EXPECT_EQ(sent[0], R"({"calling_method_name":"canncelAllAlarm"})");
            EXPECT_EQ(sent[1], c.expect);
        }
        sent.clear();
        // Returning to the game cancels the alarms in every case, even where none was asked for.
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
    // Calls the menu handler with the start item directly, without a touch; the scene change shows
    // after the next frame.
    title->onMenuClicked(title->menu->getChildByTag(0));
    engine::HeadlessPlatform::getInstance().frame();
    auto* scene = Director::getInstance().getRunningScene();
    ASSERT_FALSE(scene->getChildren().empty());
    EXPECT_STREQ(scene->getChildren()[0]->getClassName(), "LevelLayer");

    TearDown();
    SetUp();
    launch();
    // Set after the launch, because launching reads the catalogue and must find it in order. The
    // handler then has to stay on the title and put the message on the start label.
    GameData::getInstance()->catalogueError = "share/stage.xml: file not found";
    title->onMenuClicked(title->menu->getChildByTag(0));
    engine::HeadlessPlatform::getInstance().frame();
    EXPECT_EQ(Director::getInstance().getRunningScene()->getChildren()[0], title);
    EXPECT_EQ(title->lbStart->getString(), localizedText("levels_not_loaded"));
}

TEST_F(TitleTest, AFolderThatCannotBeWrittenIsSaidOnceAndMarkedOnEveryScreen) {
    char pattern[] = "/tmp/sproutle-title-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    // A plain file where a folder is needed makes open() fail whatever rights the user running the
    // tests has.
    const std::string blocker = std::string(pattern) + "/data";
    { std::ofstream(blocker) << "a file where the data folder should be"; }
    std::vector<std::string> toasts;
    setToastObserver([&](const std::string& text, float) { toasts.push_back(text); });
    // The failed open comes before the launch, which has to pick up the outcome from lastOpen()
    // and show it as one toast and one overlay mark.
    EXPECT_FALSE(engine::Store::open(blocker));
    EXPECT_EQ(engine::Store::lastOpen().state, engine::Store::OpenState::NotSaving);
    launch();
    engine::HeadlessPlatform::getInstance().frame();
    EXPECT_EQ(toasts, std::vector<std::string>{localizedText("progress_not_saving")});
    auto* mark = dynamic_cast<engine::Label*>(Director::getInstance().getOverlay());
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->getString(), localizedText("progress_not_saving_mark"));
    // Later failed writes are not told again: the player already knows nothing is kept.
    GameData::getInstance()->addCoinsCount(5);
    for (int i = 0; i < 3; ++i) engine::HeadlessPlatform::getInstance().frame();
    EXPECT_EQ(toasts.size(), 1u);
    EXPECT_EQ(GameData::getInstance()->getCoinsCount(), 55) << "the run plays on with its values";
    // The observer refers to the local toasts vector, so it must be removed before the test
    // returns. The failure listener is cleared for the tests that follow.
    setToastObserver(nullptr);
    engine::Store::setWriteFailureListener(nullptr);
    std::filesystem::remove_all(pattern);
}

}  // namespace
