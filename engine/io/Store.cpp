#include "io/Store.h"

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "base/Log.h"
#include "io/FileUtils.h"

namespace engine {

namespace {

const char* kTag = "Store";
using Kind = Store::Entry::Kind;

const char* kindName(Kind k) {
    switch (k) {
    case Kind::Bool: return "bool";
    case Kind::Int: return "int";
    case Kind::String: return "text";
    }
    return "?";
}

bool kindFromInt(int v, Kind& k) {
    if (v < 0 || v > 2) return false;
    k = static_cast<Kind>(v);
    return true;
}

// The listener told of failed writes, shared by every store.
struct FailureListener {
    std::mutex mutex;
    std::function<void(const std::string&)> fn;
};
FailureListener& failureListener() {
    static FailureListener l;
    return l;
}
void reportWriteFailure(const std::string& key) {
    std::function<void(const std::string&)> fn;
    {
        std::lock_guard<std::mutex> lock(failureListener().mutex);
        fn = failureListener().fn;
    }
    if (fn) fn(key);
}

bool parseInt64(const std::string& v, int64_t& out) {
    auto r = std::from_chars(v.data(), v.data() + v.size(), out);
    return !v.empty() && r.ec == std::errc() && r.ptr == v.data() + v.size();
}

// The typed reads, the "absent value on a wrong kind" rule, the lock and the transactions,
// shared by every back end. One recursive lock per store: a transaction's body reads and
// writes through the same store on the same thread.
class TypedStore : public Store {
public:
    bool getBool(const std::string& key, bool absent) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        std::string v;
        if (!readAs(key, Kind::Bool, v)) return absent;
        if (v == "true") return true;
        if (v == "false") return false;
        warnOnce(key, "holds a malformed boolean");
        return absent;
    }
    int getInt(const std::string& key, int absent) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        int64_t out = 0;
        if (!readInt(key, out)) return absent;
        if (out < INT32_MIN || out > INT32_MAX) {
            warnOnce(key, "holds an integer beyond 32 bits");
            return absent;
        }
        return static_cast<int>(out);
    }
    int64_t getInt64(const std::string& key, int64_t absent) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        int64_t out = 0;
        return readInt(key, out) ? out : absent;
    }
    std::string getString(const std::string& key, const std::string& absent) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        std::string v;
        if (!readAs(key, Kind::String, v)) return absent;
        return v;
    }
    bool setBool(const std::string& key, bool v) override { return checkedWrite(key, Kind::Bool, v ? "true" : "false"); }
    bool setInt(const std::string& key, int v) override { return checkedWrite(key, Kind::Int, std::to_string(v)); }
    bool setInt64(const std::string& key, int64_t v) override { return checkedWrite(key, Kind::Int, std::to_string(v)); }
    bool setString(const std::string& key, const std::string& v) override { return checkedWrite(key, Kind::String, v); }

    std::optional<int64_t> addInt(const std::string& key, int64_t delta, int64_t absent, int64_t lo, int64_t hi) override {
        int64_t result = 0;
        bool ok = transact([&](Store& s) {
            int64_t v = std::clamp(s.getInt64(key, absent), lo, hi);
            if (delta > 0 && v > hi - delta) result = hi;
            else if (delta < 0 && v < lo - delta) result = lo;
            else result = v + delta;
            return s.setInt64(key, result);
        });
        if (!ok) return std::nullopt;
        return result;
    }

    bool transact(const std::function<bool(Store&)>& body) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (depth_ > 0) return body(*this);  // nested: the outer transaction decides
        if (!beginTransaction()) {
            reportWriteFailure("(transaction)");
            return false;
        }
        depth_ = 1;
        failedKey_.reset();
        bool ok = body(*this) && !failedKey_;
        depth_ = 0;
        if (ok) {
            if (commitTransaction()) return true;
            failedKey_ = "(commit)";
        }
        if (!keepsFailedWrites()) rollbackTransaction();
        if (failedKey_) reportWriteFailure(*failedKey_);
        return false;
    }

