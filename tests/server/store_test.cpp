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

class StoreTest : public ::testing::TestWithParam<test::Backend> {
protected:
    std::unique_ptr<CouponStore> open() {
        if (db.empty()) db = test::freshDatabase(GetParam(), dir);
        std::string error;
        auto s = CouponStore::open(db, false, error);
        EXPECT_TRUE(s) << error;
        return s;
    }
    test::TempDir dir;
    std::string db;
};

INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, ::testing::Values(test::Backend::Sqlite, test::Backend::Postgres),
                         test::backendName);

TEST_P(StoreTest, InvitationCodesAreRedeemedForTheirAppUntilUsedUp) {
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

TEST_P(StoreTest, OperatorCouponsServeEveryAppUntilTheyExpire) {
    auto store = open();
    std::string error;
    ASSERT_EQ(store->addCoupon("SPRING26", 1380, 5, kNow + 100, kNow, error), CouponStore::AddResult::Added) << error;
    EXPECT_EQ(store->addCoupon("SPRING26", 10, 1, 0, kNow, error), CouponStore::AddResult::Exists);
    EXPECT_EQ(store->redeem("SPRING26", "any.app", kNow + 99).coins, 1380);
    EXPECT_EQ(store->redeem("SPRING26", test::kApp, kNow + 100).coins, 0) << "expired";
    EXPECT_EQ(store->usesLeft("SPRING26"), 4) << "the refusal took no use; the Exists kept the first";
}

TEST_P(StoreTest, CodesAndTheSchemaSurviveReopening) {
    std::string code;
    {
        auto store = open();
        std::string error;
        code = *store->issueInvitation(test::kApp, 50, 3, 0, kNow, error);
        EXPECT_EQ(store->codeCount(), 1);
    }
    auto store = open();
    EXPECT_EQ(store->codeCount(), 1);
    EXPECT_EQ(store->redeem(code, test::kApp, kNow).coins, 50);
}

TEST_P(StoreTest, OnlyOneOfTwoConnectionsRacingTakesTheLastUse) {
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

TEST(SqliteStore, ADamagedFileIsReportedByNameAndLeftAlone) {
    test::TempDir dir;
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

TEST_P(StoreTest, TextThatLooksLikeSqlIsOnlyEverData) {
    auto store = open();
    std::string error;
    auto code = store->issueInvitation("x');DELETE FROM coupons;--", 50, 1, 0, kNow, error);
    ASSERT_TRUE(code) << error;
    EXPECT_EQ(store->redeem("' OR 1=1 --", test::kApp, kNow).coins, 0);
    EXPECT_EQ(store->codeCount(), 1);
}

}  // namespace
}  // namespace sproutle::server

namespace sproutle::server {
namespace {

TEST(SqliteStore, AFileDamagedInsideIsRefusedAtOpen) {
    test::TempDir dir;
    std::string path = dir.file("coupons.db");
    {
        std::string error;
        auto store = CouponStore::open(path, false, error);
        ASSERT_TRUE(store) << error;
        for (int i = 0; i < 3000; ++i) ASSERT_TRUE(store->issueInvitation(test::kApp, 50, 10, 0, kNow, error));
    }
    // The header page stays intact, so only a check of the pages finds the damage.
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(4096 * 3 + 100);
        std::string junk(4096 * 4, '\x5a');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    std::string error;
    EXPECT_FALSE(CouponStore::open(path, false, error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
}

TEST(StoreAddress, PasswordsNeverAppearInMessages) {
    struct Case {
        const char* address;
        const char* shown;
    };
    const Case cases[] = {
        {"postgresql://app:s3cret@db.example:5432/coupons", "postgresql://app:***@db.example:5432/coupons"},
        {"postgresql://app@db.example/coupons?password=s3cret&sslmode=require",
         "postgresql://app@db.example/coupons?password=***&sslmode=require"},
        {"postgresql://db.example/coupons", "postgresql://db.example/coupons"},
        {"/var/lib/sproutle/coupons.db", "/var/lib/sproutle/coupons.db"},
    };
    for (const auto& c : cases) EXPECT_EQ(redactDatabaseAddress(c.address), c.shown);
    std::string error;
    EXPECT_FALSE(CouponStore::open("postgresql://app:s3cret@127.0.0.1:1/none?connect_timeout=2", false, error));
    EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
    EXPECT_NE(error.find("cannot connect"), std::string::npos) << error;
}

TEST(PostgresStore, RateBucketsAreSharedByEveryConnection) {
    test::TempDir dir;
    std::string db = test::freshDatabase(test::Backend::Postgres, dir);
    std::string error;
    auto a = CouponStore::open(db, false, error);
    ASSERT_TRUE(a) << error;
    auto b = CouponStore::open(db, false, error);
    ASSERT_TRUE(b) << error;
    using Take = CouponStore::Take;
    const double t = 1798000000.0;
    // Burst 3, one token every 10 s, taken alternately through two instances.
    EXPECT_EQ(a->takeToken("redeem 10.0.0.1", 0.1, 3, t), Take::Allowed);
    EXPECT_EQ(b->takeToken("redeem 10.0.0.1", 0.1, 3, t), Take::Allowed);
    EXPECT_EQ(a->takeToken("redeem 10.0.0.1", 0.1, 3, t + 1), Take::Allowed);
    EXPECT_EQ(b->takeToken("redeem 10.0.0.1", 0.1, 3, t + 1), Take::Limited);
    EXPECT_EQ(a->takeToken("redeem 10.0.0.2", 0.1, 3, t + 1), Take::Allowed) << "each key its own";
    EXPECT_EQ(b->takeToken("redeem 10.0.0.1", 0.1, 3, t + 9), Take::Limited);
    EXPECT_EQ(b->takeToken("redeem 10.0.0.1", 0.1, 3, t + 11), Take::Allowed);
    EXPECT_EQ(a->takeToken("redeem 10.0.0.1", 0.1, 3, t + 11), Take::Limited);
    // A full bucket is forgotten by the purge; an empty one is kept.
    EXPECT_GE(a->purgeDead(static_cast<std::int64_t>(t) + 35, error), 0) << error;
    EXPECT_EQ(a->takeToken("redeem 10.0.0.1", 0.1, 3, t + 12), Take::Limited);
    EXPECT_GE(a->purgeDead(static_cast<std::int64_t>(t) + 100, error), 0) << error;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a->takeToken("redeem 10.0.0.1", 0.1, 3, t + 100), Take::Allowed);
    EXPECT_EQ(a->takeToken("redeem 10.0.0.1", 0.1, 3, t + 100), Take::Limited);
    // SQLite keeps no shared buckets: the service limits in memory.
    auto file = CouponStore::open(dir.file("c.db"), false, error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->takeToken("redeem 10.0.0.1", 0.1, 3, t), Take::Unshared);
}

}  // namespace
}  // namespace sproutle::server
