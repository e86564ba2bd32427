#include "store.h"

#include <sqlite3.h>

#include <cstdio>
#include <mutex>

#include "codes.h"

namespace sproutle::server {

namespace {

constexpr int kSchemaVersion = 1;
constexpr int kIssueAttempts = 8;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS coupons("
    " code TEXT PRIMARY KEY NOT NULL,"
    " app TEXT,"  // NULL: every app (operator coupons)
    " coins INTEGER NOT NULL CHECK(coins > 0),"
    " uses_left INTEGER NOT NULL CHECK(uses_left >= 0),"
    " expires INTEGER NOT NULL DEFAULT 0,"  // Unix time from which it is refused; 0: never
    " created INTEGER NOT NULL"
    ") WITHOUT ROWID";

// Resets a statement however its use ended, so a failed step never leaves it holding a lock.
// sqlite3_reset only repeats the code of the step that failed, which its caller has handled, and
// sqlite3_clear_bindings cannot fail.
struct StatementUse {
    sqlite3_stmt* stmt;
    ~StatementUse() {
        (void)sqlite3_reset(stmt);
        (void)sqlite3_clear_bindings(stmt);
    }
};

class SqliteStore final : public CouponStore {
public:
    static std::unique_ptr<CouponStore> open(const std::string& path, bool syncFull, std::string& error);
    ~SqliteStore() override;

    std::optional<std::string> issueInvitation(const std::string& app, std::int64_t coins, std::int64_t uses,
                                               std::int64_t expires, std::int64_t now, std::string& error) override;
    AddResult addCoupon(const std::string& code, std::int64_t coins, std::int64_t uses, std::int64_t expires, std::int64_t now,
                        std::string& error) override;
    Redemption redeem(const std::string& code, const std::string& app, std::int64_t now) override;
    std::int64_t codeCount() override;
    std::int64_t liveCodeCount(std::int64_t now) override;
    std::int64_t purgeDead(std::int64_t now, std::string& error) override;
    bool ping(std::string& error) override;
    std::optional<std::int64_t> usesLeft(const std::string& code) override;
    std::string describe() const override { return path_; }

private:
    SqliteStore() = default;
    std::string fault(const char* what) const;

    std::string path_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* redeem_ = nullptr;
    sqlite3_stmt* count_ = nullptr;
    sqlite3_stmt* purge_ = nullptr;
    sqlite3_stmt* uses_ = nullptr;
    std::mutex mutex_;  // one connection, shared by the service's threads
};

}  // namespace

std::string SqliteStore::fault(const char* what) const {
    return path_ + ": " + what + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
}

std::unique_ptr<CouponStore> SqliteStore::open(const std::string& path, bool syncFull, std::string& error) {
    std::unique_ptr<SqliteStore> store(new SqliteStore());
    store->path_ = path;
    int rc =
        sqlite3_open_v2(path.c_str(), &store->db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        error = store->fault("cannot open database");
        return nullptr;
    }
    // Extended codes tell a taken code (SQLITE_CONSTRAINT_PRIMARYKEY) from other constraint faults.
    if (sqlite3_extended_result_codes(store->db_, 1) != SQLITE_OK) {
        error = store->fault("cannot enable extended result codes");
        return nullptr;
    }
    // Another process (add-coupon while the service runs) may hold the write lock for a moment.
    if (sqlite3_busy_timeout(store->db_, 5000) != SQLITE_OK) {
        error = store->fault("cannot set busy timeout");
        return nullptr;
    }

    // A damaged file must not be served: a lost page could hand out codes twice or lose them.
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(store->db_, "PRAGMA quick_check", -1, &st, nullptr) != SQLITE_OK) {
            error = store->fault("cannot check the database");
            return nullptr;
        }
        std::string verdict;
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(st, 0);
            if (verdict.size() < 300)
                verdict += std::string(verdict.empty() ? "" : "; ") + (t ? reinterpret_cast<const char*>(t) : "");
        }
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) {
            error = store->fault("the database is damaged or not a database; restore it from a backup");
            return nullptr;
        }
        if (verdict != "ok") {
            error = path + ": the database is damaged (quick_check: " + verdict + "); restore it from a backup";
            return nullptr;
        }
    }

    // Fixed statements without outside input; everything that carries a value is prepared below.
    auto exec = [&](const char* sql, const char* what) {
        if (sqlite3_exec(store->db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            error = store->fault(what);
            return false;
        }
        return true;
    };
    if (!exec("PRAGMA journal_mode=WAL", "cannot switch to WAL")) return nullptr;
    if (!exec(syncFull ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL", "cannot set synchronous")) return nullptr;

    // Check what journal mode we really got: WAL is refused silently on some file systems.
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(store->db_, "PRAGMA journal_mode", -1, &st, nullptr) != SQLITE_OK) {
            error = store->fault("cannot read journal mode");
            return nullptr;
        }
        std::string mode;
        if (sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(st, 0);
            mode = t ? reinterpret_cast<const char*>(t) : "";
        }
        sqlite3_finalize(st);
        if (mode != "wal") {
            error = path + ": the database is not in WAL mode (got \"" + mode + "\")";
            return nullptr;
        }
    }

    int version = -1;
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(store->db_, "PRAGMA user_version", -1, &st, nullptr) != SQLITE_OK) {
            error = store->fault("cannot read schema version");
            return nullptr;
        }
        if (sqlite3_step(st) == SQLITE_ROW) version = sqlite3_column_int(st, 0);
        int frc = sqlite3_finalize(st);
        if (version < 0 || frc != SQLITE_OK) {
            error = store->fault("cannot read schema version");
            return nullptr;
        }
    }
    if (version > kSchemaVersion) {
        error = path + ": made by a newer server (schema " + std::to_string(version) + ")";
        return nullptr;
    }
    if (!exec("BEGIN IMMEDIATE", "cannot start schema transaction")) return nullptr;
    if (!exec(kSchema, "cannot create the coupon table") || !exec("PRAGMA user_version=1", "cannot set schema version") ||
        !exec("COMMIT", "cannot commit schema")) {
        sqlite3_exec(store->db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return nullptr;
    }

    auto prepare = [&](const char* sql, sqlite3_stmt** out) {
        if (sqlite3_prepare_v3(store->db_, sql, -1, SQLITE_PREPARE_PERSISTENT, out, nullptr) != SQLITE_OK) {
            error = store->fault("cannot prepare statement");
            return false;
        }
        return true;
    };
    if (!prepare("INSERT INTO coupons(code, app, coins, uses_left, expires, created)"
                 " VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
                 &store->insert_) ||
        !prepare("UPDATE coupons SET uses_left = uses_left - 1"
                 " WHERE code = ?1 AND uses_left > 0 AND (expires = 0 OR expires > ?2)"
                 " AND (app IS NULL OR app = ?3) RETURNING coins",
                 &store->redeem_) ||
        !prepare("SELECT count(*) FROM coupons", &store->count_) ||
        // By ranges of the key, so one pass never holds the write lock for the whole table.
        !prepare("DELETE FROM coupons WHERE code >= ?2 AND code < ?3"
                 " AND (uses_left = 0 OR (expires <> 0 AND expires <= ?1))",
                 &store->purge_) ||
        !prepare("SELECT uses_left FROM coupons WHERE code = ?1", &store->uses_))
        return nullptr;
    return std::unique_ptr<CouponStore>(store.release());
}

