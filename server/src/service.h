// The game's web service: "checkin.php" and "coupon.php" over HTTP, answered in plain text.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "settings.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace sproutle::server {

class CouponStore;
class RateLimiter;
class BoundedServer;

struct ServiceClock {
    std::function<std::int64_t()> unixNow;                            // check-in time, expiry
    std::function<std::chrono::steady_clock::time_point()> steadyNow;  // rate limits
};

// Receives finished log lines (without newline). The default writes them to standard error.
using LogSink = std::function<void(const std::string&)>;

class Service {
public:
    Service(const Settings& settings, CouponStore& store, ServiceClock clock = {},
            LogSink log = {});
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Binds the listening socket; returns the port (the real one when the setting is 0), or -1
    // with error set.
    int bind(std::string& error);
    // Serves until stop(); returns false if serving could not start.
    bool run();
    // Safe from any thread, also before run() has begun.
    void stop();

private:
    void setUpRoutes();
    void handleCreate(const httplib::Request& req, httplib::Response& res);
    void handleRedeem(const httplib::Request& req, httplib::Response& res);
    bool servesApp(const std::optional<std::string>& app) const;
    void log(const std::string& line) const;

    Settings settings_;
    CouponStore& store_;
    ServiceClock clock_;
    LogSink log_;
    std::unique_ptr<BoundedServer> http_;
    std::unique_ptr<RateLimiter> redeemLimit_;
    std::unique_ptr<RateLimiter> createLimit_;
    std::atomic<std::int64_t> storedCodes_{0};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> runEntered_{false};
    std::atomic<bool> runFinished_{false};
};

}  // namespace sproutle::server