protected:
    // Raw kind number and text; false when the key is absent (or could not be read).
    virtual bool read(const std::string& key, int& kind, std::string& value) = 0;
    // Inside a transaction (inTransaction()) the write must not open or commit one of its own.
    virtual bool write(const std::string& key, Kind kind, const std::string& value) = 0;
    virtual bool beginTransaction() = 0;
    virtual bool commitTransaction() = 0;
    virtual void rollbackTransaction() = 0;
    // True when failed writes are still kept for this run (a store that cannot save at all).
    virtual bool keepsFailedWrites() const { return false; }
    bool inTransaction() const { return depth_ > 0; }

    void warnOnce(const std::string& key, const char* what) {
        if (warned_.insert(key).second) ENGINE_LOGW(kTag, "key '%s' %s; the absent value is used", key.c_str(), what);
    }

    std::recursive_mutex mutex_;

private:
    bool checkedWrite(const std::string& key, Kind kind, const std::string& value) {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (write(key, kind, value)) return true;
        if (depth_ > 0) {
            if (!failedKey_) failedKey_ = key;  // told once, when the transaction ends
        } else {
            reportWriteFailure(key);
        }
        return false;
    }

    // The integer stored under key; false when there is none or it is malformed (warned once).
    bool readInt(const std::string& key, int64_t& out) {
        std::string v;
        if (!readAs(key, Kind::Int, v)) return false;
        if (parseInt64(v, out)) return true;
        warnOnce(key, "holds a malformed integer");
        return false;
    }
    bool readAs(const std::string& key, Kind want, std::string& value) {
        int raw = -1;
        if (!read(key, raw, value)) return false;
        Kind k;
        if (!kindFromInt(raw, k)) {
            warnOnce(key, "has an unknown kind");
            return false;
        }
        if (k != want) {
            if (warned_.insert(key).second)
                ENGINE_LOGW(kTag, "key '%s' is stored as %s, read as %s; the absent value is used", key.c_str(), kindName(k),
                            kindName(want));
            return false;
        }
        return true;
    }
    std::set<std::string> warned_;
    int depth_ = 0;
    std::optional<std::string> failedKey_;
};

class MemoryStore : public TypedStore {
public:
    bool has(const std::string& key) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return values_.count(key) != 0;
    }
    std::vector<Entry> entries() override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        std::vector<Entry> out;
        for (const auto& [k, e] : values_) out.push_back({k, e.first, e.second});
        return out;
    }
    bool isPersistent() const override { return false; }

protected:
    bool read(const std::string& key, int& kind, std::string& value) override {
        auto it = values_.find(key);
        if (it == values_.end()) return false;
        kind = static_cast<int>(it->second.first);
        value = it->second.second;
        return true;
    }
    bool write(const std::string& key, Kind kind, const std::string& value) override {
        values_[key] = {kind, value};
        return true;
    }
    bool beginTransaction() override {
        before_ = values_;
        return true;
    }
    bool commitTransaction() override {
        before_.clear();
        return true;
    }
    void rollbackTransaction() override { values_.swap(before_); }

private:
    std::map<std::string, std::pair<Kind, std::string>> values_, before_;
};

bool fileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

class SqliteStore : public TypedStore {
public:
    SqliteStore(std::string path, int busyTimeoutMs) : path_(std::move(path)), busyTimeoutMs_(busyTimeoutMs) {
        std::string why;
        Fault fault = openDb(why);
        if (fault == Fault::Corrupt) {
            closeDb();
            std::string aside = moveAside();
            if (aside.empty()) {
                ENGINE_LOGE(kTag, "%s: %s; it could not be moved aside, so it is left untouched and nothing is saved",
                            path_.c_str(), why.c_str());
                degrade();
                report_ = {OpenState::NotSaving, path_ + ": " + why + "; it cannot be moved aside, so nothing is saved"};
                return;
            }
            ENGINE_LOGE(kTag, "%s: %s; moved aside to %s, starting with an empty store", path_.c_str(), why.c_str(),
                        aside.c_str());
            report_ = {OpenState::Recovered, path_ + ": " + why + "; moved aside to " + aside};
            fault = openDb(why);
        }
        if (fault != Fault::None) {
            ENGINE_LOGE(kTag, "%s: cannot open (%s); nothing is saved this run", path_.c_str(), why.c_str());
            closeDb();
            degrade();
            report_ = {OpenState::NotSaving, path_ + ": cannot be written (" + why + ")"};
            return;
        }
        // A journal left by a run that was killed holds the newest values: fold it in now.
        checkpoint();
    }

