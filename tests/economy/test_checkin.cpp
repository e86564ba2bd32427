// The daily check-in against the real web service: once a local day, network failures, retries.
#include <ctime>

#include "../support/FailingStore.h"
#include "CheckinLayer.h"
#include "EconomyFixture.h"
#include "GameData.h"
#include "GameHelpers.h"
#include "SaveNotice.h"
#include "base/Clock.h"
#include "io/HttpClient.h"
#include "io/Store.h"
#include "platform/headless/Headless.h"

using namespace engine;

namespace {
constexpr int kDay = 86400;

struct CheckinScreen {
    LevelLayer* map = nullptr;
    CheckinLayer* dialog = nullptr;
};
}  // namespace

class CheckinTest : public EconomyTest {
protected:
    CheckinScreen open() {
        CheckinScreen s;
        s.map = openMap();
        if (!s.map) return s;
        s.dialog = CheckinLayer::getLayer();
        if (s.dialog) s.map->addChild(s.dialog, 200);
        frame();
        return s;
    }
    // Taps check-in and waits for the service's answer; the toasts shown on the map, then those
    // on its scene (where the game says a write failed).
    std::vector<std::string> checkIn(const CheckinScreen& s) {
        ControlButton* button = buttonIn(s.dialog->nodes.get(), 1);
        EXPECT_TRUE(button && button->isEnabled());
        // Touch without running a frame: on loopback the reply can land in the very next frame.
        auto& d = EventDispatcher::getInstance();
        d.dispatchTouch(TouchPhase::Began, 1, centreOf(button));
        d.dispatchTouch(TouchPhase::Ended, 1, centreOf(button));
        EXPECT_FALSE(button->isEnabled()) << "one request at a time";
        EXPECT_TRUE(waitForReplies());
        EXPECT_TRUE(button->isEnabled());
        frame();  // what the reply queued for the game thread
        std::vector<std::string> toasts = toastsOn(s.map);
        for (const std::string& t : toastsOn(s.map->getParent())) toasts.push_back(t);
        advance(3);  // the toasts go
        return toasts;
    }
    // Sets the device's time zone so that the service's clock reads `secondsIntoDay` local time.
    void localTimeOfServiceAt(int secondsIntoDay) {
        int64_t now = static_cast<int64_t>(std::time(nullptr));
        int offset = static_cast<int>(((secondsIntoDay - now % kDay) % kDay + kDay) % kDay);
        if (offset >= kDay / 2) offset -= kDay;  // a real zone: within half a day of UTC, whatever the hour now
        HeadlessPlatform::getInstance().clock().setUtcOffset(offset);
    }
};

TEST_F(CheckinTest, DayCodeFollowsTheLocalCalendar) {
    VirtualClock& clock = HeadlessPlatform::getInstance().clock();
    struct Case {
        int64_t t;
        int utcOffset;
        int code;
    } cases[] = {
        {1797724800, 0, 1261120},                    // 20 December 2026, 00:00 UTC
        {1797724800 - 1, 0, 1261119},                // a second before
        {1798761600, 0, 1270001},                    // 1 January 2027
        {1798761600 - 8 * 3600, 8 * 3600, 1270001},  // midnight at UTC+8 is 16:00 UTC the day before
        {1798761600 - 8 * 3600 - 1, 8 * 3600, 1261131},
        {0, 0, 700001},
    };
    for (const Case& c : cases) {
        clock.setUtcOffset(c.utcOffset);
        EXPECT_EQ(CheckinLayer::dayCode(c.t), c.code) << c.t << " at UTC" << c.utcOffset / 3600;
    }
}

TEST_F(CheckinTest, OnceALocalDayByTheServiceClock) {
    startService();
    localTimeOfServiceAt(kDay - 120);  // two minutes before local midnight
    CheckinScreen s = open();
    ASSERT_NE(s.dialog, nullptr);
    GameData* data = GameData::getInstance();
    int coins = data->getCoinsCount();

    // First ever: rewarded, whatever the day.
    EXPECT_EQ(checkIn(s), std::vector<std::string>{localizedText("checkin_success")});
    EXPECT_EQ(data->getCoinsCount(), coins + 25);
    EXPECT_EQ(s.map->lbCoins->getString(), std::to_string(coins + 25));
    int today = Store::get().getInt("checkin");
    EXPECT_EQ(today, CheckinLayer::dayCode(std::time(nullptr)));
    auto rewards = eventsNamed("onReward");
    ASSERT_EQ(rewards.size(), 1u);
    EXPECT_EQ(rewards[0].args["reason"], "签到");

    // Same day: nothing more.
    EXPECT_EQ(checkIn(s), std::vector<std::string>{localizedText("checkin_had")});
    EXPECT_EQ(data->getCoinsCount(), coins + 25);

    // The same service clock seen from a zone where it is just past midnight: a new day.
    localTimeOfServiceAt(120);
    EXPECT_EQ(checkIn(s), std::vector<std::string>{localizedText("checkin_success")});
    EXPECT_EQ(data->getCoinsCount(), coins + 50);
    EXPECT_NE(Store::get().getInt("checkin"), today);
    EXPECT_EQ(checkIn(s), std::vector<std::string>{localizedText("checkin_had")});
    EXPECT_EQ(data->getCoinsCount(), coins + 50);
}

