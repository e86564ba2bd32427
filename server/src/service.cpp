#include "service.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>

#include "bounded_server.h"
#include "codes.h"
#include "rate_limiter.h"
#include "store.h"

namespace sproutle::server {

namespace {

// What the handler decided, for the access log line written after the reply.
thread_local std::string tLogNote;

// Outside text in a log line: printable ASCII only, and short.
std::string printable(std::string_view s, std::size_t max = 64) {
    std::string out;
    for (std::size_t i = 0; i < s.size() && i < max; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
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

void reply(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "text/plain");
    // A cached check-in time or redemption would be wrong the next time.
    res.set_header("Cache-Control", "no-store");
}

// The single value of a query parameter; nothing when it is missing or given more than once.
std::optional<std::string> single(const httplib::Request& req, const char* name) {
    if (req.get_param_value_count(name) != 1) return std::nullopt;
    return req.get_param_value(name);
}

// The address a request is limited and logged under: the peer, or for a trusted proxy the last
// address it appended to X-Forwarded-For (earlier entries come from the client and may be forged).
std::string clientAddress(const httplib::Request& req, const std::vector<std::string>& proxies) {
    if (std::find(proxies.begin(), proxies.end(), req.remote_addr) == proxies.end())
        return req.remote_addr;
    std::size_t n = req.get_header_value_count("X-Forwarded-For");
    if (n == 0) return req.remote_addr;
    std::string header = req.get_header_value("X-Forwarded-For", n - 1);
    auto comma = header.rfind(',');
    std::string last = comma == std::string::npos ? header : header.substr(comma + 1);
    auto b = last.find_first_not_of(' ');
    auto e = last.find_last_not_of(' ');
    last = b == std::string::npos ? std::string() : last.substr(b, e - b + 1);
    return isNumericAddress(last) ? last : req.remote_addr;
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
    if (!clock_.unixNow) clock_.unixNow = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
    if (!clock_.steadyNow) clock_.steadyNow = [] { return std::chrono::steady_clock::now(); };
    if (!log_) {
        log_ = [](const std::string& line) {
            static std::mutex m;
            std::lock_guard lock(m);
            std::fprintf(stderr, "%s %s\n", utcStamp().c_str(), line.c_str());
        };
    }
    auto tableSize = static_cast<std::size_t>(settings_.rateTableSize);
    redeemLimit_ = std::make_unique<RateLimiter>(settings_.redeemPerMinute, settings_.redeemBurst,
                                                 tableSize);
    createLimit_ = std::make_unique<RateLimiter>(settings_.createPerMinute, settings_.createBurst,
                                                 tableSize);
    storedCodes_ = std::max<std::int64_t>(0, store_.codeCount());

    ConnectionLimits limits;
    limits.maxRequestBytes = static_cast<std::size_t>(settings_.maxRequestBytes);
    limits.readTimeout = std::chrono::milliseconds(settings_.readTimeoutMs);
    limits.writeTimeout = std::chrono::milliseconds(settings_.writeTimeoutMs);
    limits.requestTimeout = std::chrono::milliseconds(settings_.requestTimeoutMs);
    limits.keepAliveTimeout = std::chrono::seconds(settings_.keepAliveTimeoutS);
    limits.keepAliveMax = static_cast<std::size_t>(settings_.keepAliveMax);
    limits.threads = static_cast<std::size_t>(settings_.threads);
    limits.maxQueued = static_cast<std::size_t>(settings_.maxQueued);
    http_ = std::make_unique<BoundedServer>(limits);
    // The library's default adds SO_REUSEPORT, which lets a second server start on a port in use
    // and silently take half its requests; a restart only needs SO_REUSEADDR.
    http_->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    setUpRoutes();
}

Service::~Service() = default;

void Service::log(const std::string& line) const { log_(line); }

void Service::setUpRoutes() {
    http_->Get("/checkin.php", [this](const httplib::Request&, httplib::Response& res) {
        reply(res, 200, std::to_string(clock_.unixNow()));
    });

    http_->Get("/coupon.php", [this](const httplib::Request& req, httplib::Response& res) {
        // The library routes HEAD here too; a HEAD from a link checker must not spend a use.
        if (req.method != "GET") {
            tLogNote = "refused: not a GET";
            reply(res, 405, "");
            res.set_header("Allow", "GET");
            return;
        }
        auto action = single(req, "action");
        if (action == "create") {
            handleCreate(req, res);
        } else if (action == "use_coupon") {
            handleRedeem(req, res);
        } else {
            tLogNote = "unknown action";
            reply(res, 400, "");
        }
    });

    http_->set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
        tLogNote.clear();
        return httplib::Server::HandlerResponse::Unhandled;
    });