SqliteStore::~SqliteStore() {
    // finalize reports the last step's fault again, which was handled where it happened.
    for (sqlite3_stmt* st : {insert_, redeem_, count_, purge_, uses_}) (void)sqlite3_finalize(st);
    // Closing checkpoints the WAL into the main file when this is the last connection.
    if (db_ && sqlite3_close(db_) != SQLITE_OK)
        std::fprintf(stderr, "%s: cannot close the database cleanly: %s\n", path_.c_str(), sqlite3_errmsg(db_));
}

namespace {

// Binds the insert's values; the code and app come from outside and go in only as bound text.
bool bindInsert(sqlite3_stmt* st, const std::string& code, const std::string* app, std::int64_t coins, std::int64_t uses,
                std::int64_t expires, std::int64_t now) {
    return sqlite3_bind_text(st, 1, code.data(), static_cast<int>(code.size()), SQLITE_TRANSIENT) == SQLITE_OK &&
           (app ? sqlite3_bind_text(st, 2, app->data(), static_cast<int>(app->size()), SQLITE_TRANSIENT)
                : sqlite3_bind_null(st, 2)) == SQLITE_OK &&
           sqlite3_bind_int64(st, 3, coins) == SQLITE_OK && sqlite3_bind_int64(st, 4, uses) == SQLITE_OK &&
           sqlite3_bind_int64(st, 5, expires) == SQLITE_OK && sqlite3_bind_int64(st, 6, now) == SQLITE_OK;
}

}  // namespace

