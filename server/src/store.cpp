#include "store.h"

#include <sqlite3.h>

#include <cstdio>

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

}  // namespace

std::string CouponStore::fault(const char* what) const {
    return path_ + ": " + what + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
}

std::unique_ptr<CouponStore> CouponStore::open(const std::string& path, bool syncFull,
                                               std::string& error) {
    std::unique_ptr<CouponStore> store(new CouponStore());
    store->path_ = path;
    int rc = sqlite3_open_v2(path.c_str(), &store->db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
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

    // Fixed statements without outside input; everything that carries a value is prepared below.
    auto exec = [&](const char* sql, const char* what) {
        if (sqlite3_exec(store->db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            error = store->fault(what);
            return false;
        }
        return true;
    };
    if (!exec("PRAGMA journal_mode=WAL", "cannot switch to WAL")) return nullptr;
    if (!exec(syncFull ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL",
              "cannot set synchronous"))
        return nullptr;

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
    if (!exec(kSchema, "cannot create the coupon table") ||
        !exec("PRAGMA user_version=1", "cannot set schema version") ||
        !exec("COMMIT", "cannot commit schema")) {
        sqlite3_exec(store->db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return nullptr;
    }

    auto prepare = [&](const char* sql, sqlite3_stmt** out) {
        if (sqlite3_prepare_v3(store->db_, sql, -1, SQLITE_PREPARE_PERSISTENT, out, nullptr) !=
            SQLITE_OK) {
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
        !prepare("SELECT uses_left FROM coupons WHERE code = ?1", &store->uses_))
        return nullptr;
    return store;
}

CouponStore::~CouponStore() {
    // finalize reports the last step's fault again, which was handled where it happened.
    for (sqlite3_stmt* st : {insert_, redeem_, count_, uses_}) (void)sqlite3_finalize(st);
    // Closing checkpoints the WAL into the main file when this is the last connection.
    if (db_ && sqlite3_close(db_) != SQLITE_OK)
        std::fprintf(stderr, "%s: cannot close the database cleanly: %s\n", path_.c_str(),
                     sqlite3_errmsg(db_));
}

namespace {

// Binds the insert's values; the code and app come from outside and go in only as bound text.
bool bindInsert(sqlite3_stmt* st, const std::string& code, const std::string* app,
                std::int64_t coins, std::int64_t uses, std::int64_t expires, std::int64_t now) {
    return sqlite3_bind_text(st, 1, code.data(), static_cast<int>(code.size()), SQLITE_TRANSIENT) ==
               SQLITE_OK &&
           (app ? sqlite3_bind_text(st, 2, app->data(), static_cast<int>(app->size()),
                                    SQLITE_TRANSIENT)
                : sqlite3_bind_null(st, 2)) == SQLITE_OK &&
           sqlite3_bind_int64(st, 3, coins) == SQLITE_OK &&
           sqlite3_bind_int64(st, 4, uses) == SQLITE_OK &&
           sqlite3_bind_int64(st, 5, expires) == SQLITE_OK &&
           sqlite3_bind_int64(st, 6, now) == SQLITE_OK;
}

}  // namespace

std::optional<std::string> CouponStore::issueInvitation(const std::string& app,
                                                        std::int64_t coins, std::int64_t uses,
                                                        std::int64_t expires, std::int64_t now,
                                                        std::string& error) {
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

CouponStore::AddResult CouponStore::addCoupon(const std::string& code, std::int64_t coins,
                                              std::int64_t uses, std::int64_t expires,
                                              std::int64_t now, std::string& error) {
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

CouponStore::Redemption CouponStore::redeem(const std::string& code, const std::string& app,
                                            std::int64_t now) {
    std::lock_guard lock(mutex_);
    Redemption r;
    StatementUse use{redeem_};
    if (sqlite3_bind_text(redeem_, 1, code.data(), static_cast<int>(code.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK ||
        sqlite3_bind_int64(redeem_, 2, now) != SQLITE_OK ||
        sqlite3_bind_text(redeem_, 3, app.data(), static_cast<int>(app.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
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

std::int64_t CouponStore::codeCount() {
    std::lock_guard lock(mutex_);
    StatementUse use{count_};
    if (sqlite3_step(count_) != SQLITE_ROW) return -1;
    return sqlite3_column_int64(count_, 0);
}

std::optional<std::int64_t> CouponStore::usesLeft(const std::string& code) {
    std::lock_guard lock(mutex_);
    StatementUse use{uses_};
    if (sqlite3_bind_text(uses_, 1, code.data(), static_cast<int>(code.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK)
        return std::nullopt;
    if (sqlite3_step(uses_) != SQLITE_ROW) return std::nullopt;
    return sqlite3_column_int64(uses_, 0);
}

}  // namespace sproutle::server
