// The coupon table in one SQLite file: invitation codes issued to players and operator coupons.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace sproutle::server {

// Coins a single coupon may carry: the game reads replies as a C int.
inline constexpr std::int64_t kMaxCoins = 1000000000;
inline constexpr std::int64_t kMaxUses = 1000000000;

class CouponStore {
public:
    // Opens (creating if needed) the database at path in WAL mode. On failure returns nothing and
    // sets error to a message naming the file and the fault.
    static std::unique_ptr<CouponStore> open(const std::string& path, bool syncFull,
                                             std::string& error);
    ~CouponStore();
    CouponStore(const CouponStore&) = delete;
    CouponStore& operator=(const CouponStore&) = delete;

    // Stores a fresh random code for app. expires is the Unix time from which the code is refused
    // (0: never). Returns nothing when no code could be stored (error says why).
    std::optional<std::string> issueInvitation(const std::string& app, std::int64_t coins,
                                               std::int64_t uses, std::int64_t expires,
                                               std::int64_t now, std::string& error);

    enum class AddResult { Added, Exists, Failed };
    // An operator coupon, valid for every app. code must already be normalized.
    AddResult addCoupon(const std::string& code, std::int64_t coins, std::int64_t uses,
                        std::int64_t expires, std::int64_t now, std::string& error);

    struct Redemption {
        bool ok = true;            // false: the store failed (error is set)
        std::int64_t coins = 0;    // 0: refused (unknown, expired, used up, other app)
        std::string error;
    };
    // Takes one use of code for app in a single statement, so two redemptions racing for the last
    // use cannot both succeed, whichever process they come from.
    Redemption redeem(const std::string& code, const std::string& app, std::int64_t now);

    // Number of stored codes, or -1 on failure.
    std::int64_t codeCount();

    // Remaining uses of a code, or nothing when it is unknown (for operators and tests).
    std::optional<std::int64_t> usesLeft(const std::string& code);

private:
    CouponStore() = default;
    std::string fault(const char* what) const;

    std::string path_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* redeem_ = nullptr;
    sqlite3_stmt* count_ = nullptr;
    sqlite3_stmt* uses_ = nullptr;
    std::mutex mutex_;  // one connection, shared by the worker threads
};

}  // namespace sproutle::server