std::optional<std::string> SqliteStore::issueInvitation(const std::string& app, std::int64_t coins, std::int64_t uses,
                                                        std::int64_t expires, std::int64_t now, std::string& error) {
    std::lock_guard lock(mutex_);
    for (int attempt = 0; attempt < kIssueAttempts; ++attempt) {
        auto code = generateCode();
        if (!code) {
            error = "the system random source failed";
            return std::nullopt;
        }
        StatementUse use{insert_};
        if (!bindInsert(insert_, *code, &app, coins, uses, expires, now)) {
            error = fault("cannot bind code values");
            return std::nullopt;
        }
        int rc = sqlite3_step(insert_);
        if (rc == SQLITE_DONE) return code;
        if (rc == SQLITE_CONSTRAINT_PRIMARYKEY) continue;  // taken already: draw again
        error = fault("cannot store code");
        return std::nullopt;
    }
    error = "no free code after " + std::to_string(kIssueAttempts) + " draws";
    return std::nullopt;
}

CouponStore::AddResult SqliteStore::addCoupon(const std::string& code, std::int64_t coins, std::int64_t uses,
                                              std::int64_t expires, std::int64_t now, std::string& error) {
    std::lock_guard lock(mutex_);
    StatementUse use{insert_};
    if (!bindInsert(insert_, code, nullptr, coins, uses, expires, now)) {
        error = fault("cannot bind coupon values");
        return AddResult::Failed;
    }
    int rc = sqlite3_step(insert_);
    if (rc == SQLITE_DONE) return AddResult::Added;
    if (rc == SQLITE_CONSTRAINT_PRIMARYKEY) return AddResult::Exists;
    error = fault("cannot store coupon");
    return AddResult::Failed;
}

CouponStore::Redemption SqliteStore::redeem(const std::string& code, const std::string& app, std::int64_t now) {
    std::lock_guard lock(mutex_);
    Redemption r;
    StatementUse use{redeem_};
    if (sqlite3_bind_text(redeem_, 1, code.data(), static_cast<int>(code.size()), SQLITE_TRANSIENT) != SQLITE_OK ||
        sqlite3_bind_int64(redeem_, 2, now) != SQLITE_OK ||
        sqlite3_bind_text(redeem_, 3, app.data(), static_cast<int>(app.size()), SQLITE_TRANSIENT) != SQLITE_OK) {
        r.ok = false;
        r.error = fault("cannot bind redemption values");
        return r;
    }
    int rc = sqlite3_step(redeem_);
    std::int64_t coins = 0;
    if (rc == SQLITE_ROW) {
        coins = sqlite3_column_int64(redeem_, 0);
        rc = sqlite3_step(redeem_);  // the change is committed when the statement completes
    }
    if (rc != SQLITE_DONE) {
        r.ok = false;
        r.error = fault("cannot redeem");
        return r;
    }
    r.coins = coins;
    return r;
}

