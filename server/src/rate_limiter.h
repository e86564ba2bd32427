// Per-address token buckets: a burst at once, then a steady rate.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace sproutle::server {

class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    RateLimiter(double perMinute, int burst, std::size_t maxAddresses);

    // Takes one token for key; false when its bucket is empty. When the table is full of
    // addresses that are still limited, new addresses are refused too: under a flood from many
    // addresses the service stays slow to brute-force rather than forgetting who it limited.
    bool allow(const std::string& key, Clock::time_point now);

    std::size_t trackedAddresses();

private:
    struct Bucket {
        double tokens;
        Clock::time_point updated;
    };
    double refill(Bucket& b, Clock::time_point now) const;
    void forgetFullBuckets(Clock::time_point now);

    double perSecond_;
    double burst_;
    std::size_t maxAddresses_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
    bool swept_ = false;
    Clock::time_point lastSweep_{};
};

// The key an address is limited under: IPv4 as it is, IPv6 by its /64 network, since one
// subscriber usually holds a whole /64.
std::string rateKeyForAddress(std::string_view address);

// The wider network a subscriber or a small hoster holds: IPv4 by its /24, IPv6 by its /48.
std::string networkKeyForAddress(std::string_view address);

// A literal IPv4 or IPv6 address (no names, no ports).
bool isNumericAddress(const std::string& text);

}  // namespace sproutle::server
