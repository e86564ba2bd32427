// The coupon table: invitation codes issued to players and operator coupons.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace sproutle::server {

// Coins a single coupon may carry: the game reads replies as a C int.
inline constexpr std::int64_t kMaxCoins = 1000000000;
inline constexpr std::int64_t kMaxUses = 1000000000;

// Where codes live: one SQLite file (one machine), or a PostgreSQL database that several
// instances share. Every method is safe from several threads.
class CouponStore {
public:
    // Opens the store named by db: a "postgresql://" (or "postgres://") address, or else a
    // SQLite file (created if missing, in WAL mode). The schema is created or migrated, and a
    // SQLite file is checked for damage first. connections: PostgreSQL connections kept open.
    // On failure returns nothing and sets error to a message naming the store and the fault
    // (never a password).
    static std::unique_ptr<CouponStore> open(const std::string& db, bool syncFull, std::string& error, int connections = 4);
    virtual ~CouponStore() = default;
    CouponStore(const CouponStore&) = delete;
    CouponStore& operator=(const CouponStore&) = delete;

    // Stores a fresh random code for app. expires is the Unix time from which the code is refused
    // (0: never). Returns nothing when no code could be stored (error says why).
    virtual std::optional<std::string> issueInvitation(const std::string& app, std::int64_t coins, std::int64_t uses,
                                                       std::int64_t expires, std::int64_t now, std::string& error) = 0;

    enum class AddResult { Added, Exists, Failed };
    // An operator coupon, valid for every app. code must already be normalized.
    virtual AddResult addCoupon(const std::string& code, std::int64_t coins, std::int64_t uses, std::int64_t expires,
                                std::int64_t now, std::string& error) = 0;

    struct Redemption {
        bool ok = true;          // false: the store failed (error is set)
        std::int64_t coins = 0;  // 0: refused (unknown, expired, used up, other app)
        std::string error;
    };
    // Takes one use of code for app in a single statement, so two redemptions racing for the last
    // use cannot both succeed, whichever process they come from.
    virtual Redemption redeem(const std::string& code, const std::string& app, std::int64_t now) = 0;

    // Number of stored rows, or -1 on failure.
    virtual std::int64_t codeCount() = 0;
    // Codes that can still be redeemed at now, or -1 on failure.
    virtual std::int64_t liveCodeCount(std::int64_t now) = 0;
    // Deletes the codes nobody can redeem any more (expired or used up: they would answer 0
    // either way) and rate-limit state that has refilled. Returns the codes deleted, or -1.
    virtual std::int64_t purgeDead(std::int64_t now, std::string& error) = 0;
    // True when the database answers.
    virtual bool ping(std::string& error) = 0;

    // Remaining uses of a code, or nothing when it is unknown (for operators and tests).
    virtual std::optional<std::int64_t> usesLeft(const std::string& code) = 0;

    // Rate limits kept in the database, shared by every instance using it. A store without them
    // answers Unshared and the service limits in its own memory.
    enum class Take { Allowed, Limited, Failed, Unshared };
    // Takes one token from bucket (a token bucket refilling perSecond up to burst); now is in
    // seconds on a clock all instances share. On Failed, why (when given) says what went wrong.
    virtual Take takeToken(const std::string& bucket, double perSecond, double burst, double now, std::string* why = nullptr) {
        (void)bucket, (void)perSecond, (void)burst, (void)now, (void)why;
        return Take::Unshared;
    }

    // How the store is named in log lines: the file, or the database address without password.
    virtual std::string describe() const = 0;

protected:
    CouponStore() = default;
};

// A database address with any password replaced by "***", for messages and logs.
std::string redactDatabaseAddress(const std::string& db);

}  // namespace sproutle::server
