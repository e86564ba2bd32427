#include <gtest/gtest.h>

#include <memory>

#include "GameData.h"
#include "base/Clock.h"
#include "io/Store.h"

namespace {

class GameDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Store::useInMemory();
        auto c = std::make_unique<engine::VirtualClock>(kT);
        clock = c.get();
        engine::Clock::install(std::move(c));
        data = GameData::getInstance();
    }
    void at(int64_t t) { clock->setWall(t); }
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
    data->setMaxLifeCount(8);
    EXPECT_EQ(data->getLifeCount(), 8);
}

TEST_F(GameDataTest, SpendingStampsTheShortageStartAndRegenerates) {
    data->addLifeCount(-1);
    EXPECT_EQ(data->getLifeCount(), 4);
    EXPECT_EQ(data->getLifeShortageTime(), kT);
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
    data->setLifeShortageTime(static_cast<int>(kT - 3100));
    data->updateLifeCount();
    EXPECT_EQ(data->getLifeCount(), 4);
    EXPECT_EQ(data->getLifeShortageTime(), kT - 100);
    EXPECT_EQ(data->getSecondsToNextLife(), 1400);  // 23:20 on the map
}

TEST_F(GameDataTest, RegenerationStopsAtTheMaximum) {
    data->setLifeCount(1);
    data->setLifeShortageTime(static_cast<int>(kT - 15000));
    data->updateLifeCount();
    EXPECT_EQ(data->getLifeCount(), 5);
}

TEST_F(GameDataTest, ClockSetBackKeepsLivesAndCapsTheWait) {
    data->setLifeCount(3);
    data->setLifeShortageTime(static_cast<int>(kT + 7200));  // stamped two hours "in the future"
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
    data->setBuyUnlimitedLifeTime(1, static_cast<int>(kT));
    at(kT + 100);
    EXPECT_EQ(data->getUnlimitedLeftTime(), 86300);
    data->setBuyUnlimitedLifeTime(3, static_cast<int>(kT + 100));
    EXPECT_EQ(data->getUnlimitedLeftTime(), 259200);
    EXPECT_TRUE(data->isUnlimitedLifeState());
    data->addLifeCount(-1);
    EXPECT_EQ(data->getLifeCount(), 5);
    at(kT + 100 + 259200);
    EXPECT_FALSE(data->isUnlimitedLifeState());
}

TEST_F(GameDataTest, RaisingTheMaximumThenFillingGivesEightOfEight) {
    data->setLifeCount(3);
    data->setMaxLifeCount(8);
    data->setLifeCount(data->getMaxLifeCount());
    EXPECT_EQ(data->getLifeCount(), 8);
}

}  // namespace
