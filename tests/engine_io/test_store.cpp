#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <functional>

#include "IoTestSupport.h"
#include "io/Store.h"

using namespace engine;

namespace {

using Kind = Store::Entry::Kind;

struct Backend {
    const char* name;
    std::function<std::unique_ptr<Store>(const std::string& dir)> make;
};

class StoreKinds : public ::testing::TestWithParam<Backend> {
protected:
    iotest::TempDir dir;
};

TEST_P(StoreKinds, AbsentValuesKindsAndOverwrites) {
    auto store = GetParam().make(dir.path());
    EXPECT_EQ(store->getInt("coins", 50), 50);
    EXPECT_EQ(store->getInt("coins"), 0);
    EXPECT_TRUE(store->getBool("music", true));
    EXPECT_FALSE(store->getBool("boost_3"));
    EXPECT_EQ(store->getString("mycode", "none"), "none");
    EXPECT_FALSE(store->has("coins"));

    EXPECT_TRUE(store->setInt("coins", -7));
    EXPECT_TRUE(store->setInt("max", INT_MAX));
    EXPECT_TRUE(store->setInt("min", INT_MIN));
    EXPECT_TRUE(store->setBool("music", false));
    const char tricky[] = "AB\0中'; DROP TABLE kv;--";  // a NUL, UTF-8 and SQL as plain text
    const std::string text(tricky, sizeof tricky - 1);
    EXPECT_TRUE(store->setString("mycode", text));
    EXPECT_EQ(store->getInt("coins", 50), -7);
    EXPECT_EQ(store->getInt("max"), INT_MAX);
    EXPECT_EQ(store->getInt("min"), INT_MIN);
    EXPECT_FALSE(store->getBool("music", true));
    EXPECT_EQ(store->getString("mycode"), text);
    EXPECT_TRUE(store->has("coins"));

    // A key read as another kind gives the absent value, and says so once.
    iotest::LogRecorder log;
    EXPECT_EQ(store->getInt("music", 9), 9);
    EXPECT_EQ(store->getInt("music", 9), 9);
    EXPECT_EQ(store->getString("coins", "x"), "x");
    EXPECT_TRUE(store->getBool("mycode", true));
    EXPECT_EQ(log.count("'music'"), 1u);
    EXPECT_EQ(log.count("'coins'"), 1u);

    EXPECT_TRUE(store->setString("coins", "many"));  // a set may change the kind
    EXPECT_EQ(store->getString("coins"), "many");
    EXPECT_EQ(store->getInt("coins", 3), 3);

    auto entries = store->entries();
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].key, "coins");
    EXPECT_EQ(entries[0].kind, Kind::String);
    EXPECT_EQ(entries[1].key, "max");
    EXPECT_EQ(entries[1].value, "2147483647");
    EXPECT_EQ(entries[3].key, "music");
    EXPECT_EQ(entries[3].value, "false");
    EXPECT_EQ(entries[4].key, "mycode");
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreKinds,
                         ::testing::Values(Backend{"memory", [](const std::string&) { return createMemoryStore(); }},
                                           Backend{"sqlite", [](const std::string& d) { return createSqliteStore(d + "/s.db"); }}),
                         [](const auto& info) { return std::string(info.param.name); });