    const OpenReport& report() const { return report_; }

    void checkpoint() override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (!db_ || inTransaction()) return;
        writesSinceCheckpoint_ = 0;
        int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        // Busy: another connection reads; the next calm moment folds it instead.
        if (rc != SQLITE_OK && (rc & 0xFF) != SQLITE_BUSY)
            ENGINE_LOGW(kTag, "%s: cannot fold the journal into the file: %s", path_.c_str(), sqlite3_errmsg(db_));
    }
    ~SqliteStore() override { closeDb(); }

    bool isPersistent() const override { return db_ != nullptr; }

    bool has(const std::string& key) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (!db_) return fallback_.count(key) != 0;
        bindKey(has_, key);
        int rc = sqlite3_step(has_);
        bool found = rc == SQLITE_ROW;
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) reportError("has", key, rc);
        sqlite3_reset(has_);
        return found;
    }

    std::vector<Entry> entries() override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        std::vector<Entry> out;
        if (!db_) {
            for (const auto& [k, e] : fallback_) out.push_back({k, e.first, e.second});
            return out;
        }
        int rc;
        while ((rc = sqlite3_step(all_)) == SQLITE_ROW) {
            Kind k;
            std::string key = columnText(all_, 0);
            if (!kindFromInt(sqlite3_column_int(all_, 1), k)) {
                warnOnce(key, "has an unknown kind");
                continue;
            }
            out.push_back({std::move(key), k, columnText(all_, 2)});
        }
        if (rc != SQLITE_DONE) reportError("list", "", rc);
        sqlite3_reset(all_);
        return out;
    }

protected:
    bool read(const std::string& key, int& kind, std::string& value) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (!db_) {
            auto it = fallback_.find(key);
            if (it == fallback_.end()) return false;
            kind = static_cast<int>(it->second.first);
            value = it->second.second;
            return true;
        }
        bindKey(get_, key);
        int rc = sqlite3_step(get_);
        bool found = false;
        if (rc == SQLITE_ROW) {
            kind = sqlite3_column_int(get_, 0);
            value = columnText(get_, 1);
            found = true;
        } else if (rc != SQLITE_DONE) {
            reportError("read", key, rc);
        }
        sqlite3_reset(get_);
        return found;
    }

    bool write(const std::string& key, Kind kind, const std::string& value) override {
        if (!db_) {
            fallback_[key] = {kind, value};
            if (!warnedUnsaved_) {
                warnedUnsaved_ = true;
                ENGINE_LOGE(kTag, "%s: not open; '%s' and later values last only for this run", path_.c_str(), key.c_str());
            }
            return false;
        }
        if (inTransaction()) {
            int rc = put(key, kind, value);
            if (rc != SQLITE_DONE) reportError("write", key, rc);
            return rc == SQLITE_DONE;
        }
        int rc = step(begin_);
        if (rc != SQLITE_DONE) {
            reportError("begin a write of", key, rc);
            return false;
        }
        rc = put(key, kind, value);
        if (rc == SQLITE_DONE) rc = step(commit_);
        if (rc != SQLITE_DONE) {
            reportError("write", key, rc);
            if (!sqlite3_get_autocommit(db_)) step(rollback_);
            return false;
        }
        committed();
        return true;
    }

    bool beginTransaction() override {
        if (!db_) return true;  // the run-only values need no transaction
        int rc = step(begin_);
        if (rc != SQLITE_DONE) reportError("begin a transaction", "", rc);
        return rc == SQLITE_DONE;
    }
    bool commitTransaction() override {
        if (!db_) return true;
        int rc = step(commit_);
        if (rc != SQLITE_DONE) {
            reportError("commit a transaction", "", rc);
            return false;
        }
        committed();
        return true;
    }
    void rollbackTransaction() override {
        if (db_ && !sqlite3_get_autocommit(db_)) step(rollback_);
    }
    // Without a file every write "fails", yet the run goes on with the values it made.
    bool keepsFailedWrites() const override { return db_ == nullptr; }

