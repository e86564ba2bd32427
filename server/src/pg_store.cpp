// The coupon table and the rate limits in a PostgreSQL database that several instances share.
#include <libpq-fe.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "codes.h"
#include "store.h"

namespace sproutle::server {

namespace {

// The number kMigrate writes into an empty schema_version table; start() refuses a database that
// holds a higher one.
constexpr int kSchemaVersion = 1;
// Draws issueInvitation() makes before it gives up. A taken code uses one up, while a database
// failure ends the loop at once.
constexpr int kIssueAttempts = 8;

// Several instances may start at once: the migration runs under an advisory lock, one at a time.
constexpr const char* kMigrate =
    "SELECT pg_advisory_xact_lock(7306431902);"
    "CREATE TABLE IF NOT EXISTS schema_version(version integer NOT NULL);"
    "CREATE TABLE IF NOT EXISTS coupons("
    " code text PRIMARY KEY,"
    " app text,"  // NULL: every app (operator coupons)
    " coins bigint NOT NULL CHECK(coins > 0),"
    " uses_left bigint NOT NULL CHECK(uses_left >= 0),"
    " expires bigint NOT NULL DEFAULT 0,"  // Unix time from which it is refused; 0: never
    " created bigint NOT NULL);"
    // Token buckets; full_at is when a bucket is full again and can be forgotten.
    "CREATE TABLE IF NOT EXISTS rate_buckets("
    " key text PRIMARY KEY,"
    " tokens double precision NOT NULL,"
    " updated double precision NOT NULL,"
    " full_at double precision NOT NULL);"
    "CREATE INDEX IF NOT EXISTS rate_buckets_full_at ON rate_buckets(full_at);"
    "INSERT INTO schema_version(version) SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM schema_version);";

// params is the number of $ parameters in sql, and the count a caller hands to run() has to be the
// same. name is also what appears in error texts.
struct Statement {
    const char* name;
    const char* sql;
    int params;
};

// $-parameters only: outside text never becomes part of a statement.
const Statement kStatements[] = {
    {"insert",
     "INSERT INTO coupons(code, app, coins, uses_left, expires, created)"
     " VALUES($1, $2, $3::bigint, $4::bigint, $5::bigint, $6::bigint) ON CONFLICT (code) DO NOTHING",
     6},
    // One statement: the row lock makes a racing second claim re-check uses_left > 0.
    {"redeem",
     "UPDATE coupons SET uses_left = uses_left - 1"
     " WHERE code = $1 AND uses_left > 0 AND (expires = 0 OR expires > $2::bigint)"
     " AND (app IS NULL OR app = $3) RETURNING coins",
     3},
    {"count", "SELECT count(*) FROM coupons", 0},
    {"live", "SELECT count(*) FROM coupons WHERE uses_left > 0 AND (expires = 0 OR expires > $1::bigint)", 1},
    {"purge", "DELETE FROM coupons WHERE uses_left = 0 OR (expires <> 0 AND expires <= $1::bigint)", 1},
    {"purge_rates", "DELETE FROM rate_buckets WHERE full_at <= $1::float8", 1},
    {"uses", "SELECT uses_left FROM coupons WHERE code = $1", 1},
    {"ping", "SELECT 1", 0},
    // A token bucket taken in one statement, so instances racing on one key never both get the
    // last token. $2 per second, $3 burst, $4 now; no row back means the bucket is empty.
    {"take",
     "INSERT INTO rate_buckets AS b(key, tokens, updated, full_at)"
     " VALUES($1, $3::float8 - 1, $4::float8, $4::float8 + 1 / $2::float8)"
     " ON CONFLICT (key) DO UPDATE SET"
     "  tokens = LEAST($3::float8, b.tokens + GREATEST(0, $4::float8 - b.updated) * $2::float8) - 1,"
     "  updated = GREATEST(b.updated, $4::float8),"
     "  full_at = GREATEST(b.updated, $4::float8) + ($3::float8 -"
     "   (LEAST($3::float8, b.tokens + GREATEST(0, $4::float8 - b.updated) * $2::float8) - 1)) / $2::float8"
     " WHERE LEAST($3::float8, b.tokens + GREATEST(0, $4::float8 - b.updated) * $2::float8) >= 1"
     " RETURNING tokens",
     4},
};

// Owns one result and clears it on every path out of a scope. Copying is barred because two owners
// would clear it twice.
class PgResult {
public:
    explicit PgResult(PGresult* r) : r_(r) {}
    ~PgResult() { PQclear(r_); }
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;
    PGresult* get() const { return r_; }
    // libpq returns a null result when it runs out of memory or cannot send, and that counts as a
    // failure like any other.
    ExecStatusType status() const { return r_ ? PQresultStatus(r_) : PGRES_FATAL_ERROR; }

private:
    PGresult* r_;
};

// libpq messages end in a newline and may carry further lines, which would break a one-line log
// entry: "ERROR: x\nDETAIL: y\n" becomes "ERROR: x". Null gives an empty string.
std::string firstLine(const char* text) {
    std::string s = text ? text : "";
    auto nl = s.find('\n');
    return nl == std::string::npos ? s : s.substr(0, nl);
}

// Connections kept open for one kind of work.
struct Pool {
    int size = 1;
    // When false, take() turns synchronous_commit off on each connection it opens for this pool.
    bool durable = true;
    std::mutex mutex;
    std::condition_variable returned;
    // Used as a stack, so the connection given back last is lent out next. The mutex guards this
    // list and open.
    std::vector<PGconn*> idle;
    // Connections that exist or are being made, idle or lent out. It must not exceed size, and a
    // lost connection has to be taken off or its place is gone for good.
    int open = 0;
};

// Calls may come from several threads: each borrows a connection through run() for one prepared
// statement, and the address and sizes do not change after construction. Coupon work uses codes_
// and token buckets use rates_, so a slow coupon statement does not take a connection from the
// rate limits.
class PgStore final : public CouponStore {
public:
    // shown_ is made from address_, as the parameter has been moved from by then; this relies on
    // address_ being declared first. A count below 1 becomes 1, because take() would wait forever
    // on a pool of size 0.
    PgStore(std::string address, int connections)
        : address_(std::move(address)), shown_(redactDatabaseAddress(address_)), size_(connections < 1 ? 1 : connections) {
        // The store may open this many connections plus the rate pool's max(2, size_ / 4): 16
        // makes 20 in all and 4 makes 6. The database has to allow that sum for each instance.
        codes_.size = size_;
        // Rate-limit state need not survive a crash (a lost token only spares an address one
        // guess), so its commits do not wait for the disk; codes and uses always do.
        rates_.size = std::max(2, size_ / 4);  // one quick statement each
        rates_.durable = false;
    }
    // Closes the idle connections; one still lent out is not in the lists, so every call must have
    // returned before the store goes.
    ~PgStore() override {
        for (Pool* p : {&codes_, &rates_})
            for (auto* c : p->idle) PQfinish(c);
    }

