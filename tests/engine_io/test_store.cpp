/*
 * Exercises the key/value store in its memory and SQLite forms, from plain reads and writes to
 * damaged files, refused writes and killed processes. Shared behaviour runs once per backend; the
 * SQLite tests then open the same file through raw SQLite or as plain bytes, so they do not rely
 * on the store's own account. Cases that need lost privileges, resource limits or a sudden death
 * run in forked children, which report by exit status. Tests of the process-wide Store change a
 * singleton that stays in place between tests.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <thread>

#include "IoTestSupport.h"
#include "io/Store.h"

using namespace engine;

namespace {

using Kind = Store::Entry::Kind;

// One row of the parameter list below. The maker is given the test's folder; the memory backend
// ignores it, the SQLite one puts its file there.
struct Backend {
    const char* name;
    std::function<std::unique_ptr<Store>(const std::string& dir)> make;
};

// The folder belongs to the fixture and the store is a local of the test body, so the store closes
// before its folder goes away.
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
    // The length is given explicitly, because building the string from the pointer alone would
    // stop at the NUL after "AB". The minus one drops the literal's own terminator.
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
    // The key exists as a bool, so the caller's 9 comes back and not a converted 0. The second
    // read checks that the warning is not repeated for the same key.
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
    // Five keys were written: coins, max, min, music and mycode. Changing the kind of coins
    // replaced its entry and added none, and the list is ordered by key, which the fixed indexes
    // below depend on.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].key, "coins");
    EXPECT_EQ(entries[0].kind, Kind::String);
    EXPECT_EQ(entries[1].key, "max");
    EXPECT_EQ(entries[1].value, "2147483647");
    EXPECT_EQ(entries[3].key, "music");
    EXPECT_EQ(entries[3].value, "false");
    EXPECT_EQ(entries[4].key, "mycode");
}

// The last argument turns the backend's name into the test name suffix. GoogleTest needs these to
// be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Backends, StoreKinds,
                         ::testing::Values(Backend{"memory", [](const std::string&) { return createMemoryStore(); }},
                                           Backend{"sqlite",
                                                   [](const std::string& d) { return createSqliteStore(d + "/s.db"); }}),
                         [](const auto& info) { return std::string(info.param.name); });

class SqliteStoreTest : public ::testing::Test {
protected:
    std::string path() const { return dir.file("sproutle.db"); }
    // Names in the folder that start with the moved-aside prefix.
    std::vector<std::string> movedAside() const {
        // Returns journals too, since their names carry the same prefix. Sorting puts a database
        // before its own "-wal" file, so index 0 is the database.
        std::vector<std::string> out;
        for (const auto& n : dir.list())
            if (n.rfind("sproutle.db.corrupt-", 0) == 0) out.push_back(n);
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string validStoreBytes() {
        iotest::TempDir other;
        {
            // About 40 KB of values spread over many pages, so cutting the file in half loses real
            // content. The inner scope closes the store before its bytes are read.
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
        // With 1024-byte pages the schema fills page 1, the table page 2 and the primary key's
        // index page 3, which starts at offset 2048. The key text is therefore stored twice, once
        // in the table and once in the index.
        sqlite3_exec(db,
                     "PRAGMA page_size=1024;"
                     "CREATE TABLE kv (key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value TEXT NOT NULL);"
                     "INSERT INTO kv VALUES ('coins', 1, '120');",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
        std::string bytes = iotest::readText(p);
        size_t inIndex = bytes.rfind("coins");  // the index page comes after the table's
        // An EXPECT is used because a fatal ASSERT cannot return from a function that gives back a
        // string.
        EXPECT_GE(inIndex, 2048u);
        // Turns "coins" into "coinz" in the index only. The length stays the same, so the page
        // layout is still valid and just the content disagrees.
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
        // Kind 1 is what setInt stores, and the number itself is kept as text. The row reads 130,
        // so the second set replaced 120.
        EXPECT_EQ(sqlite3_column_int(st, 0), 1);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), "130");
        sqlite3_finalize(st);
        ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &st, nullptr), SQLITE_OK);
        // WAL mode is recorded in the database file, so this separate connection reports the mode
        // the store chose.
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
    // A SQLite header is 100 bytes: the damaged row keeps the 16-byte magic string and ruins the
    // other 84. Bytes 18 and 19 hold the write and read format versions; 3 in both is a value
    // SQLite does not know.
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
        // A journal belongs to the database beside it. It has to move along with the bad file, or
        // it would end up next to the fresh one.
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
        // Sorted order puts the database first, as its name is a prefix of its journal's name.
        // Comparing all bytes shows that the attempt to open it wrote nothing into it.
        EXPECT_TRUE(iotest::readText(d.file(aside[0])) == c.bytes) << "the moved file was changed";
        EXPECT_EQ(iotest::readText(d.file(aside[0] + "-wal")), "old journal");
        EXPECT_EQ(createSqliteStore(p)->getInt("coins"), 60);  // the fresh file persists
    }
}

TEST_F(SqliteStoreTest, ADatabaseOfAnotherShapeIsNotWrittenInto) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
    // The table has the right name but lacks the kind and value columns, so a check for the name
    // alone would accept it.
    ASSERT_EQ(
        sqlite3_exec(db, "CREATE TABLE kv (key TEXT, data BLOB); INSERT INTO kv VALUES ('a', x'00');", nullptr, nullptr, nullptr),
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
        // The temporary store closes at the end of this statement, before the next pass overwrites
        // the file with other garbage.
        createSqliteStore(path());
    }
    auto aside = movedAside();
    ASSERT_EQ(aside.size(), 2u);
    // Each pass wrote its own number into the file, so equal contents would mean that one copy was
    // lost.
    EXPECT_NE(iotest::readText(dir.file(aside[0])), iotest::readText(dir.file(aside[1])));
}

TEST_F(SqliteStoreTest, AFailedWriteReturnsFalseAndKeepsTheOldValue) {
    auto s = createSqliteStore(path(), 50);
    ASSERT_TRUE(s->setInt("coins", 10));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path().c_str(), &other), SQLITE_OK);
    // Takes SQLite's single write lock and holds it. The store can still read in WAL mode but
    // cannot commit until the rollback.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    {
        iotest::LogRecorder log;
        EXPECT_FALSE(s->setInt("coins", 99));
        EXPECT_EQ(log.count("'coins'"), 1u);
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(s->getInt("coins"), 10);
    // The failure must not stick: once the lock is gone the same store writes again, without being
    // reopened.
    EXPECT_TRUE(s->setInt("coins", 11));
    EXPECT_EQ(s->getInt("coins"), 11);
    EXPECT_TRUE(movedAside().empty());  // a busy file is fine: never moved aside
}

TEST_F(SqliteStoreTest, AnUnusableFolderKeepsValuesForTheRunAndReportsWritesAsFailed) {
    // A plain file stands where the parent folder should be, so neither the folder nor the
    // database can be created.
    dir.write("blocker", "a file where a folder should be");
    iotest::LogRecorder log;
    auto s = createSqliteStore(dir.file("blocker/sproutle.db"));
    EXPECT_FALSE(s->isPersistent());
    EXPECT_EQ(log.count("cannot open"), 1u);
    // False means "not saved", not "ignored": the value is held in memory and read back below. Two
    // failed sets give a single warning about it.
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
    // The default comes back instead of 12, so the memory store starts empty and takes over
    // nothing from the file.
    EXPECT_EQ(Store::get().getInt("level", 1), 1);
    auto mem = createMemoryStore();
    mem->setString("k", "v");
    Store::install(std::move(mem));
    EXPECT_EQ(Store::get().getString("k"), "v");
    // Installing null drops the current store, yet get() must still return a usable one: the old
    // "k" is gone and the default is given.
    Store::install(nullptr);
    EXPECT_EQ(Store::get().getString("k", "gone"), "gone");
}

// ---- Telling the truth about what was saved ----

namespace {

// Runs body in a child process and returns its exit status (0: it passed). As root, the child
// drops to an unprivileged user first, so file modes mean what they say there too.
int inChild(const std::function<int()>& body, bool unprivileged = false) {
    pid_t pid = fork();
    if (pid == 0) {
        // The group goes first, because after setuid the process no longer has the right to change
        // it. Status 90 marks a failed drop, apart from the small numbers the bodies return.
        if (unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(90);
        // Leaves with _exit so that the child does not run the parent's exit handlers or go on
        // into the rest of the test run.
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives 100 plus the signal number, for example 109 for SIGKILL, so
    // it cannot pass for a normal result.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// The value as a copy of the main file alone holds it (a backup that leaves the journal out).
std::string sqlValue(const std::string& original, const std::string& key) {
    iotest::TempDir copy;
    const std::string path = copy.file("copy.db");
    copy.write("copy.db", iotest::readText(original));
    sqlite3* db = nullptr;
    std::string out = "(none)";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT value FROM kv WHERE key = ?1", -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
            // The text pointer is valid only until the statement is finalized, so it is copied
            // into out here. An open or prepare that fails, or a missing row, leaves "(none)".
            if (sqlite3_step(st) == SQLITE_ROW) out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        }
        sqlite3_finalize(st);
    }
    // Needed even when the open failed, since SQLite usually hands back a handle in that case too.
    sqlite3_close(db);
    return out;
}

}  // namespace

TEST_F(SqliteStoreTest, AFileItMayOnlyReadIsMovedAsideAndAFreshOneWritten) {
    {
        auto s = createSqliteStore(path());
        ASSERT_TRUE(s->setInt("coins", 120));
    }
    // One damaged byte: a file-format write version SQLite does not know opens read-only.
    std::string bytes = iotest::readText(path());
    ASSERT_GT(bytes.size(), 100u);
    // Only the write version changes here. The read version next to it stays valid, so SQLite
    // opens the file and reads from it, and the trouble would otherwise show up at the first
    // write.
    bytes[18] = 3;
    dir.write("sproutle.db", bytes);
    std::remove((path() + "-wal").c_str());
    iotest::LogRecorder log;
    {
        auto s = createSqliteStore(path());
        EXPECT_TRUE(s->isPersistent());
        EXPECT_TRUE(s->setInt("coins", 60));
        EXPECT_EQ(log.count("format cannot be written"), 1u);
    }
    ASSERT_FALSE(movedAside().empty());
    EXPECT_TRUE(iotest::readText(dir.file(movedAside()[0])) == bytes) << "the damaged file is kept as found";
    EXPECT_EQ(createSqliteStore(path())->getInt("coins"), 60);
}

TEST_F(SqliteStoreTest, ReadOnlyFileOrFolder) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);  // the unprivileged child must reach it
    {
        auto s = createSqliteStore(path());
        ASSERT_TRUE(s->setInt("coins", 120));
        // Brings the value into the main file, because the journal files are deleted below.
        s->checkpoint();
    }
    // Gives folder and file to the same id that inChild switches to, so the owner's mode bits
    // decide what the child may do. Root would pass over them.
    ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(path().c_str(), 65534, 65534), 0);
    std::remove((path() + "-wal").c_str());
    std::remove((path() + "-shm").c_str());

    // A file that may not be written, in a folder that may: moved aside, a fresh one made.
    ASSERT_EQ(::chmod(path().c_str(), 0444), 0);
    // Each return number names the step that failed, as the parent sees only the exit status. The
    // store is a local of the lambda, so it is closed before the child leaves.
    EXPECT_EQ(inChild(
                  [&] {
                      auto s = createSqliteStore(path());
                      if (!s->isPersistent()) return 1;
                      if (s->getInt("coins", 50) != 50) return 2;
                      return s->setInt("coins", 70) ? 0 : 3;
                  },
                  true),
              0);
    ASSERT_FALSE(movedAside().empty());
    EXPECT_EQ(sqlValue(path(), "coins"), "70");

    // A folder that may not be written: nothing can be saved, and every write says so.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    ASSERT_EQ(::chmod(path().c_str(), 0444), 0);
    EXPECT_EQ(inChild(
                  [&] {
                      std::atomic<int> told{0};
                      Store::setWriteFailureListener([&](const std::string&) { ++told; });
                      if (!Store::open(dir.path()) && Store::lastOpen().state != Store::OpenState::NotSaving) return 1;
                      if (Store::get().isPersistent()) return 2;
                      if (Store::lastOpen().message.find(path()) == std::string::npos) return 3;
                      if (Store::get().setInt("coins", 80)) return 4;    // reported as failed...
                      if (Store::get().getInt("coins") != 80) return 5;  // ...yet the run plays on with it
                      // The add reports failure by returning no value, but the running total still
                      // goes from 80 to 81 for this run.
                      if (Store::get().addInt("coins", 1, 50)) return 6;
                      if (Store::get().getInt("coins") != 81) return 7;
                      // The listener holds a reference to told, so it is removed before that local
                      // goes away. Two failed writes, the set and the add, make the expected count
                      // of 2.
                      Store::setWriteFailureListener(nullptr);
                      return told == 2 ? 0 : 8;
                  },
                  true),
              0);
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(sqlValue(path(), "coins"), "70") << "the file was left as it was";
}

TEST_F(SqliteStoreTest, AFullDiskFailsTheWriteAndTellsTheListener) {
    {
        auto s = createSqliteStore(path());
        ASSERT_TRUE(s->setInt("coins", 10));
    }
    // The file-size limit stands in for a full disk: SQLite's writes past it fail.
    EXPECT_EQ(inChild([&] {
                  auto s = createSqliteStore(path());
                  std::vector<std::string> told;
                  Store::setWriteFailureListener([&](const std::string& key) { told.push_back(key); });
                  // Going over the limit raises SIGXFSZ, which kills the process by default. When
                  // it is ignored, the write call returns an error that SQLite can report.
                  signal(SIGXFSZ, SIG_IGN);
                  struct rlimit lim {
                      64 * 1024, 64 * 1024
                  };
                  // Set after the store has opened, and inside a child, so neither the opening nor
                  // the parent's later tests are limited.
                  setrlimit(RLIMIT_FSIZE, &lim);
                  bool failed = false;
                  // Up to 400 values of 1000 bytes are far more than the 64 KB allowed per file,
                  // so a write has to fail before the loop runs out.
                  for (int i = 0; i < 400 && !failed; ++i)
                      failed = !s->setString("filler" + std::to_string(i), std::string(1000, 'f'));
                  if (!failed) return 1;
                  if (told.empty()) return 2;
                  if (s->addInt("coins", 1, 50)) return 3;  // the counter's step fails too...
                  if (s->getInt("coins") != 10) return 4;   // ...and leaves the old value
                  return 0;
              }),
              0);
    EXPECT_EQ(createSqliteStore(path())->getInt("coins"), 10);
}

TEST(StoreCounters, AddIsAtomicAndSaturates) {
    iotest::TempDir dir;
    // The two lambdas have different types; wrapping both in std::function lets one list hold them
    // and one body test both backends.
    for (auto make : {std::function<std::unique_ptr<Store>()>([] { return createMemoryStore(); }),
                      std::function<std::unique_ptr<Store>()>([&] { return createSqliteStore(dir.file("c.db")); })}) {
        auto s = make();
        // The third argument is the starting value for an absent key: 50 + 1 = 51. Later calls
        // start from the stored number and ignore it.
        EXPECT_EQ(s->addInt("coins", 1, 50), 51);
        EXPECT_EQ(s->addInt("coins", INT_MAX, 50), INT_MAX);
        EXPECT_EQ(s->getInt("coins"), INT_MAX);
        EXPECT_EQ(s->addInt("coins", 1, 50), INT_MAX);
        EXPECT_EQ(s->addInt("debt", INT_MIN, 0), INT_MIN);
        EXPECT_EQ(s->addInt("debt", -1, 0), INT_MIN);
        // The step is 64 bits wide, so the sum INT_MIN + INT64_MAX has to be clamped to INT_MAX
        // and not cut down to its low 32 bits.
        EXPECT_EQ(s->addInt("debt", INT64_MAX, 0), INT_MAX);
        // A transaction that gives up keeps nothing of what it wrote.
        EXPECT_FALSE(s->transact([](Store& t) {
            t.setInt("coins", 3);
            return false;
        }));
        EXPECT_EQ(s->getInt("coins"), INT_MAX);
        // 64-bit values: 32-bit readers see the absent value, never a cut one.
        EXPECT_TRUE(s->setInt64("lst", 4102444800));
        EXPECT_EQ(s->getInt64("lst"), 4102444800);
        iotest::LogRecorder log;
        EXPECT_EQ(s->getInt("lst", -1), -1);
        EXPECT_TRUE(s->setInt("old", 1900000000));
        EXPECT_EQ(s->getInt64("old"), 1900000000);
    }
}

TEST(StoreCounters, TwoThreadsAddWithoutLosingAChange) {
    iotest::TempDir dir;
    auto s = createSqliteStore(dir.file("t.db"));
    // Both threads use the same store object. The bool read and the set of another key are mixed
    // in so that the adds also compete with other calls.
    auto work = [&] {
        for (int i = 0; i < 200; ++i) {
            s->addInt("coins", 1, 50);
            s->getBool("adr");
            s->setInt("level", i);
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    // 50 to start with, plus 2 threads of 200 adds each. A read and a write that were not one step
    // would come out lower.
    EXPECT_EQ(s->getInt("coins"), 450);
}

TEST(StoreCounters, TwoProcessesAddWithoutLosingAChange) {
    iotest::TempDir dir;
    std::string p = dir.file("sproutle.db");
    // Creates the file and closes it again before the fork, so the two processes do not race to
    // create it and no open SQLite connection is carried into the child.
    createSqliteStore(p);
    auto work = [&] {
        auto s = createSqliteStore(p, 10000);
        for (int i = 0; i < 300; ++i)
            if (!s->addInt("coins", 1, 50)) return 1;
        return 0;
    };
    pid_t a = fork();
    if (a == 0) _exit(work());
    int other = work();
    int status = 0;
    waitpid(a, &status, 0);
    EXPECT_EQ(other, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // 50 plus 300 adds from each of the two processes.
    EXPECT_EQ(createSqliteStore(p)->getInt("coins"), 650);
}

TEST(StoreFolderLock, ASecondGameOnTheFolderIsToldAndOpensNothing) {
    iotest::TempDir dir;
    ASSERT_TRUE(Store::open(dir.path()));
    ASSERT_TRUE(Store::get().setInt("coins", 77));
    // The other game: its own descriptor on the lock file, so the lock is refused as it would
    // be across processes.
    FolderLock::Result r;
    std::string error;
    EXPECT_FALSE(FolderLock::acquire(dir.path(), r, error));
    EXPECT_EQ(r, FolderLock::Result::InUse);
    EXPECT_NE(error.find(dir.path()), std::string::npos);
    // A refused open must leave a non-persistent store in place, so that nothing in this process
    // writes to the folder the other game is using.
    EXPECT_EQ(inChild([&] {
                  iotest::LogRecorder log;
                  if (Store::open(dir.path())) return 1;
                  if (Store::lastOpen().state != Store::OpenState::InUse) return 2;
                  if (Store::get().isPersistent()) return 3;
                  return Store::lastOpen().message.find("already running") != std::string::npos ? 0 : 4;
              }),
              0);
    Store::useInMemory();  // lets go of the folder
    auto lock = FolderLock::acquire(dir.path(), r, error);
    EXPECT_TRUE(lock);
    EXPECT_EQ(r, FolderLock::Result::Held);
    // The lock taken by hand has to be released first, or the open below would find the folder in
    // use.
    lock.reset();
    ASSERT_TRUE(Store::open(dir.path()));
    EXPECT_EQ(Store::get().getInt("coins"), 77);
    // The singleton outlives this test and would otherwise keep holding the folder.
    Store::useInMemory();
}

TEST_F(SqliteStoreTest, TheJournalIsFoldedInAtCalmMoments) {
    // Whatever a killed run left in the journal is in the main file right after the next open.
    EXPECT_EQ(inChild([&] {
                  auto s = createSqliteStore(path());
                  for (int i = 0; i < 30; ++i) s->setInt("coins", i);
                  // Skipping destructors matters here: a normal close would fold the journal in
                  // and leave nothing for the next open to do. Thirty commits also stay below the
                  // periodic fold at 50.
                  _exit(0);  // no close: the journal stays as a kill leaves it
                  return 0;
              }),
              0);
    auto s = createSqliteStore(path());
    EXPECT_EQ(sqlValue(path(), "coins"), "29");
    struct stat st {};
    EXPECT_TRUE(::stat((path() + "-wal").c_str(), &st) != 0 || st.st_size == 0);
    // Every 50 commits, and on request (going to the background).
    for (int i = 0; i < 120; ++i) s->setInt("level", i);
    // The folds come at commits 50 and 100, and the hundredth writes i = 99. Values 100 to 119 are
    // still in the journal, which the copied main file does not include.
    EXPECT_EQ(sqlValue(path(), "level"), "99");
    s->setInt("level", 500);
    s->checkpoint();
    EXPECT_EQ(sqlValue(path(), "level"), "500");
}

// Kills a writer at random moments; every value it was told is stored must come back.
// SPROUTLE_STORE_KILLS sets the count (a few hundred for a real torture run).
TEST(StoreTorture, KilledWritersLoseNoAcknowledgedValue) {
    int kills = 12;
    // Text that is not a number becomes 0, which is raised to 1 so that at least one round runs.
    if (const char* env = std::getenv("SPROUTLE_STORE_KILLS")) kills = std::max(1, std::atoi(env));
    iotest::TempDir dir;
    const std::string p = dir.file("sproutle.db");
    // A fixed seed repeats the same delays, although the exact moment of each kill still depends
    // on scheduling.
    std::srand(12345);
    long long acknowledged = 0;
    for (int k = 0; k < kills; ++k) {
        int pipefd[2];
        ASSERT_EQ(pipe(pipefd), 0);
        pid_t pid = fork();
        if (pid == 0) {
            close(pipefd[0]);
            auto s = createSqliteStore(p);
            for (;;) {
                // The number goes into the pipe only after addInt has returned it, so whatever the
                // parent reads was already acknowledged as stored.
                auto v = s->addInt("coins", 1, 0);
                if (!v) _exit(3);
                long long n = *v;
                if (write(pipefd[1], &n, sizeof n) != static_cast<ssize_t>(sizeof n)) _exit(4);
            }
        }
        // The parent must close its own write end. Otherwise the read loop below would never see
        // the end of the pipe and would hang.
        close(pipefd[1]);
        // Waits 2 to just under 32 milliseconds, so a kill can land while the store is opening as
        // well as during a write.
        usleep(static_cast<useconds_t>(2000 + std::rand() % 30000));
        kill(pid, SIGKILL);
        long long n;
        while (read(pipefd[0], &n, sizeof n) == static_cast<ssize_t>(sizeof n)) acknowledged = std::max(acknowledged, n);
        close(pipefd[0]);
        waitpid(pid, nullptr, 0);
        // The one write in flight may or may not have landed; nothing before it may be lost.
        auto s = createSqliteStore(p);
        int stored = s->getInt("coins", 0);
        ASSERT_GE(stored, acknowledged) << "after kill " << k;
        ASSERT_LE(stored, acknowledged + 1) << "after kill " << k;
        // Carries an unreported last write into the next round. With 41 acknowledged and 42
        // stored, a next child that stores 43 but is killed before reporting it would otherwise
        // break the upper bound of 42.
        acknowledged = stored;
    }
    // Guards against a run in which every child died before storing anything, as the bounds above
    // would hold for that too.
    EXPECT_GT(acknowledged, 0);
}

}  // namespace
