#include "io/Store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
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

// The typed reads and the "absent value on a wrong kind" rule, shared by every back end.
class TypedStore : public Store {
public:
    bool getBool(const std::string& key, bool absent) override {
        std::string v;
        if (!readAs(key, Kind::Bool, v)) return absent;
        if (v == "true") return true;
        if (v == "false") return false;
        warnOnce(key, "holds a malformed boolean");
        return absent;
    }
    int getInt(const std::string& key, int absent) override {
        std::string v;
        if (!readAs(key, Kind::Int, v)) return absent;
        int out = 0;
        auto r = std::from_chars(v.data(), v.data() + v.size(), out);
        if (v.empty() || r.ec != std::errc() || r.ptr != v.data() + v.size()) {
            warnOnce(key, "holds a malformed integer");
            return absent;
        }
        return out;
    }
    std::string getString(const std::string& key, const std::string& absent) override {
        std::string v;
        if (!readAs(key, Kind::String, v)) return absent;
        return v;
    }
    bool setBool(const std::string& key, bool v) override { return write(key, Kind::Bool, v ? "true" : "false"); }
    bool setInt(const std::string& key, int v) override { return write(key, Kind::Int, std::to_string(v)); }
    bool setString(const std::string& key, const std::string& v) override { return write(key, Kind::String, v); }

protected:
    // Raw kind number and text; false when the key is absent (or could not be read).
    virtual bool read(const std::string& key, int& kind, std::string& value) = 0;
    virtual bool write(const std::string& key, Kind kind, const std::string& value) = 0;

    void warnOnce(const std::string& key, const char* what) {
        if (warned_.insert(key).second) ENGINE_LOGW(kTag, "key '%s' %s; the absent value is used", key.c_str(), what);
    }

private:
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
                ENGINE_LOGW(kTag, "key '%s' is stored as %s, read as %s; the absent value is used", key.c_str(),
                            kindName(k), kindName(want));
            return false;
        }
        return true;
    }
    std::set<std::string> warned_;
};

class MemoryStore : public TypedStore {
public:
    bool has(const std::string& key) override { return values_.count(key) != 0; }
    std::vector<Entry> entries() override {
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

private:
    std::map<std::string, std::pair<Kind, std::string>> values_;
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
                return;
            }
            ENGINE_LOGE(kTag, "%s: %s; moved aside to %s, starting with an empty store", path_.c_str(), why.c_str(),
                        aside.c_str());
            fault = openDb(why);
        }
        if (fault != Fault::None) {
            ENGINE_LOGE(kTag, "%s: cannot open (%s); nothing is saved this run", path_.c_str(), why.c_str());
            closeDb();
            degrade();
        }
    }
    ~SqliteStore() override { closeDb(); }

    bool isPersistent() const override { return db_ != nullptr; }

    bool has(const std::string& key) override {
        if (!db_) return fallback_.count(key) != 0;
        bindKey(has_, key);
        int rc = sqlite3_step(has_);
        bool found = rc == SQLITE_ROW;
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) reportError("has", key, rc);
        sqlite3_reset(has_);
        return found;
    }

    std::vector<Entry> entries() override {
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
        int rc = step(begin_);
        if (rc != SQLITE_DONE) {
            reportError("begin a write of", key, rc);
            return false;
        }
        bindKey(put_, key);
        sqlite3_bind_int(put_, 2, static_cast<int>(kind));
        sqlite3_bind_text(put_, 3, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        rc = step(put_);
        if (rc == SQLITE_DONE) rc = step(commit_);
        if (rc != SQLITE_DONE) {
            reportError("write", key, rc);
            if (!sqlite3_get_autocommit(db_)) step(rollback_);
            return false;
        }
        return true;
    }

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
            {&put_, "INSERT INTO kv (key, kind, value) VALUES (?1, ?2, ?3) "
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
};

std::unique_ptr<Store>& slot() {
    static std::unique_ptr<Store> s;
    return s;
}

}  // namespace

std::unique_ptr<Store> createSqliteStore(const std::string& filePath, int busyTimeoutMs) {
    return std::make_unique<SqliteStore>(filePath, busyTimeoutMs);
}
std::unique_ptr<Store> createMemoryStore() { return std::make_unique<MemoryStore>(); }

Store& Store::get() {
    auto& s = slot();
    if (!s) s = createMemoryStore();
    return *s;
}

bool Store::open(const std::string& directory) {
    std::error_code ec;
    if (!directory.empty()) std::filesystem::create_directories(directory, ec);
    // Close the old file before a new one opens on the same path.
    slot().reset();
    slot() = createSqliteStore(joinPath(directory, "sproutle.db"));
    return slot()->isPersistent();
}

void Store::useInMemory() { slot() = createMemoryStore(); }

void Store::install(std::unique_ptr<Store> s) { slot() = s ? std::move(s) : createMemoryStore(); }

}  // namespace engine