    // Must succeed before the store is used. It takes no lock, as no other thread knows the store
    // yet, and the connection it opens becomes the first idle one of codes_. The rate pool stays
    // empty until the first takeToken().
    bool start(std::string& error) {
        PGconn* c = connect(error);
        if (!c) return false;
        // All statements go in one string: PQexec stops at the first that fails and returns the
        // last result, so one check covers the whole migration. The advisory lock belongs to the
        // transaction and is held until it ends.
        PgResult r(PQexec(c, ("BEGIN;" + std::string(kMigrate)).c_str()));
        bool ok = r.status() == PGRES_COMMAND_OK || r.status() == PGRES_TUPLES_OK;
        if (ok) {
            PgResult v(PQexec(c, "SELECT max(version) FROM schema_version"));
            int version = v.status() == PGRES_TUPLES_OK && PQntuples(v.get()) == 1 ? std::atoi(PQgetvalue(v.get(), 0, 0)) : -1;
            // Checked before the commit, so the rollback undoes whatever the migration added to a
            // database this server must not use.
            if (version > kSchemaVersion) {
                error = shown_ + ": made by a newer server (schema " + std::to_string(version) + ")";
                PgResult rb(PQexec(c, "ROLLBACK"));
                PQfinish(c);
                return false;
            }
            PgResult commit(PQexec(c, "COMMIT"));
            ok = commit.status() == PGRES_COMMAND_OK;
        }
        if (!ok) {
            // The message is stored in the connection, so it is copied before PQfinish() frees it.
            // Closing also makes the server roll back the open transaction.
            error = shown_ + ": cannot create the schema: " + firstLine(PQerrorMessage(c));
            PQfinish(c);
            return false;
        }
        if (!prepare(c, error)) {
            PQfinish(c);
            return false;
        }
        codes_.idle.push_back(c);
        codes_.open = 1;
        return true;
    }

