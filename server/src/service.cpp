/*
 * Answers the game's check-in and coupon requests over HTTP and keeps the store free of dead
 * codes. The constructor builds the limits and the HTTP server and purges once; bind() must then
 * come before run(), which blocks until stop() or a failure. A request goes through handle() and
 * route() to a handler that takes rate-limit tokens before it changes any coupon. answered() then
 * logs the reply and finished() counts it. Requests run on several threads, so counters are atomic
 * or guarded by metricsMutex_, and a separate thread purges while run() is active.
 */
#include "service.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>
#include "codes.h"
#include "rate_limiter.h"
#include "store.h"

namespace sproutle::server {

namespace {

// Outside text in a log line: printable ASCII only, and short.
std::string printable(std::string_view s, std::size_t max = 64) {
    // max counts input characters, and an escaped one takes four, so 64 can grow to 259 with the
    // dots.
    std::string out;
    for (std::size_t i = 0; i < s.size() && i < max; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The backslash is escaped too, so \x0a in a log stands for a real newline byte and not
        // for those four characters typed by a client.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    if (s.size() > max) out += "...";
    return out;
}

HttpReply reply(int status, std::string body, std::string note = {}) {
    HttpReply r;
    r.status = status;
    r.body = std::move(body);
    r.logNote = std::move(note);
    // Must stay the first header: route() replaces headers[0] for the metrics page.
    r.headers.emplace_back("Content-Type", "text/plain");
    // A cached check-in time or redemption would be wrong the next time.
    r.headers.emplace_back("Cache-Control", "no-store");
    return r;
}

HttpReply notAllowed(const char* allow) {
    HttpReply r = reply(405, "", "refused: method");
    r.headers.emplace_back("Allow", allow);
    return r;
}

// Bounds in seconds of the latency histogram.
constexpr double kLatencyBounds[] = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5};

// The fixed set keeps requests_ small, as made-up paths share one entry. It also means the labels
// need no escaping in metricsText().
std::string pathLabel(const std::string& path) {
    for (const char* known : {"/checkin.php", "/coupon.php", "/healthz", "/metrics"})
        if (path == known) return known;
    return "other";
}

std::string utcStamp() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

}  // namespace

Service::Service(const Settings& settings, CouponStore& store, ServiceClock clock, LogSink log)
    : settings_(settings), store_(store), clock_(std::move(clock)), log_(std::move(log)) {
    // Either clock may be supplied by the caller; an empty one falls back to the system's.
    if (!clock_.unixNow) clock_.unixNow = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
    if (!clock_.steadyNow) clock_.steadyNow = [] { return std::chrono::steady_clock::now(); };
    if (!log_) {
        log_ = [](const std::string& line) {
            static std::mutex m;
            std::lock_guard lock(m);
            std::fprintf(stderr, "%s %s\n", utcStamp().c_str(), line.c_str());
        };
    }
    // Read together with wallBase_: sharedSeconds() adds the time since the one to the other.
    steadyBase_ = clock_.steadyNow();
    wallBase_ = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    auto tableSize = static_cast<std::size_t>(settings_.rateTableSize);
    redeemLimit_ = std::make_unique<RateLimiter>(settings_.redeemPerMinute, settings_.redeemBurst, tableSize);
    createLimit_ = std::make_unique<RateLimiter>(settings_.createPerMinute, settings_.createBurst, tableSize);
    createNetworkLimit_ =
        std::make_unique<RateLimiter>(settings_.createNetworkPerMinute, settings_.createNetworkBurst, tableSize);
    // One slot more than there are bounds, for anything slower than the last: 12 bounds make 13
    // slots.
    latency_.assign(std::size(kLatencyBounds) + 1, 0);

    HttpLimits limits;
    limits.threads = static_cast<unsigned>(settings_.threads);
    limits.maxConnections = static_cast<unsigned>(settings_.maxConnections);
    limits.maxPerAddress = static_cast<unsigned>(settings_.maxConnectionsPerAddress);
    limits.headerDeadline = std::chrono::milliseconds(settings_.requestTimeoutMs);
    limits.idleTimeoutS = static_cast<unsigned>(settings_.keepAliveTimeoutS);
    limits.maxRequestsPerConnection = static_cast<unsigned>(settings_.keepAliveMax);
    limits.maxRequestBytes = static_cast<std::size_t>(settings_.maxRequestBytes);
    // Many clients reach the service through one proxy address, so a cap per address would hit
    // them together.
    limits.uncappedPeers = settings_.trustedProxies;
    limits.workers = static_cast<unsigned>(settings_.workers);
    limits.queueDeadline = std::chrono::milliseconds(settings_.queueDeadlineMs);
    // Lets 64 requests wait per worker, so 4 workers allow 256.
    limits.maxQueued = static_cast<std::size_t>(settings_.workers) * 64;
    // The callbacks hold this, so the object must stay where it is while http_ exists. The second
    // one picks out the GETs of coupon.php and healthz, both of which call the store.
    http_ = std::make_unique<HttpServer>(
        limits, [this](const HttpRequest& req) { return handle(req); },
        [](const HttpRequest& req) { return req.method == "GET" && (req.path == "/coupon.php" || req.path == "/healthz"); },
        [this](const HttpRequest& req, const HttpReply& rep) { answered(req, rep); },
        [this](const HttpRequest* req, const HttpReply* rep, double seconds, const std::string& peer, const std::string& uri,
               const char* outcome) { finished(req, rep, seconds, peer, uri, outcome); });
    // Run before any request is served, so handleCreate() has a count of live codes to compare
    // with max-codes.
    purge();
}

// run() normally joins the purger itself; this covers leaving it early. The flag is set under the
// mutex so the thread cannot miss it between its test and its wait.
Service::~Service() {
    {
        std::lock_guard lock(purgeMutex_);
        purgeStop_ = true;
        purgeCv_.notify_all();
    }
    if (purger_.joinable()) purger_.join();
}

void Service::log(const std::string& line) const { log_(line); }

// Called by the constructor and later by the purger thread. A failure is logged and the next round
// tries again.
void Service::purge() {
    std::int64_t now = clock_.unixNow();
    std::string error;
    std::int64_t deleted = store_.purgeDead(now, error);
    if (deleted < 0) {
        log("purge failed: " + error);
    } else {
        purged_ += static_cast<std::uint64_t>(deleted);
        if (deleted > 0) log("purged " + std::to_string(deleted) + " expired or used-up codes");
    }
    // Recounted rather than tracked, so codes issued by other instances count too.
    std::int64_t live = store_.liveCodeCount(now);
    // Between purges this is an estimate: handleCreate() adds to it, but redemptions take nothing
    // off. A failed count keeps the old value.
    if (live >= 0) liveCodes_ = live;
}

// Wall-clock time at the start, carried on by the steady clock. Instances thus share roughly one
// time scale, and setting the system clock later does not fill or drain buckets: from a base of
// 1000, five seconds on is 1005 whatever the clock says.
double Service::sharedSeconds() const {
    return wallBase_ + std::chrono::duration<double>(clock_.steadyNow() - steadyBase_).count();
}

// The address a request is limited and logged under: the peer, or for a trusted proxy the last
// address it appended to X-Forwarded-For (earlier entries come from the client and may be forged).
std::string Service::clientAddress(const HttpRequest& req) const {
    const auto& proxies = settings_.trustedProxies;
    // Compared as text, so a proxy must be configured in the same spelling as req.peer.
    if (std::find(proxies.begin(), proxies.end(), req.peer) == proxies.end()) return req.peer;
    auto values = req.header ? req.header("X-Forwarded-For") : std::vector<std::string>{};
    if (values.empty()) return req.peer;
    // With several such headers the last one counts, and in it the part after the last comma: "a,
    // b" gives "b".
    const std::string& header = values.back();
    auto comma = header.rfind(',');
    std::string last = comma == std::string::npos ? header : header.substr(comma + 1);
    auto b = last.find_first_not_of(' ');
    auto e = last.find_last_not_of(' ');
    last = b == std::string::npos ? std::string() : last.substr(b, e - b + 1);
    // Anything but a plain address falls back to the proxy's own, so arbitrary text does not
    // become a bucket of its own.
    return isNumericAddress(last) ? last : req.peer;
}

// perMinute and burst reach the store alone; local must have been built with the same settings, as
// the constructor does.
CouponStore::Take Service::allow(RateLimiter& local, const std::string& bucket, double perMinute, int burst) {
    std::string why;
    auto shared = store_.takeToken(bucket, perMinute / 60.0, burst, sharedSeconds(), &why);
    // The reply's own log line says only that it failed; this one says why.
    if (shared == CouponStore::Take::Failed) log("rate limit store failed: " + why);
    // Unshared means the store keeps no buckets, and only then does the in-memory limiter decide.
    // A failure is passed on, so the callers refuse the request.
    if (shared != CouponStore::Take::Unshared) return shared;
    // The store keeps all limits in one key space and needs the word in front. Each local limiter
    // has its own table, so "redeem K" is looked up as "K".
    auto key = bucket.substr(bucket.find(' ') + 1);
    return local.allow(key, clock_.steadyNow()) ? CouponStore::Take::Allowed : CouponStore::Take::Limited;
}

// The origin headers are added after routing, so error replies carry them too and a browser page
// can read the status.
HttpReply Service::handle(const HttpRequest& req) {
    HttpReply r = route(req);
    if (!settings_.allowedOrigins.empty()) {
        auto origins = req.header ? req.header("Origin") : std::vector<std::string>{};
        const auto& allowed = settings_.allowedOrigins;
        bool any = std::find(allowed.begin(), allowed.end(), "*") != allowed.end();
        // With several Origin headers none is granted.
        if (origins.size() == 1 && (any || std::find(allowed.begin(), allowed.end(), origins[0]) != allowed.end()))
            r.headers.emplace_back("Access-Control-Allow-Origin", any ? "*" : origins[0]);
        // Sent for refused origins as well, since a shared cache must not hand one origin's reply
        // to another. With "*" the reply is the same for all.
        if (!any) r.headers.emplace_back("Vary", "Origin");
    }
    return r;
}

// The order of the tests matters: method and body are judged before the overload test, and that
// before the rate limits, so a shed request costs its client no token.
HttpReply Service::route(const HttpRequest& req) {
    const bool get = req.method == "GET";
    if (req.path == "/checkin.php" || req.path == "/coupon.php") {
        // A GET's body is never read: refused, and the connection closed, so the body can never
        // be taken for a request of its own.
        if (get && req.declaresBody) {
            HttpReply r = reply(400, "", "refused: a body on a GET");
            r.close = true;
            return r;
        }
        // A HEAD of the check-in is harmless; one of coupon.php from a link checker must not
        // spend a use or issue a code.
        if (req.path == "/checkin.php") {
            if (!get && req.method != "HEAD") return notAllowed("GET, HEAD");
            return reply(200, std::to_string(clock_.unixNow()));
        }
        if (!get) return notAllowed("GET");
        // The check-in has been answered above, so it works even under overload.
        if (req.overloaded) {
            // No use taken and no code issued; the game shows its network message and the
            // player tries again.
            HttpReply r = reply(503, req.single("action") == "use_coupon" ? "0" : "", "refused: overloaded");
            r.headers.emplace_back("Retry-After", "5");
            return r;
        }
        std::string from = clientAddress(req);
        auto action = req.single("action");
        if (action == "create") return handleCreate(req, from);
        if (action == "use_coupon") return handleRedeem(req, from);
        // Also reached when action is missing.
        return reply(400, "", "unknown action");
    }
    if (req.path == "/healthz" || req.path == "/metrics") {
        if (!get && req.method != "HEAD") return notAllowed("GET, HEAD");
        // Served before the overload test and without the store, so the figures can be read while
        // the database is down.
        if (req.path == "/metrics") {
            HttpReply r = reply(200, metricsText());
            r.headers[0].second = "text/plain; version=0.0.4";
            return r;
        }
        if (req.overloaded) return reply(503, "overloaded\n", "healthz: overloaded");
        std::string error;
        // The cause goes to the log alone; the caller learns just that the database is
        // unreachable.
        if (!store_.ping(error)) return reply(503, "database unreachable\n", "healthz: " + error);
        return reply(200, "ok\n");
    }
    return reply(404, "");
}

// A missing app is refused. An empty list accepts every well-formed id.
bool Service::servesApp(const std::optional<std::string>& app) const {
    return app && isValidAppId(*app) &&
           (settings_.apps.empty() || std::find(settings_.apps.begin(), settings_.apps.end(), *app) != settings_.apps.end());
}

HttpReply Service::handleCreate(const HttpRequest& req, const std::string& from) {
    auto take = allow(*createLimit_, "create " + rateKeyForAddress(from), settings_.createPerMinute, settings_.createBurst);
    // The network's token is taken only after the address had one, so a client over its own limit
    // does not use up its neighbours' share.
    if (take == CouponStore::Take::Allowed)
        take = allow(*createNetworkLimit_, "create-net " + networkKeyForAddress(from), settings_.createNetworkPerMinute,
                     settings_.createNetworkBurst);
    if (take == CouponStore::Take::Limited) {
        ++limited_;
        return reply(429, "", "create refused: rate limit");
    }
    // Refused rather than let through, as codes could otherwise be issued without a limit while
    // the store fails.
    if (take == CouponStore::Take::Failed) return reply(503, "", "create failed: the rate limit store failed");
    auto app = req.single("app");
    auto coins = req.single("coins");
    std::optional<std::int64_t> amount;
    // Missing, malformed and out-of-range coins all leave amount empty and share one refusal.
    if (coins) amount = parseDecimal(*coins, 1, settings_.inviteCoinsMax);
    bool appOk = servesApp(app);
    if (!appOk || !amount) {
        return reply(400, "",
                     std::string("create refused: ") + (!appOk ? "app" : "coins") + (app ? " app=" + printable(*app) : "") +
                         (coins ? " coins=" + printable(*coins, 12) : ""));
    }
    // Compares with the count in memory, which spares a count over the table for every create.
    if (liveCodes_.load() >= settings_.maxCodes) return reply(503, "", "create refused: the store holds max-codes live codes");
    std::int64_t now = clock_.unixNow();
    // 0 means the code does not expire. Seven days add 604800 s; the 64-bit factor keeps the
    // product from overflowing an int.
    std::int64_t expires = settings_.inviteTtlDays > 0 ? now + std::int64_t{settings_.inviteTtlDays} * 86400 : 0;
    std::string error;
    auto code = store_.issueInvitation(*app, *amount, settings_.inviteUses, expires, now, error);
    if (!code) return reply(503, "", "create failed: " + error);
    // Counted at once, so many creates between two purges still meet the limit.
    ++liveCodes_;
    // The full code is in the body; the log note has it masked.
    return reply(200, *code, "create app=" + *app + " coins=" + std::to_string(*amount) + " code=" + maskCode(*code));
}

HttpReply Service::handleRedeem(const HttpRequest& req, const std::string& from) {
    // Counted before anything is checked: malformed guesses cost as much as good ones. The body
    // stays "0" so a client that reads it anyway credits nothing.
    auto take = allow(*redeemLimit_, "redeem " + rateKeyForAddress(from), settings_.redeemPerMinute, settings_.redeemBurst);
    if (take == CouponStore::Take::Limited) {
        ++limited_;
        return reply(429, "0", "use_coupon refused: rate limit");
    }
    if (take == CouponStore::Take::Failed) return reply(500, "0", "use_coupon failed: the rate limit store failed");
    auto rawCode = req.single("code");
    auto app = req.single("app");
    // Brought to the form addCoupon() in main stores, so the spelling a player uses can differ
    // from the stored one.
    auto code = rawCode ? normalizeCode(*rawCode) : std::nullopt;
    bool appOk = servesApp(app);
    // Refused without asking the store. The answer is the same 200 and "0" as for a code that is
    // not accepted, and the log note tells them apart.
    if (!code || !appOk) {
        return reply(200, "0",
                     std::string("use_coupon refused: malformed ") + (!code ? "code" : "app") +
                         (rawCode ? " code=" + maskCode(*rawCode) : ""));
    }
    auto r = store_.redeem(*code, *app, clock_.unixNow());
    // Only a store failure ends here; a code that is unknown or spent comes back with ok set and
    // no coins.
    if (!r.ok) return reply(500, "0", "use_coupon failed: " + r.error);
    if (r.coins > 0) ++credited_;
    return reply(200, std::to_string(r.coins),
                 "use_coupon app=" + *app + " code=" + maskCode(*code) + " -> " + std::to_string(r.coins));
}

void Service::finished(const HttpRequest* req, const HttpReply* rep, double seconds, const std::string& peer,
                       const std::string& uri, const char* outcome) {
    // Without a parsed request the path is cut from the raw URI, dropping the query so that no
    // code in it is logged.
    std::string path = req ? req->path : uri.substr(0, uri.find('?'));
    int status = rep ? rep->status : 0;  // 0: the HTTP layer refused the request itself
    {
        std::lock_guard lock(metricsMutex_);
        ++requests_[{pathLabel(path), status}];
        // Finds the first bound not below the time: 0.003 s passes three bounds and lands in slot
        // 3, up to 0.005. Five seconds passes all 12 and lands in the extra slot.
        std::size_t bucket = 0;
        while (bucket < std::size(kLatencyBounds) && seconds > kLatencyBounds[bucket]) ++bucket;
        ++latency_[bucket];
        latencySum_ += seconds;
        ++latencyCount_;
    }
    if (!settings_.accessLog || req) return;  // answered requests were logged by answered()
    // Written after the metrics lock is released, so slow log output does not hold up other
    // requests.
    log(printable(peer, 48) + " - " + printable(path) + " " + outcome);
}

void Service::answered(const HttpRequest& req, const HttpReply& rep) {
    if (!settings_.accessLog) return;
    // The path never carries the query, so no code reaches the log except masked in the note.
    std::string line = printable(clientAddress(req), 48) + " " + printable(req.method, 10) + " " + printable(req.path) + " " +
                       std::to_string(rep.status);
    // The note is added as it is, so a handler that puts outside text into one has to run it
    // through printable() first.
    if (!rep.logNote.empty()) line += " " + rep.logNote;
    log(line);
}

std::string Service::metricsText() const {
    std::string out;
    out +=
        "# HELP sproutle_requests_total Requests answered, by path and status (0: refused by the"
        " HTTP layer).\n# TYPE sproutle_requests_total counter\n";
    std::vector<std::uint64_t> latency;
    double sum = 0;
    std::uint64_t count = 0;
    {
        // Slots, sum and count are copied under one lock so they describe the same moment; a total
        // that disagreed with the slots would spoil the histogram.
        std::lock_guard lock(metricsMutex_);
        for (const auto& [key, n] : requests_)
            out += "sproutle_requests_total{path=\"" + key.first + "\",status=\"" + std::to_string(key.second) + "\"} " +
                   std::to_string(n) + "\n";
        latency = latency_;
        sum = latencySum_;
        count = latencyCount_;
    }
    // Writes one value with its HELP and TYPE lines.
    auto metric = [&](const char* name, const char* type, const char* help, std::int64_t v) {
        out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n" + name + " " +
               std::to_string(v) + "\n";
    };
    const auto& g = http_->gauges();
    metric("sproutle_redemptions_credited_total", "counter", "Redemptions that credited coins.",
           static_cast<std::int64_t>(credited_.load()));
    metric("sproutle_rate_limited_total", "counter", "Requests answered 429.", static_cast<std::int64_t>(limited_.load()));
    metric("sproutle_codes_purged_total", "counter", "Expired or used-up codes deleted.",
           static_cast<std::int64_t>(purged_.load()));
    metric("sproutle_connections_refused_per_address_total", "counter",
           "Connections refused because their address held too many.", g.refusedPerAddress.load());
    metric("sproutle_connections_cut_at_deadline_total", "counter",
           "Connections closed because their request headers came too slowly.", g.cutAtDeadline.load());
    metric("sproutle_overloaded_total", "counter", "Requests answered 503 because the workers were too far behind.",
           g.shed.load());
    metric("sproutle_open_connections", "gauge", "Connections open now.", g.open.load());
    metric("sproutle_queued_requests", "gauge", "Requests waiting for a worker now.", g.queued.load());
    metric("sproutle_live_codes", "gauge", "Codes that can still be redeemed, as last counted.", liveCodes_.load());
    out +=
        "# HELP sproutle_request_seconds Time from the request line to the end of the reply.\n"
        "# TYPE sproutle_request_seconds histogram\n";
    // The slots hold separate counts, but the format wants each bucket to include all smaller
    // ones: 2, 0, 3 is written as 2, 2, 5. The last, +Inf, thus equals the count.
    std::uint64_t cumulative = 0;
    for (std::size_t i = 0; i < latency.size(); ++i) {
        cumulative += latency[i];
        char le[32];
        if (i < std::size(kLatencyBounds)) {
            std::snprintf(le, sizeof le, "%g", kLatencyBounds[i]);
        } else {
            std::snprintf(le, sizeof le, "+Inf");
        }
        out += "sproutle_request_seconds_bucket{le=\"" + std::string(le) + "\"} " + std::to_string(cumulative) + "\n";
    }
    char sumText[64];
    std::snprintf(sumText, sizeof sumText, "%.6f", sum);
    out += "sproutle_request_seconds_sum " + std::string(sumText) + "\n";
    out += "sproutle_request_seconds_count " + std::to_string(count) + "\n";
    return out;
}

// Logs and returns the port http_ reports and not the configured one; -1 leaves the reason in
// error.
int Service::bind(std::string& error) {
    int port = http_->bind(settings_.listen, settings_.port, error);
    if (port < 0) return -1;
    log("listening on " + settings_.listen + ":" + std::to_string(port) + ", database " + store_.describe());
    return port;
}

bool Service::run() {
    purger_ = std::thread([this] {
        std::unique_lock lock(purgeMutex_);
        while (!purgeStop_) {
            // There is no predicate, so a stray wakeup merely purges early; the flag is tested
            // right after.
            purgeCv_.wait_for(lock, std::chrono::seconds(settings_.purgeIntervalS));
            if (purgeStop_) break;
            // Released during the purge, so a slow database does not block whoever sets
            // purgeStop_. The loop tests the flag again once the lock is back.
            lock.unlock();
            purge();
            lock.lock();
        }
    });
    std::string error;
    bool ok = http_->run(error);
    if (!ok) log("cannot serve: " + error);
    {
        std::lock_guard lock(purgeMutex_);
        purgeStop_ = true;
        purgeCv_.notify_all();
    }
    // Waits for a purge under way, so no thread of this object uses the store after run() has
    // returned.
    purger_.join();
    return ok;
}

// Asks the HTTP server to end, which lets run() return; run() then stops the purger.
void Service::stop() { http_->stop(); }

}  // namespace sproutle::server