class SqliteStoreTest : public ::testing::Test {
protected:
    std::string path() const { return dir.file("sproutle.db"); }
    // Names in the folder that start with the moved-aside prefix.
    std::vector<std::string> movedAside() const {
        std::vector<std::string> out;
        for (const auto& n : dir.list())
            if (n.rfind("sproutle.db.corrupt-", 0) == 0) out.push_back(n);
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string validStoreBytes() {
        iotest::TempDir other;
        {
            auto s = createSqliteStore(other.file("v.db"));
            for (int i = 0; i < 400; ++i) s->setString("key" + std::to_string(i), std::string(100, 'x'));
        }
        return iotest::readText(other.file("v.db"));
    }
    // A store whose key index disagrees with its table: every page reads fine, only the full
    // check sees it (and a set would then seem to succeed while reads find the old row).
    static std::string indexMismatch() {
        iotest::TempDir other;
        std::string p = other.file("i.db");
        sqlite3* db = nullptr;
        sqlite3_open(p.c_str(), &db);
        sqlite3_exec(db,
                     "PRAGMA page_size=1024;"
                     "CREATE TABLE kv (key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value TEXT NOT NULL);"
                     "INSERT INTO kv VALUES ('coins', 1, '120');",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
        std::string bytes = iotest::readText(p);
        size_t inIndex = bytes.rfind("coins");  // the index page comes after the table's
        EXPECT_GE(inIndex, 2048u);
        if (inIndex != std::string::npos) bytes[inIndex + 4] = 'z';
        return bytes;
    }
    iotest::TempDir dir;
};

TEST_F(SqliteStoreTest, ValuesSurviveReopenAndUseWal) {
    {
        auto s = createSqliteStore(path());
        EXPECT_TRUE(s->isPersistent());
        EXPECT_TRUE(s->setInt("coins", 120));
        EXPECT_TRUE(s->setBool("removeAd", true));
        EXPECT_TRUE(s->setString("mycode", "Q7X"));
        EXPECT_TRUE(s->setInt("coins", 130));
        // Committed at once: a second connection sees the value while the store is open.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT kind, value FROM kv WHERE key='coins'", -1, &st, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(st, 0), 1);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), "130");
        sqlite3_finalize(st);
        ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &st, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "wal");
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    auto s = createSqliteStore(path());
    EXPECT_EQ(s->getInt("coins"), 130);
    EXPECT_TRUE(s->getBool("removeAd"));
    EXPECT_EQ(s->getString("mycode"), "Q7X");
    EXPECT_TRUE(movedAside().empty());
}

TEST_F(SqliteStoreTest, BadFilesAreMovedAsideKeptAndTheStoreStartsEmpty) {
    std::string valid = validStoreBytes();
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"garbage", std::string(3000, '\x5a') + "not a database"},
        {"truncated", valid.substr(0, valid.size() / 2)},
        {"damaged header", valid.substr(0, 16) + std::string(84, '\xee') + valid.substr(100)},
        {"unknown format", valid.substr(0, 18) + "\x03\x03" + valid.substr(20)},
        {"index disagrees with table", indexMismatch()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        iotest::TempDir d;
        std::string p = d.file("sproutle.db");
        d.write("sproutle.db", c.bytes);
        d.write("sproutle.db-wal", "old journal");
        iotest::LogRecorder log;
        {
            auto s = createSqliteStore(p);
            EXPECT_TRUE(s->isPersistent());
            EXPECT_EQ(s->getInt("coins", 50), 50);
            EXPECT_TRUE(s->entries().empty());
            EXPECT_TRUE(s->setInt("coins", 60));
        }
        EXPECT_EQ(log.count("moved aside to " + p + ".corrupt-"), 1u);
        std::vector<std::string> aside;
        for (const auto& n : d.list())
            if (n.find(".corrupt-") != std::string::npos) aside.push_back(n);
        std::sort(aside.begin(), aside.end());
        ASSERT_GE(aside.size(), 2u);  // the file and its journal, both kept (SQLite may add its -shm)
        EXPECT_TRUE(iotest::readText(d.file(aside[0])) == c.bytes) << "the moved file was changed";
        EXPECT_EQ(iotest::readText(d.file(aside[0] + "-wal")), "old journal");
        EXPECT_EQ(createSqliteStore(p)->getInt("coins"), 60);  // the fresh file persists
    }
}

TEST_F(SqliteStoreTest, ADatabaseOfAnotherShapeIsNotWrittenInto) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE kv (key TEXT, data BLOB); INSERT INTO kv VALUES ('a', x'00');", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    std::string before = iotest::readText(path());
    iotest::LogRecorder log;
    auto s = createSqliteStore(path());
    EXPECT_TRUE(s->setBool("music", true));
    auto aside = movedAside();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(iotest::readText(dir.file(aside[0])) == before) << "the moved file was changed";
    EXPECT_EQ(log.count("not a store of this game"), 1u);
}

TEST_F(SqliteStoreTest, SecondBadFileOnTheSameSecondGetsItsOwnName) {
    for (int i = 0; i < 2; ++i) {
        dir.write("sproutle.db", "garbage number " + std::to_string(i) + std::string(600, '#'));
        iotest::LogRecorder log;
        createSqliteStore(path());
    }
    auto aside = movedAside();
    ASSERT_EQ(aside.size(), 2u);
    EXPECT_NE(iotest::readText(dir.file(aside[0])), iotest::readText(dir.file(aside[1])));
}

TEST_F(SqliteStoreTest, AFailedWriteReturnsFalseAndKeepsTheOldValue) {
    auto s = createSqliteStore(path(), 50);
    ASSERT_TRUE(s->setInt("coins", 10));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    {
        iotest::LogRecorder log;
        EXPECT_FALSE(s->setInt("coins", 99));
        EXPECT_EQ(log.count("'coins'"), 1u);
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(s->getInt("coins"), 10);
    EXPECT_TRUE(s->setInt("coins", 11));
    EXPECT_EQ(s->getInt("coins"), 11);
    EXPECT_TRUE(movedAside().empty());  // a busy file is fine: never moved aside
}

TEST_F(SqliteStoreTest, AnUnusableFolderKeepsValuesForTheRunAndReportsWritesAsFailed) {
    dir.write("blocker", "a file where a folder should be");
    iotest::LogRecorder log;
    auto s = createSqliteStore(dir.file("blocker/sproutle.db"));
    EXPECT_FALSE(s->isPersistent());
    EXPECT_EQ(log.count("cannot open"), 1u);
    EXPECT_FALSE(s->setInt("coins", 70));
    EXPECT_FALSE(s->setInt("level", 2));
    EXPECT_EQ(s->getInt("coins"), 70);
    EXPECT_EQ(s->getString("coins", "?"), "?");
    EXPECT_EQ(log.count("last only for this run"), 1u);
    EXPECT_EQ(iotest::readText(dir.file("blocker")), "a file where a folder should be");
}

TEST(StoreSingleton, OpenUseInMemoryAndInstall) {
    iotest::TempDir dir;
    std::string folder = dir.file("player/data");
    ASSERT_TRUE(Store::open(folder));
    EXPECT_TRUE(Store::get().setInt("level", 12));
    ASSERT_TRUE(Store::open(folder));  // reopening closes the old file first
    EXPECT_EQ(Store::get().getInt("level", 1), 12);
    EXPECT_FALSE(iotest::readText(folder + "/sproutle.db").empty());

    Store::useInMemory();
    EXPECT_FALSE(Store::get().isPersistent());
    EXPECT_EQ(Store::get().getInt("level", 1), 1);
    auto mem = createMemoryStore();
    mem->setString("k", "v");
    Store::install(std::move(mem));
    EXPECT_EQ(Store::get().getString("k"), "v");
    Store::install(nullptr);
    EXPECT_EQ(Store::get().getString("k", "gone"), "gone");
}

}  // namespace