    // Leaves the check for a free code to the insert itself: asking first and inserting later
    // would let two instances pick the same one.
    std::optional<std::string> issueInvitation(const std::string& app, std::int64_t coins, std::int64_t uses,
                                               std::int64_t expires, std::int64_t now, std::string& error) override {
        for (int attempt = 0; attempt < kIssueAttempts; ++attempt) {
            auto code = generateCode();
            if (!code) {
                error = "the system random source failed";
                return std::nullopt;
            }
            int added = insert(*code, &app, coins, uses, expires, now, error);
            if (added < 0) return std::nullopt;
            // 0 falls through to another draw: the code existed and its row was left as it was.
            if (added == 1) return code;
        }
        error = "no free code after " + std::to_string(kIssueAttempts) + " draws";
        return std::nullopt;
    }

    // The null app is stored as SQL NULL, which the redeem statement accepts for every app.
    AddResult addCoupon(const std::string& code, std::int64_t coins, std::int64_t uses, std::int64_t expires, std::int64_t now,
                        std::string& error) override {
        int added = insert(code, nullptr, coins, uses, expires, now, error);
        return added < 0 ? AddResult::Failed : added == 1 ? AddResult::Added : AddResult::Exists;
    }

    // A returned row means that one use has been spent. No row means the code is unknown, used up,
    // expired or for another app; that is no error, so ok is true and coins is left untouched.
    // With one use left, the first call gets the coins and the second gets no row.
    Redemption redeem(const std::string& code, const std::string& app, std::int64_t now) override {
        Redemption out;
        std::string t = std::to_string(now);
        // The order is that of $1 to $3: code, time, app. The array holds bare pointers, so the
        // time text needs a named string that outlives the call.
        const char* values[] = {code.c_str(), t.c_str(), app.c_str()};
        run("redeem", values, 3, out.error, [&](PGresult* r) {
            if (PQntuples(r) == 1) out.coins = std::strtoll(PQgetvalue(r, 0, 0), nullptr, 10);
        });
        out.ok = out.error.empty();
        if (!out.ok) out.coins = 0;
        return out;
    }

    // Counts every row, dead ones included, and gives -1 on failure.
    std::int64_t codeCount() override { return countWith("count", nullptr, 0); }

    std::int64_t liveCodeCount(std::int64_t now) override {
        std::string t = std::to_string(now);
        const char* values[] = {t.c_str()};
        return countWith("live", values, 1);
    }

    // Deletes the codes redeem() would refuse at this time whatever the app, then the buckets that
    // are full again, which a missing row stands for just as well. These are two commits and the
    // count covers coupons alone: a failure of the second gives -1 with the first already done.
    std::int64_t purgeDead(std::int64_t now, std::string& error) override {
        std::string t = std::to_string(now);
        const char* values[] = {t.c_str()};
        std::int64_t deleted = -1;
        if (!run("purge", values, 1, error, [&](PGresult* r) { deleted = std::strtoll(PQcmdTuples(r), nullptr, 10); })) return -1;
        if (!run(rates_, "purge_rates", values, 1, error, [](PGresult*) {})) return -1;
        return deleted;
    }

    // Goes through the coupon pool, so it also waits when all of that pool's connections are busy.
    bool ping(std::string& error) override {
        return run("ping", nullptr, 0, error, [](PGresult*) {});
    }

    // An unknown code and a failed query both give no value.
    std::optional<std::int64_t> usesLeft(const std::string& code) override {
        const char* values[] = {code.c_str()};
        std::optional<std::int64_t> out;
        std::string error;
        run("uses", values, 1, error, [&](PGresult* r) {
            if (PQntuples(r) == 1) out = std::strtoll(PQgetvalue(r, 0, 0), nullptr, 10);
        });
        return out;
    }

