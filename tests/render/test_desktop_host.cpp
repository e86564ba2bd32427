// The desktop program's command line and the in-process host side it shares with other hosts.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Analytics.h"
#include "DesktopOptions.h"
#include "GameData.h"
#include "HostBridge.h"
#include "InProcessHost.h"
#include "JsonLinesAnalytics.h"
#include "Settings.h"
#include "ShareCallback.h"
#include "app/PluginManager.h"
#include "platform/headless/Headless.h"

namespace {

// Takes args by value, so putting a program name in front leaves the caller's list alone. The name
// fills argv[0], which on a real command line is the program and not an option.
bool parse(std::vector<const char*> args, DesktopOptions& out, std::string& error) {
    args.insert(args.begin(), "sproutle");
    return parseDesktopOptions(static_cast<int>(args.size()), args.data(), out, error);
}

TEST(DesktopOptions, GoodCommandLines) {
    DesktopOptions o;
    std::string error;
    ASSERT_TRUE(parse({"--content", "/c", "--data", "/d", "--level", "540", "--lang", "zh", "--offscreen", "--screenshot",
                       "/tmp/x.png", "--after", "1.5", "--fps"},
                      o, error))
        << error;
    EXPECT_EQ(o.contentDir, "/c");
    EXPECT_EQ(o.dataDir, "/d");
    // 540 is the highest level accepted; the bad command lines below show 541 refused.
    EXPECT_EQ(o.level, 540);
    EXPECT_EQ(o.lang, "zh");
    EXPECT_TRUE(o.offscreen);
    EXPECT_TRUE(o.fps);
    EXPECT_EQ(o.screenshot, "/tmp/x.png");
    EXPECT_DOUBLE_EQ(o.after, 1.5);

    // Fresh options for each command line, so a value left by an earlier parse cannot satisfy
    // these checks.
    DesktopOptions sized;
    ASSERT_TRUE(parse({"--size", "1200x700", "--resize", "2.5:900x900"}, sized, error)) << error;
    EXPECT_EQ(sized.width, 1200);
    EXPECT_EQ(sized.height, 700);
    // The text before the colon is the time and the rest is the size: "2.5:900x900" gives 2.5, 900
    // and 900.
    EXPECT_DOUBLE_EQ(sized.resizeAt, 2.5);
    EXPECT_EQ(sized.resizeWidth, 900);
    EXPECT_EQ(sized.resizeHeight, 900);

    DesktopOptions shot;
    ASSERT_TRUE(parse({"--screenshot", "a.png"}, shot, error));
    EXPECT_EQ(shot.after, 0) << "a screenshot without --after is taken after the first frame";
    DesktopOptions none;
    ASSERT_TRUE(parse({}, none, error));
    EXPECT_LT(none.after, 0) << "no --after: the game runs until it is closed";
}

TEST(DesktopOptions, BadCommandLinesSayWhatIsWrong) {
    struct Case {
        std::vector<const char*> args;
        // Text the error must contain: the option's name, the refused value or a phrase of the
        // message.
        const char* says;
    };
    // 0 and 541 sit just outside the level range, and "3x" must not pass as 3 with its tail
    // dropped. "nan" needs its own case because every ordered comparison with NaN is false, so a
    // plain "less than zero" test would let it through. The --resize cases lack the time, have a
    // time that is no number, or lack the height.
    const Case cases[] = {
        {{"--level", "0"}, "--level"},
        {{"--level", "541"}, "--level"},
        {{"--level", "3x"}, "3x"},
        {{"--lang", "fr"}, "fr"},
        {{"--after", "-1"}, "--after"},
        {{"--after", "nan"}, "--after"},
        {{"--content"}, "needs a value"},
        {{"--bogus"}, "--bogus"},
        {{"--size", "640"}, "--size"},
        {{"--size", "0x960"}, "--size"},
        {{"--size", "640x9999"}, "--size"},
        {{"--resize", "640x960"}, "--resize"},
        {{"--resize", "x:640x960"}, "--resize"},
        {{"--resize", "1:640"}, "--resize"},
    };
    for (const Case& c : cases) {
        DesktopOptions o;
        std::string error;
        EXPECT_FALSE(parse(c.args, o, error)) << c.args[0];
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

TEST(DesktopOptions, DefaultsFromTheProgramAndTheEnvironment) {
    // The program's own name and its bin directory are dropped, then "content" is added beside
    // bin.
    EXPECT_EQ(defaultContentDir("/opt/game/bin/sproutle"), "/opt/game/content");
    EXPECT_EQ(defaultDataDir("/xdg", "/home/p"), "/xdg/sproutle");
    // A relative first argument counts as unset, just like the null one below, and the path under
    // the home directory is used.
    EXPECT_EQ(defaultDataDir("relative", "/home/p"), "/home/p/.local/share/sproutle");
    EXPECT_EQ(defaultDataDir(nullptr, "/home/p"), "/home/p/.local/share/sproutle");
    EXPECT_EQ(languageFromLocale(nullptr, nullptr, "zh_CN.UTF-8"), "zh");
    EXPECT_EQ(languageFromLocale("en_GB.UTF-8", nullptr, "zh_CN.UTF-8"), "en") << "LC_ALL wins";
    // Empty strings count as unset, and with nothing set the language is "en".
    EXPECT_EQ(languageFromLocale("", "", ""), "en");
}

class HostSide : public ::testing::Test {
protected:
    void SetUp() override { engine::HeadlessPlatform::getInstance().start({}); }
    // Runs after the test body's locals are gone. The message hook and the callbacks added under
    // "test" capture such locals by reference, so they are detached here before the next test can
    // trigger them.
    void TearDown() override {
        setHostTransport(nullptr);
        removeHostCallbacks("test");
        engine::HeadlessPlatform::getInstance().shutdown();
    }
};

// Keeps every code in order, so a test sees a repeated answer as well as a wrong one. The test
// passes it to nobody: constructing it is enough to be told, so it must exist before the share
// starts.
struct ShareRecorder : ShareCallback {
    std::vector<int> codes;
    void onUmShared(int code, const char*) override { codes.push_back(code); }
};

TEST_F(HostSide, RewardVideoPaysCoinsThenTellsTheGame) {
    hostcommon::InProcessHostOptions options;
    options.rewardVideoCoins = 25;
    std::vector<std::string> seen;
    options.onMessage = [&](const std::string& name, const std::string&) { seen.push_back(name); };
    hostcommon::installInProcessHost(options);
    int coinsWhenTold = -1;
    // Reads the balance inside the callback, which pins the order: had the game been told before
    // the payment, this would hold the old count.
    addHostCallback("test", "onAdVideoRewarded",
                    [&](const HostParams&) { coinsWhenTold = GameData::getInstance()->getCoinsCount(); });
    // Checks are relative to this count, so they hold whatever balance the shared GameData starts
    // with.
    const int before = GameData::getInstance()->getCoinsCount();

    sendHostMessage("startRewardVideo");
    EXPECT_EQ(GameData::getInstance()->getCoinsCount(), before) << "the host answers on a later frame";
    // Three frames at 60 per second, 0.05 s, are enough for the answer to arrive.
    engine::HeadlessPlatform::getInstance().advance(3.0 / 60);
    EXPECT_EQ(GameData::getInstance()->getCoinsCount(), before + 25);
    EXPECT_EQ(coinsWhenTold, before + 25) << "the coins are there when the game is told";
    EXPECT_EQ(seen, std::vector<std::string>{"startRewardVideo"});
}

TEST_F(HostSide, ShareCompletesWithSuccessAndOtherMessagesAreOnlyLogged) {
    hostcommon::installInProcessHost();
    ShareRecorder share;
    sendHostMessage("startShare", HostParams{{"content", "I won level 3"}});
    sendHostMessage("startAlarm", HostParams{{"delaySeconds", "1500"}});
    engine::HeadlessPlatform::getInstance().advance(3.0 / 60);
    // Exactly one 200: the alarm message sent after the share adds no second result.
    EXPECT_EQ(share.codes, std::vector<int>{200});
    EXPECT_FALSE(hostcommon::handleHostMessage("{not json", {}));
    // Valid JSON is still refused when it carries parameters but names no method.
    EXPECT_FALSE(hostcommon::handleHostMessage("{\"calling_method_params\":{}}", {}));
}

// A file that cannot be opened gives an empty list, which the caller's line count then reports.
std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST_F(HostSide, AnalyticsBecomeOneJsonLinePerCall) {
    const std::string path = ::testing::TempDir() + "/desktop_analytics_test.log";
    // Clears what an interrupted run may have left, since the test counts the lines in the file.
    std::remove(path.c_str());
    std::string error;
    ASSERT_TRUE(hostcommon::installJsonLinesAnalytics(path, error)) << error;
    auto* umeng = dynamic_cast<engine::AnalyticsPlugin*>(engine::PluginManager::getInstance().loadPlugin("AnalyticsUmeng"));
    ASSERT_NE(umeng, nullptr);
    const std::map<std::string, std::string> params{{"type", "1"}, {"say", "he said \"hi\"\n"}};
    umeng->logEvent("click_prop", &params);
    TDCCMission::onBegin("level7");
    // Online config is answered from Settings, and an unknown key gives an empty string. Neither
    // lookup adds a line: the log holds two, for logEvent and onBegin.
    Settings::get().onlineAdCpFreq = "4";
    EXPECT_EQ(umeng->getOnlineConfig("ad_cp_freq"), "4");
    EXPECT_EQ(umeng->getOnlineConfig("unknown"), "");
    // The log is closed before it is read back, so no line is still waiting in a buffer.
    hostcommon::closeJsonLinesAnalytics();
    // The plugin manager and the sink outlive this test, so both are reset for the tests that
    // follow.
    engine::PluginManager::getInstance().unregisterAll();
    setTalkingDataSink(nullptr);

    const auto lines = readLines(path);
    // Stops the test here on a wrong count, because the checks below index both lines.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("\"sdk\":\"umeng\",\"call\":\"logEvent\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("\"name\":\"click_prop\""), std::string::npos) << lines[0];
    // The file holds a backslash before each quote and a backslash with the letter n for the
    // newline; a raw newline would split the record in two.
    EXPECT_NE(lines[0].find("he said \\\"hi\\\"\\n"), std::string::npos) << "quotes and newlines stay inside the line";
    EXPECT_NE(lines[1].find("\"sdk\":\"td\",\"call\":\"onBegin\",\"args\":{\"mission\":\"level7\"}"), std::string::npos)
        << lines[1];
    std::remove(path.c_str());

    // A missing directory makes the install fail, and the error names the path.
    EXPECT_FALSE(hostcommon::installJsonLinesAnalytics("/nonexistent-dir/a.log", error));
    EXPECT_NE(error.find("/nonexistent-dir/a.log"), std::string::npos);
}

}  // namespace
