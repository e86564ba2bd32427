/*
 * Checks the rules GameData keeps for coins, lives, unlimited packs and one-time awards, with time
 * and storage under the test's control. The tests start on an empty memory store at wall time kT;
 * at() moves the time, a setter or updateLifeCount() acts, and getters or raw store keys are
 * compared. The GameData instance outlives a change of store and its values follow the installed
 * one, so a new store is what resets them. A life returns every 1500 seconds, counted from the
 * shortage stamp. The last test uses a store on disk and a second thread.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <thread>

#include "GameData.h"
#include "NativeEntry.h"
#include "../support/FailingStore.h"
#include "base/Clock.h"
#include "io/Store.h"

namespace {

class GameDataTest : public ::testing::Test {
protected:
    // The raw clock pointer is taken before the move, because install() takes ownership and leaves
    // c empty. at() relies on that installed clock staying in place for the whole test.
    void SetUp() override {
        engine::Store::useInMemory();
        auto c = std::make_unique<engine::VirtualClock>(kT);
        clock = c.get();
        engine::Clock::install(std::move(c));
        data = GameData::getInstance();
    }
    void at(int64_t t) { clock->setWall(t); }
    // Lies below 2147483647 with room to spare, so the casts to int of kT plus or minus a few
    // hours keep their value.
    static constexpr int64_t kT = 1'800'000'000;
    engine::VirtualClock* clock = nullptr;
    GameData* data = nullptr;
};

TEST_F(GameDataTest, FreshStoreHasTheStartingValues) {
    EXPECT_EQ(data->getCoinsCount(), 50);
    EXPECT_EQ(data->getCurrentLevel(), 1);
    EXPECT_EQ(data->getMaxLevel(), 1);
    EXPECT_EQ(data->getLifeCount(), 5);
    EXPECT_EQ(data->getMaxLifeCount(), 5);
    EXPECT_TRUE(data->isMusicOn());
    EXPECT_TRUE(data->isSoundOn());
    EXPECT_TRUE(data->isNotify());
    EXPECT_FALSE(data->isAdRemoved());
    for (int b = 1; b <= 4; ++b) EXPECT_FALSE(data->isBoostHave(b));
    EXPECT_EQ(data->getInviteCount(), 0);
    EXPECT_EQ(data->getLastCheckinTime(), 0);
    EXPECT_EQ(data->getLevelCount(), 540);
    EXPECT_TRUE(engine::Store::get().entries().empty()) << "reading defaults must not write";
}

TEST_F(GameDataTest, NumberedKeysAreWrittenUnderTheirNames) {
    data->setLevelMaxScore(7, 88);
    data->setIsBoostHave(3, true);
    data->setIsLevelShared(12, true);
    data->setBuyUnlimitedLifeTime(3, 99);
    auto& s = engine::Store::get();
    // The fallbacks passed here (-1 and false) differ from the written values, so a key stored
    // under another name would fail the check instead of passing by default.
    EXPECT_EQ(s.getInt("score7", -1), 88);
    EXPECT_TRUE(s.getBool("boost_3", false));
    EXPECT_TRUE(s.getBool("lvs_12", false));
    EXPECT_EQ(s.getInt("unlimited_3", -1), 99);
    EXPECT_EQ(data->getLevelMaxScore(7), 88);
}

TEST_F(GameDataTest, CoinsHaveNoBoundsAndSurviveAsStored) {
    data->setCoinsCount(5);
    data->addCoinsCount(-12);
    EXPECT_EQ(data->getCoinsCount(), -7);
}

TEST_F(GameDataTest, RaisedMaximumFillsAnUnwrittenCount) {
    // No count has been written yet, so getLifeCount() falls back to the maximum, now 8. Once a
    // count is stored, raising the maximum does not fill it, which is why filling takes a
    // setLifeCount() of its own.
    data->setMaxLifeCount(8);
    EXPECT_EQ(data->getLifeCount(), 8);
}

TEST_F(GameDataTest, SpendingStampsTheShortageStartAndRegenerates) {
    data->addLifeCount(-1);
    EXPECT_EQ(data->getLifeCount(), 4);
    EXPECT_EQ(data->getLifeShortageTime(), kT);
    // One second short of the 1500 second period: no life is due and the wait is 1. At exactly
    // 1500 the fifth life arrives, so the boundary itself counts as a full period.
    at(kT + 1499);
    data->updateLifeCount();
    EXPECT_EQ(data->getLifeCount(), 4);
    EXPECT_EQ(data->getSecondsToNextLife(), 1);
    at(kT + 1500);
    data->updateLifeCount();
    EXPECT_EQ(data->getLifeCount(), 5);
}

TEST_F(GameDataTest, RegenerationCarriesThePartPeriodOver) {
    data->setLifeCount(2);
    // 3100 seconds are two full periods and 100 seconds over. Two lives are added (2 to 4), the
    // stamp moves on by 3000 to kT - 100, and 1500 - 100 = 1400 seconds remain. Stamping the
    // current time instead would lose those 100 seconds.
    data->setLifeShortageTime(static_cast<int>(kT - 3100));
    data->updateLifeCount();
    EXPECT_EQ(data->getLifeCount(), 4);
    EXPECT_EQ(data->getLifeShortageTime(), kT - 100);
    EXPECT_EQ(data->getSecondsToNextLife(), 1400);  // 23:20 on the map
}

TEST_F(GameDataTest, RegenerationStopsAtTheMaximum) {
    data->setLifeCount(1);
    // 15000 seconds would be worth ten lives, but only four are missing from 5.
    data->setLifeShortageTime(static_cast<int>(kT - 15000));
    data->updateLifeCount();
    EXPECT_EQ(data->getLifeCount(), 5);
}

TEST_F(GameDataTest, ClockSetBackKeepsLivesAndCapsTheWait) {
    data->setLifeCount(3);
    data->setLifeShortageTime(static_cast<int>(kT + 7200));  // stamped two hours "in the future"
    // With the stamp ahead of the clock no life is added or taken. The stamp is pulled back to
    // now, so the player waits one full period and not 7200 seconds more.
    data->updateLifeCount();
    EXPECT_EQ(data->getLifeCount(), 3);
    EXPECT_EQ(data->getLifeShortageTime(), kT);
    EXPECT_EQ(data->getSecondsToNextLife(), 1500);
}

TEST_F(GameDataTest, CountIsClampedToItsRange) {
    data->setLifeCount(-3);
    EXPECT_EQ(data->getLifeCount(), 0);
    data->setLifeCount(99);
    EXPECT_EQ(data->getLifeCount(), 5);
}

TEST_F(GameDataTest, UnlimitedPacksRunIndependentlyAndBlockSpending) {
    // Pack 1 lasts 86400 seconds, so after 100 seconds 86300 are left. Pack 3 lasts 259200 and is
    // bought at that moment; the answer is then 259200, the longer remainder and not the sum of
    // both.
    data->setBuyUnlimitedLifeTime(1, static_cast<int>(kT));
    at(kT + 100);
    EXPECT_EQ(data->getUnlimitedLeftTime(), 86300);
    data->setBuyUnlimitedLifeTime(3, static_cast<int>(kT + 100));
    EXPECT_EQ(data->getUnlimitedLeftTime(), 259200);
    EXPECT_TRUE(data->isUnlimitedLifeState());
    data->addLifeCount(-1);
    EXPECT_EQ(data->getLifeCount(), 5);
    // The last second of a pack is exclusive: exactly 259200 seconds after the purchase it is
    // over.
    at(kT + 100 + 259200);
    EXPECT_FALSE(data->isUnlimitedLifeState());
}

TEST_F(GameDataTest, RaisingTheMaximumThenFillingGivesEightOfEight) {
    data->setLifeCount(3);
    data->setMaxLifeCount(8);
    data->setLifeCount(data->getMaxLifeCount());
    EXPECT_EQ(data->getLifeCount(), 8);
}

// The life and pack rules hold at every moment from 1970 to 2100, across 2038 too.
TEST_F(GameDataTest, LivesAndPacksAcrossTheWholeClock) {
    // The third start, 2147483637, passes the largest 32-bit value once 20 seconds are added; the
    // fourth starts beyond it, and the last is the first second of 2100. Zero is there because a
    // stamp of 0 must not be mistaken for a pack bought in 1970.
    for (int64_t t : {int64_t{0}, int64_t{1000}, int64_t{2147483647 - 10}, int64_t{2147483647} + 10, int64_t{4102444800}}) {
        SCOPED_TRACE(t);
        engine::Store::useInMemory();
        at(t);
        EXPECT_FALSE(data->isUnlimitedLifeState()) << "never bought is not unlimited";
        EXPECT_EQ(data->getUnlimitedLeftTime(), 0);
        data->addLifeCount(-1);
        EXPECT_EQ(data->getLifeCount(), 4);
        EXPECT_EQ(data->getLifeShortageTime(), t);
        at(t + 20);  // crosses 2^31 for the second-last stamp
        EXPECT_EQ(data->getSecondsToNextLife(), 1480);
        // Two periods have passed but one life is missing, so the count stops at 5. Spending two
        // then leaves 3, the number that has to survive the ignored spend further down.
        at(t + 3100);
        data->updateLifeCount();
        EXPECT_EQ(data->getLifeCount(), 5);
        data->addLifeCount(-2);
        data->setBuyUnlimitedLifeTime(1, std::max<int64_t>(t + 3100, 1));
        at(t + 3200);
        EXPECT_EQ(data->getUnlimitedLeftTime(), 86300);
        data->addLifeCount(-1);
        EXPECT_EQ(data->getLifeCount(), 3) << "spending is ignored while unlimited";
        at(t + 3100 + 86400);
        EXPECT_FALSE(data->isUnlimitedLifeState());
    }
}

TEST_F(GameDataTest, OldThirtyTwoBitTimesStillRead) {
    data->setLifeCount(3);
    // Writes both stamps with the 32-bit setter, as opposed to the 64-bit values the timers can
    // hold, and expects the getters to read them unchanged. Pack 3 then has 259200 - 100 = 259100
    // seconds left.
    engine::Store::get().setInt("lst", static_cast<int>(kT - 1600));
    engine::Store::get().setInt("unlimited_3", static_cast<int>(kT - 100));
    EXPECT_EQ(data->getLifeShortageTime(), kT - 1600);
    EXPECT_EQ(data->getUnlimitedLeftTime(), 259100);
}

TEST_F(GameDataTest, AClockSetBackNeverFreezesTheTimers) {
    data->setLifeCount(3);
    // updateLifeCount() is not called here, so reading the wait has to fix the start at kT by
    // itself. Merely capping the answer at 1500 would still give 1500 ten seconds later, where
    // 1490 is expected.
    data->setLifeShortageTime(kT + 7200);
    // The map reads the wait on every tick; it runs down from a full period at once.
    EXPECT_EQ(data->getSecondsToNextLife(), 1500);
    at(kT + 10);
    EXPECT_EQ(data->getSecondsToNextLife(), 1490);
    // A pack bought "in the future" runs from now, for no longer than its length.
    data->setBuyUnlimitedLifeTime(1, kT + 90000);
    EXPECT_EQ(data->getUnlimitedLeftTime(), 86400);
    at(kT + 110);
    EXPECT_EQ(data->getUnlimitedLeftTime(), 86300);
}

TEST_F(GameDataTest, CountersSaturateInsteadOfOverflowing) {
    data->setCoinsCount(100);
    // A sum past the int range is pinned to the nearest limit and still counts as a successful
    // write: 100 + 2147483647 stays at 2147483647.
    EXPECT_TRUE(data->addCoinsCount(2147483647));
    EXPECT_EQ(data->getCoinsCount(), 2147483647);
    data->setCoinsCount(-2147483647);
    data->addCoinsCount(-100);
    EXPECT_EQ(data->getCoinsCount(), -2147483647 - 1);
    EXPECT_EQ(GameData::levelAfter(2147483647), 2147483647);
    EXPECT_EQ(GameData::levelAfter(12), 13);
    data->setLifeCount(2);
    data->addLifeCount(2147483647);
    EXPECT_EQ(data->getLifeCount(), 5);
}

TEST_F(GameDataTest, HostAwardsPayOncePerKeyAndNeverTouchGameValues) {
    data->setCoinsCount(10);
    data->setMaxLevel(40);
    // The first call pays and marks the key, so the second changes nothing: 10 + 30 = 40. Keys
    // that hold game values, numbered ones included, and the empty key are refused before any
    // coins move.
    EXPECT_EQ(data->awardOnce("apk_bonus", 30), GameData::AwardResult::Paid);
    EXPECT_EQ(data->awardOnce("apk_bonus", 30), GameData::AwardResult::AlreadyPaid);
    EXPECT_EQ(data->getCoinsCount(), 40);
    for (const char* key : {"coins", "ml", "life", "lst", "score12", "boost_3", "unlimited_1", "lvs_7", "mycode", ""})
        EXPECT_EQ(data->awardOnce(key, 30), GameData::AwardResult::Refused) << key;
    engine::Store::get().setString("partner", "x");
    EXPECT_EQ(data->awardOnce("partner", 30), GameData::AwardResult::Refused) << "not a flag";
    EXPECT_EQ(data->getCoinsCount(), 40);
    EXPECT_EQ(data->getMaxLevel(), 40);
    EXPECT_EQ(engine::Store::get().getString("partner"), "x");
    // Only exact key forms count as game keys: a number with a leading zero or a longer word does
    // not match.
    EXPECT_FALSE(GameData::isGameKey("score012"));
    EXPECT_FALSE(GameData::isGameKey("coinsX"));
}

TEST_F(GameDataTest, SettersReportAFailedWrite) {
    auto failing = std::make_unique<FailingStore>(engine::createMemoryStore());
    // The store takes ownership on install, so this pointer is kept to switch the failure on
    // later. It is valid only until another store is installed.
    FailingStore* s = failing.get();
    engine::Store::install(std::move(failing));
    EXPECT_TRUE(data->addCoinsCount(5));
    s->failing = true;
    EXPECT_FALSE(data->addCoinsCount(5));
    EXPECT_FALSE(data->setMaxLevel(9));
    EXPECT_FALSE(data->setLifeCount(2));
    EXPECT_FALSE(data->setMusicOn(false));
    EXPECT_EQ(data->awardOnce("apk_bonus", 30), GameData::AwardResult::NotSaved);
    // The starting 50 plus the one successful 5; none of the refused writes reached the wrapped
    // store.
    EXPECT_EQ(data->getCoinsCount(), 55);
    engine::Store::useInMemory();
}

// The host calls its entry points from its own thread while the game thread plays on.
TEST_F(GameDataTest, HostEntriesFromAnotherThreadLoseNothing) {
    // mkdtemp() writes the final name into this array, so it must be writable and not a string
    // literal.
    char pattern[] = "/tmp/sproutle-gamedata-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    const std::string folder = pattern;
    ASSERT_TRUE(engine::Store::open(folder));
    std::thread host([] {
        for (int i = 0; i < 150; ++i) {
            Java_org_quillon_game_MainActivity_addCoins(nullptr, nullptr, 1);
            Java_org_quillon_game_MainActivity_isAdRemoved(nullptr, nullptr);
            Java_org_quillon_game_MainActivity_getMaxLevel(nullptr, nullptr);
        }
        Java_org_quillon_game_MainActivity_awardApkCoins(nullptr, nullptr, "apk_gift", 1000);
        Java_org_quillon_game_MainActivity_awardApkCoins(nullptr, nullptr, "coins", 5);
    });
    // Both threads change the coins at once: 50 + 150 - 150 + 1000 = 1050, as the award on "coins"
    // is refused. A lost update would shift the total. The last level written is 149 + 2 = 151.
    for (int i = 0; i < 150; ++i) {
        data->addCoinsCount(-1);
        data->setMaxLevel(i + 2);
        data->addLifeCount(-1);
        data->updateLifeCount();
    }
    // The host thread must be finished before the totals are read and before the store is replaced
    // under it.
    host.join();
    EXPECT_EQ(data->getCoinsCount(), 1050);
    EXPECT_EQ(data->getMaxLevel(), 151);
    // Leaves the store on disk before its folder is deleted.
    engine::Store::useInMemory();
    std::filesystem::remove_all(folder);
}

}  // namespace