    // At 0.5 tokens a second and a burst of 3, a first call at time 100 leaves 2 tokens and
    // full_at 102. A call at 101 refills to 2.5, leaves 1.5 and sets full_at to 101 + 1.5 / 0.5 =
    // 104. A time before the stored one refills nothing and does not move it back. perSecond must
    // be above 0, as the statement divides by it.
    Take takeToken(const std::string& bucket, double perSecond, double burst, double now, std::string* why = nullptr) override {
        char rate[40], cap[40], at[40];
        // 17 significant digits bring a double through text unchanged.
        std::snprintf(rate, sizeof rate, "%.17g", perSecond);
        std::snprintf(cap, sizeof cap, "%.17g", burst);
        std::snprintf(at, sizeof at, "%.17g", now);
        const char* values[] = {bucket.c_str(), rate, cap, at};
        bool allowed = false;
        std::string error;
        // Failed is kept apart from Limited so the caller can tell a broken database from an empty
        // bucket.
        if (!run(rates_, "take", values, 4, error, [&](PGresult* r) { allowed = PQntuples(r) == 1; })) {
            if (why) *why = error;
            return Take::Failed;
        }
        return allowed ? Take::Allowed : Take::Limited;
    }

    // The redacted form, as in the error texts; after construction the full address is read by
    // connect() alone.
    std::string describe() const override { return shown_; }

private:
    PGconn* connect(std::string& error) {
        // Without these a database host that stops answering holds a worker for the kernel's
        // TCP give-up time (a quarter of an hour) per call, and a connect waits as long. The
        // address comes last, so a value it sets itself wins.
        static const char* const keys[] = {"connect_timeout",  "keepalives",       "keepalives_idle", "keepalives_interval",
                                           "keepalives_count", "tcp_user_timeout", "dbname",          nullptr};
        // Paired with keys by position, so both arrays change together. connect_timeout is in
        // seconds and tcp_user_timeout in milliseconds, here 15 s.
        const char* const values[] = {"5", "1", "10", "5", "3", "15000", address_.c_str(), nullptr};
        // The final 1 lets dbname hold a whole connection string or URI instead of a bare database
        // name.
        PGconn* c = PQconnectdbParams(keys, values, 1);
        if (!c || PQstatus(c) != CONNECTION_OK) {
            error = shown_ + ": cannot connect: " + firstLine(c ? PQerrorMessage(c) : "out of memory");
            // Needed after a failed attempt too, as libpq hands back an object that must be freed;
            // null is accepted.
            PQfinish(c);
            return nullptr;
        }
        // The server's notices ("relation ... already exists, skipping" at every start) are
        // no news; warnings still reach standard error.
        PQsetNoticeProcessor(
            c,
            [](void*, const char* message) {
                if (message && std::strncmp(message, "NOTICE:", 7) != 0) std::fprintf(stderr, "postgresql: %s", message);
            },
            nullptr);
        return c;
    }

    // Prepared statements belong to one connection, so a new one must pass through here before
    // run() may use it. On failure the caller closes it.
    bool prepare(PGconn* c, std::string& error) {
        for (const auto& st : kStatements) {
            PgResult r(PQprepare(c, st.name, st.sql, st.params, nullptr));
            if (r.status() != PGRES_COMMAND_OK) {
                error = shown_ + ": cannot prepare " + st.name + ": " + firstLine(PQerrorMessage(c));
                return false;
            }
        }
        return true;
    }

    // A connection for one call: an idle one, a new one while fewer than the pool's size are
    // open, or the next one given back.
    PGconn* take(Pool& pool, std::string& error) {
        std::unique_lock lock(pool.mutex);
        for (;;) {
            if (!pool.idle.empty()) {
                PGconn* c = pool.idle.back();
                pool.idle.pop_back();
                return c;
            }
            if (pool.open < pool.size) {
                // Counted before the lock is released, so threads connecting at the same time
                // cannot exceed the size. Connecting can take seconds, and others must be able to
                // borrow and give back meanwhile.
                ++pool.open;
                lock.unlock();
                PGconn* c = connect(error);
                if (c && !pool.durable) {
                    // Holds for the session, so it is set once when the connection is made and not
                    // for every statement.
                    PgResult r(PQexec(c, "SET synchronous_commit = off"));
                    if (r.status() != PGRES_COMMAND_OK) {
                        error = shown_ + ": cannot set synchronous_commit: " + firstLine(PQerrorMessage(c));
                        PQfinish(c);
                        c = nullptr;
                    }
                }
                if (c && !prepare(c, error)) {
                    PQfinish(c);
                    c = nullptr;
                }
                if (!c) {
                    // The place is handed back and a waiter woken to try it; otherwise that thread
                    // could sleep on with no connection left to be returned.
                    lock.lock();
                    --pool.open;
                    pool.returned.notify_one();
                }
                return c;
            }
            // Waking promises nothing, since another thread may have been quicker, so the loop
            // looks again. The wait itself has no time limit.
            pool.returned.wait(lock);
        }
    }