    http_->set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request&, httplib::Response& res) {
        if (BoundedServer::currentRequestTooLarge()) {
            res.status = 431;
            res.set_header("Connection", "close");
        }
        return httplib::Server::HandlerResponse::Unhandled;
    }));

    http_->set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        std::string note = std::move(tLogNote);
        tLogNote.clear();
        if (!settings_.accessLog) return;
        // The path never carries the query, so no code reaches the log except masked in the note.
        std::string from = clientAddress(req, settings_.trustedProxies);
        if (from.empty()) from = BoundedServer::currentPeerAddress();
        log(printable(from, 48) + " " + printable(req.method, 10) + " " +
            printable(req.path) + " " + std::to_string(res.status) + (note.empty() ? "" : " " + note));
    });
}

bool Service::servesApp(const std::optional<std::string>& app) const {
    return app && isValidAppId(*app) &&
           (settings_.apps.empty() ||
            std::find(settings_.apps.begin(), settings_.apps.end(), *app) != settings_.apps.end());
}

void Service::handleCreate(const httplib::Request& req, httplib::Response& res) {
    if (!createLimit_->allow(rateKeyForAddress(clientAddress(req, settings_.trustedProxies)),
                             clock_.steadyNow())) {
        tLogNote = "create refused: rate limit";
        reply(res, 429, "");
        return;
    }
    auto app = single(req, "app");
    auto coins = single(req, "coins");
    std::optional<std::int64_t> amount;
    if (coins) amount = parseDecimal(*coins, 1, settings_.inviteCoinsMax);
    bool appOk = servesApp(app);
    if (!appOk || !amount) {
        tLogNote = std::string("create refused: ") + (!appOk ? "app" : "coins") +
                   (app ? " app=" + printable(*app) : "") +
                   (coins ? " coins=" + printable(*coins, 12) : "");
        reply(res, 400, "");
        return;
    }
    if (storedCodes_.load() >= settings_.maxCodes) {
        tLogNote = "create refused: the store holds max-codes codes";
        reply(res, 503, "");
        return;
    }
    std::int64_t now = clock_.unixNow();
    std::int64_t expires =
        settings_.inviteTtlDays > 0 ? now + std::int64_t{settings_.inviteTtlDays} * 86400 : 0;
    std::string error;
    auto code = store_.issueInvitation(*app, *amount, settings_.inviteUses, expires, now, error);
    if (!code) {
        tLogNote = "create failed: " + error;
        reply(res, 503, "");
        return;
    }
    ++storedCodes_;
    tLogNote = "create app=" + *app + " coins=" + std::to_string(*amount) + " code=" + maskCode(*code);
    reply(res, 200, *code);
}

void Service::handleRedeem(const httplib::Request& req, httplib::Response& res) {
    // Counted before anything is checked: malformed guesses cost as much as good ones. The body
    // stays "0" so a client that reads it anyway credits nothing.
    if (!redeemLimit_->allow(rateKeyForAddress(clientAddress(req, settings_.trustedProxies)),
                             clock_.steadyNow())) {
        tLogNote = "use_coupon refused: rate limit";
        reply(res, 429, "0");
        return;
    }
    auto rawCode = single(req, "code");
    auto app = single(req, "app");
    auto code = rawCode ? normalizeCode(*rawCode) : std::nullopt;
    bool appOk = servesApp(app);
    if (!code || !appOk) {
        tLogNote = std::string("use_coupon refused: malformed ") + (!code ? "code" : "app") +
                   (rawCode ? " code=" + maskCode(*rawCode) : "");
        reply(res, 200, "0");
        return;
    }
    auto r = store_.redeem(*code, *app, clock_.unixNow());
    if (!r.ok) {
        tLogNote = "use_coupon failed: " + r.error;
        reply(res, 500, "0");
        return;
    }
    tLogNote = "use_coupon app=" + *app + " code=" + maskCode(*code) + " -> " + std::to_string(r.coins);
    reply(res, 200, std::to_string(r.coins));
}

int Service::bind(std::string& error) {
    int port = settings_.port;
    if (port == 0) {
        port = http_->bind_to_any_port(settings_.listen);
        if (port <= 0) port = -1;
    } else if (!http_->bind_to_port(settings_.listen, port)) {
        port = -1;
    }
    if (port < 0) {
        error = "cannot listen on " + settings_.listen + ":" + std::to_string(settings_.port);
        return -1;
    }
    if (!http_->widenBacklog(512)) {
        error = "cannot set the listen backlog on " + settings_.listen;
        return -1;
    }
    log("listening on " + settings_.listen + ":" + std::to_string(port) + ", database " +
        settings_.db);
    return port;
}

bool Service::run() {
    runEntered_ = true;
    bool ok = stopRequested_ ? true : http_->listen_after_bind();
    runFinished_ = true;
    return ok;
}

void Service::stop() {
    stopRequested_ = true;
    // The library only stops a server that is already in its accept loop: wait for run() to
    // get there if it has been entered.
    while (runEntered_ && !runFinished_ && !http_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    http_->stop();
}

}  // namespace sproutle::server