private:
    enum class Fault { None, Corrupt, Unavailable };

    static std::string columnText(sqlite3_stmt* s, int col) {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
        return t ? std::string(t, static_cast<size_t>(sqlite3_column_bytes(s, col))) : std::string();
    }

    static void bindKey(sqlite3_stmt* s, const std::string& key) {
        sqlite3_reset(s);
        sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    }

    int put(const std::string& key, Kind kind, const std::string& value) {
        bindKey(put_, key);
        sqlite3_bind_int(put_, 2, static_cast<int>(kind));
        sqlite3_bind_text(put_, 3, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        return step(put_);
    }

    // Every so many commits the journal is folded in, so a copy of the main file alone is
    // never far behind (a killed run leaves its journal until the next launch otherwise).
    void committed() {
        if (++writesSinceCheckpoint_ >= kWritesPerCheckpoint) checkpoint();
    }

    static int step(sqlite3_stmt* s) {
        int rc = sqlite3_step(s);
        sqlite3_reset(s);
        return rc;
    }

    void reportError(const char* what, const std::string& key, int rc) {
        ENGINE_LOGE(kTag, "%s: cannot %s '%s': %s", path_.c_str(), what, key.c_str(),
                    db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
    }

    Fault classify(int rc, std::string& why) {
        why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        switch (rc & 0xFF) {
        // Conditions of the moment or of the device: the file itself may be fine, so it stays.
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_READONLY:
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_NOMEM:
        case SQLITE_PERM:
        case SQLITE_AUTH:
        case SQLITE_NOLFS:
        case SQLITE_INTERRUPT: return Fault::Unavailable;
        case SQLITE_CANTOPEN: {
            int err = db_ ? sqlite3_system_errno(db_) : 0;
            // No file at all means the folder is the problem; a file we may not read is not bad.
            if (!fileExists(path_) || err == EACCES || err == EPERM) return Fault::Unavailable;
            return Fault::Corrupt;
        }
        default: return Fault::Corrupt;  // not a database, damaged, or a format we cannot use
        }
    }

    Fault openDb(std::string& why) {
        int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (rc != SQLITE_OK) return classify(rc, why);
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, busyTimeoutMs_);
        // Until the file has passed its checks, closing must not fold or delete its journal:
        // a bad file is kept as it was found.
        sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);

        sqlite3_stmt* s = nullptr;
        // The full check, not quick_check: an index that disagrees with its table passes the quick
        // one, and then a set reports success while reads still find the old row.
        rc = sqlite3_prepare_v2(db_, "PRAGMA integrity_check(1)", -1, &s, nullptr);
        if (rc != SQLITE_OK) return classify(rc, why);
        rc = sqlite3_step(s);
        std::string verdict = rc == SQLITE_ROW ? columnText(s, 0) : "";
        sqlite3_finalize(s);
        if (rc != SQLITE_ROW) return classify(rc, why);
        if (verdict != "ok") {
            why = "integrity check failed (" + verdict + ")";
            return Fault::Corrupt;
        }
        // SQLite opens a file it may not write (its mode, or a format number it cannot write)
        // read-only without an error; every later write would fail. Such a file is moved aside.
        if (sqlite3_db_readonly(db_, "main") == 1) {
            why = ::access(path_.c_str(), W_OK) != 0 ? "the file may not be written"
                                                     : "the file's format cannot be written by this game";
            return Fault::Corrupt;
        }

        // Before anything writes: a database of some other shape is not ours to change.
        if (Fault f = checkShape(why); f != Fault::None) return f;

        rc = sqlite3_prepare_v2(db_, "PRAGMA journal_mode=WAL", -1, &s, nullptr);
        if (rc != SQLITE_OK) return classify(rc, why);
        rc = sqlite3_step(s);
        std::string mode = rc == SQLITE_ROW ? columnText(s, 0) : "";
        sqlite3_finalize(s);
        if (rc != SQLITE_ROW) return classify(rc, why);
        if (mode != "wal") ENGINE_LOGW(kTag, "%s: journal mode is '%s', not WAL", path_.c_str(), mode.c_str());

        const char* setup =
            "PRAGMA synchronous=FULL;"
            "CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value TEXT NOT NULL);";
        rc = sqlite3_exec(db_, setup, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return classify(rc, why);

        sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);

        struct {
            sqlite3_stmt** slot;
            const char* sql;
        } statements[] = {
            {&get_, "SELECT kind, value FROM kv WHERE key = ?1"},
            {&has_, "SELECT 1 FROM kv WHERE key = ?1"},
            {&all_, "SELECT key, kind, value FROM kv ORDER BY key"},
            {&put_,
             "INSERT INTO kv (key, kind, value) VALUES (?1, ?2, ?3) "
             "ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, value = excluded.value"},
            {&begin_, "BEGIN IMMEDIATE"},
            {&commit_, "COMMIT"},
            {&rollback_, "ROLLBACK"},
        };
        for (auto& st : statements) {
            rc = sqlite3_prepare_v2(db_, st.sql, -1, st.slot, nullptr);
            if (rc != SQLITE_OK) {
                Fault f = classify(rc, why);
                // A database of some other shape: not ours to write into.
                if ((rc & 0xFF) == SQLITE_ERROR) {
                    why = "not a store of this game (" + why + ")";
                    return Fault::Corrupt;
                }
                return f;
            }
        }
        return Fault::None;
    }

    // Our table with its three columns and the key as primary key, or an empty database.
    Fault checkShape(std::string& why) {
        sqlite3_stmt* s = nullptr;
        int rc = sqlite3_prepare_v2(db_, "SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'", -1, &s, nullptr);
        if (rc != SQLITE_OK) return classify(rc, why);
        std::vector<std::string> others;
        bool hasTable = false;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            std::string name = columnText(s, 0);
            if (name == "kv") hasTable = true;
            else others.push_back(name);
        }
        sqlite3_finalize(s);
        if (rc != SQLITE_DONE) return classify(rc, why);
        if (!others.empty()) {
            why = "not a store of this game (it holds '" + others.front() + "')";
            return Fault::Corrupt;
        }
        if (!hasTable) return Fault::None;
        rc = sqlite3_prepare_v2(db_, "PRAGMA table_info(kv)", -1, &s, nullptr);
        if (rc != SQLITE_OK) return classify(rc, why);
        std::set<std::string> columns;
        bool keyIsPrimary = false;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            std::string name = columnText(s, 1);
            columns.insert(name);
            if (name == "key" && sqlite3_column_int(s, 5) == 1) keyIsPrimary = true;
        }
        sqlite3_finalize(s);
        if (rc != SQLITE_DONE) return classify(rc, why);
        if (columns != std::set<std::string>{"key", "kind", "value"} || !keyIsPrimary) {
            why = "not a store of this game (its table has other columns)";
            return Fault::Corrupt;
        }
        return Fault::None;
    }

    void closeDb() {
        for (sqlite3_stmt** s : {&get_, &has_, &all_, &put_, &begin_, &commit_, &rollback_}) {
            sqlite3_finalize(*s);
            *s = nullptr;
        }
        if (db_) sqlite3_close_v2(db_);
        db_ = nullptr;
    }

    void degrade() { db_ = nullptr; }

    // Keeps the bad file (and its journal) under a new name; returns that name, "" on failure.
    std::string moveAside() {
        // Real time, not the game's clock: the name tells a person when the file went bad.
        std::time_t t = std::time(nullptr);
        std::tm tm{};
        gmtime_r(&t, &tm);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
        std::string base = path_ + ".corrupt-" + stamp;
        std::string aside = base;
        for (int n = 2; fileExists(aside) || fileExists(aside + "-wal"); ++n) aside = base + "-" + std::to_string(n);
        if (std::rename(path_.c_str(), aside.c_str()) != 0) return "";
        for (const char* suffix : {"-wal", "-shm", "-journal"}) {
            std::string from = path_ + suffix;
            // A journal left beside a fresh file would be replayed into it, so failing here fails the move.
            if (fileExists(from) && std::rename(from.c_str(), (aside + suffix).c_str()) != 0) return "";
        }
        return aside;
    }

    std::string path_;
    int busyTimeoutMs_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt *get_ = nullptr, *has_ = nullptr, *all_ = nullptr, *put_ = nullptr;
    sqlite3_stmt *begin_ = nullptr, *commit_ = nullptr, *rollback_ = nullptr;
    std::map<std::string, std::pair<Kind, std::string>> fallback_;  // only while the file cannot be used
    bool warnedUnsaved_ = false;
    static constexpr int kWritesPerCheckpoint = 50;
    int writesSinceCheckpoint_ = 0;
    OpenReport report_{OpenState::Ok, ""};
};