TEST_F(CheckinTest, NetworkFailureRecordsNothingAndTheButtonAllowsARetry) {
    startService();
    int port = service.port();
    service.stop();
    CheckinScreen s = open();
    ASSERT_NE(s.dialog, nullptr);
    GameData* data = GameData::getInstance();
    int coins = data->getCoinsCount();

    EXPECT_EQ(checkIn(s), std::vector<std::string>{localizedText("checkin_network_fail")});
    EXPECT_EQ(data->getCoinsCount(), coins);
    EXPECT_FALSE(Store::get().has("checkin"));

    ASSERT_TRUE(service.start(port)) << service.error();
    EXPECT_EQ(checkIn(s), std::vector<std::string>{localizedText("checkin_success")});
    EXPECT_EQ(data->getCoinsCount(), coins + 25);
}

TEST_F(CheckinTest, ACheckinWhoseCoinsWereNotSavedClaimsNoneAndSaysSo) {
    startService();
    FailingStoreInstalled disk;
    installSaveNotice();
    CheckinScreen s = open();
    ASSERT_NE(s.dialog, nullptr);
    GameData* data = GameData::getInstance();
    data->setCoinsCount(10);
    analytics.clear();

    disk.store->failing = true;
    EXPECT_EQ(checkIn(s), std::vector<std::string>{localizedText("progress_not_saved")}) << "one message, no reward claimed";
    EXPECT_EQ(data->getCoinsCount(), 10);
    EXPECT_EQ(s.map->lbCoins->getString(), "10");
    EXPECT_FALSE(Store::get().has("checkin")) << "today stays open";
    EXPECT_TRUE(eventsNamed("onReward").empty());

    // Once writes reach the store again, the same day's check-in pays.
    disk.store->failing = false;
    EXPECT_EQ(checkIn(s), std::vector<std::string>{localizedText("checkin_success")});
    EXPECT_EQ(data->getCoinsCount(), 35);
    EXPECT_TRUE(Store::get().has("checkin"));
}

TEST_F(CheckinTest, AReplyAfterTheDialogClosedStillCreditsWithoutAToast) {
    startService();
    CheckinScreen s = open();
    ASSERT_NE(s.dialog, nullptr);
    int coins = GameData::getInstance()->getCoinsCount();
    // Check in, then close at once: no frame between them, so the loopback reply cannot come first.
    auto& events = EventDispatcher::getInstance();
    for (int tag : {1, 0}) {
        Vec2 at = centreOf(buttonIn(s.dialog->nodes.get(), tag));
        events.dispatchTouch(TouchPhase::Began, 1, at);
        events.dispatchTouch(TouchPhase::Ended, 1, at);
    }
    frame();
    EXPECT_EQ(childNamed(s.map, "CheckinLayer"), nullptr);
    ASSERT_TRUE(waitForReplies());
    EXPECT_EQ(GameData::getInstance()->getCoinsCount(), coins + 25);
    EXPECT_TRUE(Store::get().has("checkin"));
    EXPECT_TRUE(toastsOn(s.map).empty());
}

TEST_F(CheckinTest, RatingIsOfferedOnlyPastLevelSixWithALifeLeft) {
    struct Case {
        int maxLevel, lives;
        bool offered;
    } cases[] = {{6, 5, false}, {7, 5, true}, {7, 0, false}, {30, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.maxLevel << ", lives " << c.lives);
        GameData::getInstance()->setMaxLevel(c.maxLevel);
        GameData::getInstance()->setLifeCount(c.lives);
        CheckinLayer* dialog = CheckinLayer::getLayer();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->lbRateInfo->isVisible(), c.offered);
        EXPECT_EQ(buttonIn(dialog->nodes.get(), 2)->isVisible(), c.offered);
        EXPECT_EQ(buttonIn(dialog->nodes.get(), 3)->isVisible(), c.offered);
        EXPECT_FALSE(dialog->nodes->getChildByTag(4)->isVisible());
        EXPECT_EQ(dialog->lbTitle->getString(), localizedText("task_everyday"));
    }

    // Rating asks the host and expects nothing back.
    GameData::getInstance()->setMaxLevel(10);
    GameData::getInstance()->setLifeCount(3);
    CheckinScreen s = open();
    ASSERT_NE(s.dialog, nullptr);
    hostMessages.clear();
    tapButton(buttonIn(s.dialog->nodes.get(), 3));
    ASSERT_EQ(hostMessageNames(), std::vector<std::string>{"startRate"});
    EXPECT_NE(hostMessages[0].find("\"onRated\""), std::string::npos);
    EXPECT_EQ(HttpClient::getInstance().pendingRequests(), 0u);
}
