#include <gtest/gtest.h>

#include <fstream>
#include <latch>
#include <thread>

#include "codes.h"
#include "store.h"
#include "test_support.h"

namespace sproutle::server {
namespace {

constexpr std::int64_t kNow = 1798000000;

class StoreTest : public ::testing::Test {
protected:
    std::unique_ptr<CouponStore> open() {
        std::string error;
        auto s = CouponStore::open(dir.file("coupons.db"), false, error);
        EXPECT_TRUE(s) << error;
        return s;
    }
    test::TempDir dir;
};

TEST_F(StoreTest, InvitationCodesAreRedeemedForTheirAppUntilUsedUp) {
    auto store = open();
    std::string error;
    auto code = store->issueInvitation(test::kApp, 50, 2, 0, kNow, error);
    ASSERT_TRUE(code) << error;
    EXPECT_EQ(store->usesLeft(*code), 2);
    EXPECT_EQ(store->redeem(*code, "other.app", kNow).coins, 0) << "codes belong to their app";
    EXPECT_EQ(store->redeem(*code, test::kApp, kNow).coins, 50);
    EXPECT_EQ(store->redeem(*code, test::kApp, kNow).coins, 50);
    auto last = store->redeem(*code, test::kApp, kNow);
    EXPECT_TRUE(last.ok);
    EXPECT_EQ(last.coins, 0);
    EXPECT_EQ(store->usesLeft(*code), 0);
    EXPECT_EQ(store->redeem("ZZZZZZZZ", test::kApp, kNow).coins, 0);
}

TEST_F(StoreTest, OperatorCouponsServeEveryAppUntilTheyExpire) {
    auto store = open();
    std::string error;
    ASSERT_EQ(store->addCoupon("SPRING26", 1380, 5, kNow + 100, kNow, error),
              CouponStore::AddResult::Added) << error;
    EXPECT_EQ(store->addCoupon("SPRING26", 10, 1, 0, kNow, error), CouponStore::AddResult::Exists);
    EXPECT_EQ(store->redeem("SPRING26", "any.app", kNow + 99).coins, 1380);
    EXPECT_EQ(store->redeem("SPRING26", test::kApp, kNow + 100).coins, 0) << "expired";
    EXPECT_EQ(store->usesLeft("SPRING26"), 4) << "the refusal took no use; the Exists kept the first";
}

TEST_F(StoreTest, CodesAndTheSchemaSurviveReopening) {
    std::string code;
    {
        auto store = open();
        std::string error;
        code = *store->issueInvitation(test::kApp, 50, 3, 0, kNow, error);
        EXPECT_EQ(store->codeCount(), 1);
    }
    EXPECT_TRUE(std::filesystem::exists(dir.file("coupons.db")));
    auto store = open();
    EXPECT_EQ(store->codeCount(), 1);
    EXPECT_EQ(store->redeem(code, test::kApp, kNow).coins, 50);
}

TEST_F(StoreTest, OnlyOneOfTwoConnectionsRacingTakesTheLastUse) {
    // Two connections stand for two server processes (or the service and a tool) on one file.
    auto a = open();
    auto b = open();
    std::string error;
    for (int round = 0; round < 20; ++round) {
        std::string code = "RACE" + std::to_string(1000 + round);
        ASSERT_EQ(a->addCoupon(code, 70, 1, 0, kNow, error), CouponStore::AddResult::Added) << error;
        std::latch go(2);
        std::int64_t got[2] = {-1, -1};
        bool ok[2] = {false, false};
        auto take = [&](CouponStore& s, int slot) {
            go.arrive_and_wait();
            auto r = s.redeem(code, test::kApp, kNow);
            ok[slot] = r.ok;
            got[slot] = r.coins;
        };
        std::thread t1(take, std::ref(*a), 0), t2(take, std::ref(*b), 1);
        t1.join();
        t2.join();
        EXPECT_TRUE(ok[0] && ok[1]);
        EXPECT_EQ(got[0] + got[1], 70) << "round " << round;
    }
}

TEST_F(StoreTest, ADamagedFileIsReportedByNameAndLeftAlone) {
    std::string path = dir.file("coupons.db");
    std::string junk(4096, 'x');
    std::ofstream(path, std::ios::binary) << junk;
    std::string error;
    EXPECT_FALSE(CouponStore::open(path, false, error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    std::ifstream in(path, std::ios::binary);
    std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(back, junk);

    EXPECT_FALSE(CouponStore::open(dir.file("no/such/dir/x.db"), false, error));
    EXPECT_NE(error.find("no/such/dir"), std::string::npos) << error;
}

TEST_F(StoreTest, TextThatLooksLikeSqlIsOnlyEverData) {
    auto store = open();
    std::string error;
    auto code = store->issueInvitation("x');DELETE FROM coupons;--", 50, 1, 0, kNow, error);
    ASSERT_TRUE(code) << error;
    EXPECT_EQ(store->redeem("' OR 1=1 --", test::kApp, kNow).coins, 0);
    EXPECT_EQ(store->codeCount(), 1);
}

}  // namespace
}  // namespace sproutle::server
