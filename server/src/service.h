// The game's web service: "checkin.php" and "coupon.php" over HTTP, answered in plain text.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <condition_variable>

#include "http_server.h"
#include "store.h"
#include "settings.h"

namespace sproutle::server {

class RateLimiter;

struct ServiceClock {
    std::function<std::int64_t()> unixNow;                             // check-in time, expiry
    std::function<std::chrono::steady_clock::time_point()> steadyNow;  // rate limits
};

// Receives finished log lines (without newline). The default writes them to standard error.
using LogSink = std::function<void(const std::string&)>;

class Service {
public:
    Service(const Settings& settings, CouponStore& store, ServiceClock clock = {}, LogSink log = {});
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

    // The reply to one request (public for the fuzz target, which feeds it requests directly).
    HttpReply handle(const HttpRequest& req);

    // Deletes dead codes and recounts the live ones (run at start and every purge interval).
    void purge();

    // The Prometheus text of /metrics.
    std::string metricsText() const;

private:
    HttpReply handleCreate(const HttpRequest& req, const std::string& from);
    HttpReply handleRedeem(const HttpRequest& req, const std::string& from);
    HttpReply route(const HttpRequest& req);
    void finished(const HttpRequest* req, const HttpReply* reply, double seconds, const std::string& peer, const std::string& uri,
                  const char* outcome);
    void answered(const HttpRequest& req, const HttpReply& rep);
    // Takes a token of a rate limit: Allowed, Limited, or Failed (the shared store failed).
    CouponStore::Take allow(RateLimiter& local, const std::string& bucket, double perMinute, int burst);
    double sharedSeconds() const;
    std::string clientAddress(const HttpRequest& req) const;
    bool servesApp(const std::optional<std::string>& app) const;
    void log(const std::string& line) const;

    Settings settings_;
    CouponStore& store_;
    ServiceClock clock_;
    LogSink log_;
    std::unique_ptr<HttpServer> http_;
    std::unique_ptr<RateLimiter> redeemLimit_;
    std::unique_ptr<RateLimiter> createLimit_;
    std::unique_ptr<RateLimiter> createNetworkLimit_;
    std::atomic<std::int64_t> liveCodes_{0};
    std::chrono::steady_clock::time_point steadyBase_;
    double wallBase_ = 0;

    // Metrics.
    mutable std::mutex metricsMutex_;
    std::map<std::pair<std::string, int>, std::uint64_t> requests_;  // (path, status)
    std::vector<std::uint64_t> latency_;                             // one count per bucket, the last is +Inf
    double latencySum_ = 0;
    std::uint64_t latencyCount_ = 0;
    std::atomic<std::uint64_t> credited_{0};
    std::atomic<std::uint64_t> limited_{0};
    std::atomic<std::uint64_t> purged_{0};

    std::mutex purgeMutex_;
    std::condition_variable purgeCv_;
    bool purgeStop_ = false;
    std::thread purger_;
};

}  // namespace sproutle::server