struct Slot {
    std::unique_ptr<Store> store;
    std::unique_ptr<FolderLock> lock;  // released after the store it guards is closed
    Store::OpenReport report;
    ~Slot() { store.reset(); }  // the file closes before its folder is let go
};
Slot& slot() {
    static Slot s;
    return s;
}

void closeSlot() {
    slot().store.reset();
    slot().lock.reset();
}

}  // namespace

std::unique_ptr<Store> createSqliteStore(const std::string& filePath, int busyTimeoutMs) {
    return std::make_unique<SqliteStore>(filePath, busyTimeoutMs);
}
std::unique_ptr<Store> createMemoryStore() { return std::make_unique<MemoryStore>(); }

Store& Store::get() {
    auto& s = slot().store;
    if (!s) s = createMemoryStore();
    return *s;
}

bool Store::open(const std::string& directory) {
    std::error_code ec;
    if (!directory.empty()) std::filesystem::create_directories(directory, ec);
    // Close the old file (and let go of its folder) before a new one opens.
    closeSlot();
    Slot& s = slot();
    FolderLock::Result held;
    std::string error;
    s.lock = FolderLock::acquire(directory, held, error);
    if (held == FolderLock::Result::InUse) {
        ENGINE_LOGE(kTag, "%s", error.c_str());
        s.store = createMemoryStore();
        s.report = {OpenState::InUse, error};
        return false;
    }
    // No lock file can be made: the folder cannot be written, which the store finds out too.
    auto store = std::make_unique<SqliteStore>(joinPath(directory, "sproutle.db"), 3000);
    s.report = store->report();
    s.store = std::move(store);
    return s.store->isPersistent();
}

