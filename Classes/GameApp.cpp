/*
 * Starts the game and handles its moves to and from the background. Launch sets up analytics, then
 * the view and the file search paths, and only then builds the first scene, which depends on them.
 * Going to the background stops animation, music and the analytics session, may set a reminder and
 * saves progress; coming back undoes the first three and cancels the reminder.
 */
#include "GameApp.h"

#include <string>

#include "Analytics.h"
#include "GameData.h"
#include "HostBridge.h"
#include "MainScene.h"
#include "SaveNotice.h"
#include "Settings.h"
#include "app/Audio.h"
#include "app/Director.h"
#include "app/View.h"
#include "io/FileUtils.h"
#include "io/Store.h"

void GameApp::loadAnalyticsPlugin() {
    engine::Plugin* p = engine::PluginManager::getInstance().loadPlugin("AnalyticsUmeng");
    // The cast leaves null when the plugin is absent or of another type, which is why g_pAnalytics
    // is tested before each use here.
    g_pAnalytics = dynamic_cast<engine::AnalyticsPlugin*>(p);
    s_strAppKey = "";
}

bool GameApp::applicationDidFinishLaunching() {
    installSaveNotice();
    loadAnalyticsPlugin();
    if (g_pAnalytics) {
        g_pAnalytics->setDebugMode(false);
        g_pAnalytics->startSession(s_strAppKey);
        g_pAnalytics->setCaptureExceptionEnabled(true);
        g_pAnalytics->setSessionContinueMillis(10000);
        g_pAnalytics->callFuncWithParam("updateOnlineConfig");
    }

    TDCCTalkingDataGA::onStart(Settings::get().talkingDataAppId.c_str(), "App Store");
    TDCCTalkingDataGA::setVerboseLogDisabled();
    const char* deviceId = TDCCTalkingDataGA::getDeviceId();
    TDCCAccount* account = TDCCAccount::setAccount(deviceId);
    account->setAccountType(0);
    account->setLevel(GameData::getInstance()->getMaxLevel());
    account->setGameServer(getCurrentLanguageCode().c_str());

    engine::View::getInstance().setDesignResolutionSize(320, 480, engine::ResolutionPolicy::FIXED_WIDTH);
    // The screens are laid out for 480 to 700 points of height (phones from 3:2 to 19.5:9): a
    // squarer or a longer window shows them letterboxed rather than cut or stretched apart.
    engine::View::getInstance().setVisibleHeightRange(kMinVisibleHeight, kMaxVisibleHeight);

    std::vector<std::string> paths{"./"};
    // With Chinese the list is "./", "share/Localized_zh", "share/Localized_en"; for other
    // languages the middle entry is left out. English is added last in both cases.
    if (getCurrentLanguage() == engine::LanguageType::CHINESE) paths.push_back("share/Localized_zh");
    paths.push_back("share/Localized_en");
    auto& files = engine::FileUtils::getInstance();
    files.setSearchPaths(paths);
    files.loadFilenameLookupDictionaryFromFile("fileLookup.plist");

    auto& director = engine::Director::getInstance();
    director.setContentScaleFactor(2);
    director.setAnimationInterval(1.0 / 60);
    director.runWithScene(MainScene::scene());
    announceStoreState();
    // A calm moment: whatever the journal holds goes into the main file.
    engine::Store::get().checkpoint();
    return true;
}

void GameApp::applicationDidEnterBackground() {
    engine::Director::getInstance().stopAnimation();
    engine::AudioEngine::get().pauseBackgroundMusic();
    if (g_pAnalytics) g_pAnalytics->stopSession();
    GameData* data = GameData::getInstance();
    int lives = data->getLifeCount();
    int max = data->getMaxLifeCount();
    // With full lives there is nothing to wait for. Otherwise each missing life adds 1500 seconds:
    // 2 of 5 lives give (5 - 2) * 1500 = 4500. Earlier alarms are cancelled first, so repeated
    // trips to the background do not pile them up.
    if (lives < max && data->isNotify()) {
        sendHostMessage("canncelAllAlarm");
        sendHostMessage("startAlarm", HostParams{{"delaySeconds", std::to_string((max - lives) * 1500)}});
    }
    // The app may be killed from the background: the main file alone must hold the progress.
    engine::Store::get().checkpoint();
}

void GameApp::applicationWillEnterForeground() {
    sendHostMessage("canncelAllAlarm");
    if (g_pAnalytics) g_pAnalytics->startSession(s_strAppKey);
    engine::Director::getInstance().startAnimation();
    // Music was paused whatever the setting, so the setting decides here whether it comes back.
    if (GameData::getInstance()->isMusicOn()) engine::AudioEngine::get().resumeBackgroundMusic();
}
