/*
 * Limits how often a key may act, using token buckets in memory, and turns addresses into such
 * keys. allow() finds or creates the bucket, refills it for the time passed and takes one token.
 * In a full table it first drops the buckets that have refilled. One mutex guards the table, and
 * refill() and forgetFullBuckets() rely on allow() holding it. The address functions share no
 * state.
 */
#include "rate_limiter.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace sproutle::server {

RateLimiter::RateLimiter(double perMinute, int burst, std::size_t maxAddresses)
    : perSecond_(perMinute / 60.0), burst_(burst), maxAddresses_(maxAddresses) {}

// At 6 a minute and a burst of 3, a bucket with 0.5 tokens has 1.5 after 10 s and stops at 3. A
// time older than the last one, as threads may bring, changes nothing.
double RateLimiter::refill(Bucket& b, Clock::time_point now) const {
    if (now > b.updated) {
        double seconds = std::chrono::duration<double>(now - b.updated).count();
        b.tokens = std::min(burst_, b.tokens + seconds * perSecond_);
        b.updated = now;
    }
    return b.tokens;
}

void RateLimiter::forgetFullBuckets(Clock::time_point now) {
    // A full bucket says nothing an absent one would not.
    for (auto it = buckets_.begin(); it != buckets_.end();) {
        if (refill(it->second, now) >= burst_) {
            it = buckets_.erase(it);
        } else {
            ++it;
        }
    }
}

bool RateLimiter::allow(const std::string& key, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    auto it = buckets_.find(key);
    if (it == buckets_.end()) {
        if (buckets_.size() >= maxAddresses_) {
            // The sweep walks the whole table, so a flood of new addresses may trigger it only
            // once a second.
            if (!swept_ || now - lastSweep_ >= std::chrono::seconds(1)) {
                swept_ = true;
                lastSweep_ = now;
                forgetFullBuckets(now);
            }
            if (buckets_.size() >= maxAddresses_) return false;
        }
        // A new bucket starts full, so the first burst of requests passes.
        it = buckets_.emplace(key, Bucket{burst_, now}).first;
    }
    if (refill(it->second, now) < 1.0) return false;
    it->second.tokens -= 1.0;
    return true;
}

std::size_t RateLimiter::trackedAddresses() {
    std::lock_guard lock(mutex_);
    return buckets_.size();
}

bool isNumericAddress(const std::string& text) {
    in_addr a4{};
    in6_addr a6{};
    return inet_pton(AF_INET, text.c_str(), &a4) == 1 || inet_pton(AF_INET6, text.c_str(), &a6) == 1;
}

std::string rateKeyForAddress(std::string_view address) {
    std::string text(address);
    in6_addr a6{};
    if (text.find(':') == std::string::npos || inet_pton(AF_INET6, text.c_str(), &a6) != 1) return text;
    static const unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    // An IPv4 address written in IPv6 form gets the key of the plain one, so a client has one
    // bucket either way.
    if (std::memcmp(a6.s6_addr, kMappedPrefix, sizeof kMappedPrefix) == 0) {
        char buf[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, a6.s6_addr + 12, buf, sizeof buf)) return buf;
    }
    // Clears the last 8 of 16 bytes and keeps the 64 network bits.
    std::memset(a6.s6_addr + 8, 0, 8);
    char buf[INET6_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET6, &a6, buf, sizeof buf)) return text;
    return std::string(buf) + "/64";
}

std::string networkKeyForAddress(std::string_view address) {
    std::string text(address);
    in_addr a4{};
    if (inet_pton(AF_INET, text.c_str(), &a4) == 1) {
        // The address is in network order, so byte 3 is the last number of the dotted form.
        reinterpret_cast<unsigned char*>(&a4.s_addr)[3] = 0;
        char buf[INET_ADDRSTRLEN] = {};
        if (!inet_ntop(AF_INET, &a4, buf, sizeof buf)) return text;
        return std::string(buf) + "/24";
    }
    std::string key = rateKeyForAddress(text);
    if (key.find(':') == std::string::npos) return networkKeyForAddress(key);  // mapped IPv4
    in6_addr a6{};
    if (inet_pton(AF_INET6, text.c_str(), &a6) != 1) return text;
    // Keeps 6 bytes, or 48 bits; one such key spans 65536 of the /64 networks.
    std::memset(a6.s6_addr + 6, 0, 10);
    char buf[INET6_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET6, &a6, buf, sizeof buf)) return text;
    return std::string(buf) + "/48";
}

}  // namespace sproutle::server