    // Must follow every successful take(), or the pool shrinks by one.
    void give(Pool& pool, PGconn* c) {
        std::lock_guard lock(pool.mutex);
        if (c && PQstatus(c) == CONNECTION_OK) {
            pool.idle.push_back(c);
        } else {
            // A broken connection is dropped; the next call opens a fresh one.
            PQfinish(c);
            --pool.open;
        }
        // Also after a broken connection, because the waiter can now open a new one.
        pool.returned.notify_one();
    }

    template <typename OnResult>
    bool run(const char* statement, const char* const* values, int count, std::string& error, OnResult&& onResult) {
        return run(codes_, statement, values, count, error, std::forward<OnResult>(onResult));
    }

    // onResult runs on success alone, while the connection is still lent out. It must copy what it
    // needs, as the result is cleared on return. It must not throw, which would skip give(), nor
    // call run(), which could wait for the very connection it holds.
    template <typename OnResult>
    bool run(Pool& pool, const char* statement, const char* const* values, int count, std::string& error, OnResult&& onResult) {
        PGconn* c = take(pool, error);
        if (!c) return false;
        // Null lengths and formats mean text parameters, and the last 0 asks for text results,
        // which is why callers parse numbers from strings.
        PgResult r(PQexecPrepared(c, statement, count, values, nullptr, nullptr, 0));
        bool ok = r.status() == PGRES_COMMAND_OK || r.status() == PGRES_TUPLES_OK;
        if (ok) {
            onResult(r.get());
        } else {
            // Read before give(), after which another thread may use the connection or it may be
            // closed.
            error = shown_ + ": " + statement + " failed: " + firstLine(PQerrorMessage(c));
        }
        give(pool, c);
        return ok;
    }

    // The error text is dropped; callers see -1.
    std::int64_t countWith(const char* statement, const char* const* values, int count) {
        std::string error;
        std::int64_t n = -1;
        run(statement, values, count, error, [&](PGresult* r) {
            if (PQntuples(r) == 1) n = std::strtoll(PQgetvalue(r, 0, 0), nullptr, 10);
        });
        return n;
    }

    // 1 stored, 0 the code is taken, -1 failure.
    int insert(const std::string& code, const std::string* app, std::int64_t coins, std::int64_t uses, std::int64_t expires,
               std::int64_t now, std::string& error) {
        std::string c = std::to_string(coins), u = std::to_string(uses), e = std::to_string(expires), n = std::to_string(now);
        // A null pointer is sent as SQL NULL, whereas an empty string would be an app with an
        // empty name.
        const char* values[] = {code.c_str(), app ? app->c_str() : nullptr, c.c_str(), u.c_str(), e.c_str(), n.c_str()};
        int added = -1;
        // ON CONFLICT DO NOTHING succeeds with 0 affected rows for a taken code, so the row count
        // tells the two outcomes apart.
        if (!run("insert", values, 6, error, [&](PGresult* r) { added = std::atoi(PQcmdTuples(r)) == 1 ? 1 : 0; })) return -1;
        return added;
    }

    std::string address_;
    std::string shown_;
    int size_;
    Pool codes_;
    Pool rates_;
};

}  // namespace

// Gives null with error filled in when start() fails, so a store that is returned has its schema
// and one working connection.
std::unique_ptr<CouponStore> openPostgres(const std::string& address, std::string& error, int connections) {
    auto store = std::make_unique<PgStore>(address, connections);
    if (!store->start(error)) return nullptr;
    return store;
}

}  // namespace sproutle::server