std::int64_t SqliteStore::codeCount() {
    std::lock_guard lock(mutex_);
    StatementUse use{count_};
    if (sqlite3_step(count_) != SQLITE_ROW) return -1;
    return sqlite3_column_int64(count_, 0);
}

std::optional<std::int64_t> SqliteStore::usesLeft(const std::string& code) {
    std::lock_guard lock(mutex_);
    StatementUse use{uses_};
    if (sqlite3_bind_text(uses_, 1, code.data(), static_cast<int>(code.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        return std::nullopt;
    if (sqlite3_step(uses_) != SQLITE_ROW) return std::nullopt;
    return sqlite3_column_int64(uses_, 0);
}

}  // namespace sproutle::server

namespace sproutle::server {

std::int64_t SqliteStore::liveCodeCount(std::int64_t now) {
    // Counting millions of codes takes a while: on a reading connection of its own, which WAL
    // lets run beside the writer, so requests do not wait for it.
    sqlite3* reader = nullptr;
    sqlite3_stmt* st = nullptr;
    std::int64_t n = -1;
    if (sqlite3_open_v2(path_.c_str(), &reader, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK &&
        sqlite3_busy_timeout(reader, 5000) == SQLITE_OK &&
        sqlite3_prepare_v2(reader, "SELECT count(*) FROM coupons WHERE uses_left > 0 AND (expires = 0 OR expires > ?1)", -1, &st,
                           nullptr) == SQLITE_OK &&
        sqlite3_bind_int64(st, 1, now) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    (void)sqlite3_finalize(st);
    (void)sqlite3_close(reader);
    return n;
}

std::int64_t SqliteStore::purgeDead(std::int64_t now, std::string& error) {
    // Codes are 8 letters or digits: stepping over the first character covers them all.
    static const std::string kBounds = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ[";
    std::int64_t deleted = 0;
    for (std::size_t i = 0; i + 1 < kBounds.size(); ++i) {
        std::lock_guard lock(mutex_);
        StatementUse use{purge_};
        std::string from(1, kBounds[i]), to(1, kBounds[i + 1]);
        if (sqlite3_bind_int64(purge_, 1, now) != SQLITE_OK ||
            sqlite3_bind_text(purge_, 2, from.data(), 1, SQLITE_TRANSIENT) != SQLITE_OK ||
            sqlite3_bind_text(purge_, 3, to.data(), 1, SQLITE_TRANSIENT) != SQLITE_OK || sqlite3_step(purge_) != SQLITE_DONE) {
            error = fault("cannot purge dead codes");
            return -1;
        }
        deleted += sqlite3_changes(db_);
    }
    return deleted;
}

bool SqliteStore::ping(std::string& error) {
    std::lock_guard lock(mutex_);
    // Reads the table, so a file gone bad under the service shows here; fixed text, no input.
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db_, "SELECT code FROM coupons LIMIT 1", -1, &st, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(st);
    (void)sqlite3_finalize(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        error = fault("cannot read the coupon table");
        return false;
    }
    return true;
}

std::unique_ptr<CouponStore> openPostgres(const std::string& address, std::string& error, int connections);

std::string redactDatabaseAddress(const std::string& db) {
    // scheme://user:password@host/... and password=... in a parameter list or query
    std::string out = db;
    auto scheme = out.find("://");
    if (scheme != std::string::npos) {
        auto at = out.find('@', scheme + 3);
        auto colon = out.find(':', scheme + 3);
        if (at != std::string::npos && colon != std::string::npos && colon < at) out.replace(colon + 1, at - colon - 1, "***");
    }
    for (std::size_t at = 0; (at = out.find("password=", at)) != std::string::npos;) {
        at += 9;
        auto end = out.find_first_of("& ", at);
        out.replace(at, (end == std::string::npos ? out.size() : end) - at, "***");
    }
    return out;
}

std::unique_ptr<CouponStore> CouponStore::open(const std::string& db, bool syncFull, std::string& error, int connections) {
    if (db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0) return openPostgres(db, error, connections);
    return SqliteStore::open(db, syncFull, error);
}

}  // namespace sproutle::server