const Store::OpenReport& Store::lastOpen() { return slot().report; }

void Store::useInMemory() {
    closeSlot();
    slot().store = createMemoryStore();
    slot().report = {OpenState::NotSaving, ""};
}

void Store::install(std::unique_ptr<Store> s) {
    closeSlot();
    slot().store = s ? std::move(s) : createMemoryStore();
}

void Store::setWriteFailureListener(std::function<void(const std::string& key)> listener) {
    std::lock_guard<std::mutex> lock(failureListener().mutex);
    failureListener().fn = std::move(listener);
}

void Store::notifyWriteFailure(const std::string& key) { reportWriteFailure(key); }

// A lock on a file of the folder, not on the store file: SQLite keeps its own locks on that
// one, and closing any descriptor of a file drops POSIX locks taken through another.
std::unique_ptr<FolderLock> FolderLock::acquire(const std::string& directory, Result& result, std::string& error) {
#ifdef __EMSCRIPTEN__
    (void)directory;
    (void)error;
    result = Result::Held;
    return nullptr;
#else
    const std::string path = joinPath(directory, "sproutle.lock");
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // A lock file another user made: reading is enough to lock it.
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result = Result::Unavailable;
        error = path + ": cannot be made (" + std::strerror(errno) + ")";
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) {
            result = Result::InUse;
            error = "another Sproutle is already running with the data folder " + directory;
        } else {
            result = Result::Unavailable;
            error = path + ": cannot be locked (" + std::strerror(err) + ")";
        }
        return nullptr;
    }
    result = Result::Held;
    return std::unique_ptr<FolderLock>(new FolderLock(fd));
#endif
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace engine
