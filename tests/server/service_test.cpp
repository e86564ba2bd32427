#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <latch>
#include <thread>

#include "codes.h"
#include "raw_client.h"
#include "test_support.h"

namespace sproutle::server::test {
namespace {

Settings roomySettings() {
    Settings s;
    s.redeemBurst = 1000;
    s.createBurst = 1000;
    s.threads = 8;
    return s;
}

class ServiceTest : public ::testing::TestWithParam<Backend> {
protected:
    void start(const Settings& s = roomySettings(), std::int64_t unixStart = 1798000000) {
        if (db.empty()) db = freshDatabase(GetParam(), dir);
        server = std::make_unique<RunningServer>(s, db, unixStart);
    }
    std::string issue() {
        int status = 0;
        std::string code = server->get(createPath(), &status);
        EXPECT_EQ(status, 200);
        return code;
    }
    TempDir dir;
    std::string db;
    std::unique_ptr<RunningServer> server;
};

INSTANTIATE_TEST_SUITE_P(Backends, ServiceTest, ::testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

TEST_P(ServiceTest, CheckinAnswersTheServiceClockAsPlainDecimalText) {
    start();
    auto c = server->client();
    auto res = c.Get("/checkin.php");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "1798000000");
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain");
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
    server->unixNow = 1798086400;
    EXPECT_EQ(server->get("/checkin.php"), "1798086400");
}

TEST_P(ServiceTest, AnIssuedCodeIsRedeemedInAnyLetterCaseUntilItsUsesRunOut) {
    Settings s = roomySettings();
    s.inviteUses = 3;
    start(s);
    std::string code = issue();
    ASSERT_EQ(code.size(), kCodeLength);
    for (char c : code) EXPECT_NE(kIssueAlphabet.find(c), std::string_view::npos) << code;
    EXPECT_NE(issue(), code);

    std::string lower = code;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(server->get(redeemPath(code)), "50");
    EXPECT_EQ(server->get(redeemPath(lower)), "50") << "the game treats letter case as the same code";
    EXPECT_EQ(server->get(redeemPath(code)), "50");
    int status = 0;
    EXPECT_EQ(server->get(redeemPath(code), &status), "0") << "used up";
    EXPECT_EQ(status, 200);
}

TEST_P(ServiceTest, InvitationCodesExpireAfterTheirDaysAndAppsCanBeOpenedUp) {
    Settings s = roomySettings();
    s.inviteTtlDays = 2;
    s.apps = {};
    start(s);
    std::string code = server->get(createPath("com.any.game"));
    ASSERT_EQ(code.size(), kCodeLength);
    server->unixNow += 2 * 86400 - 1;
    EXPECT_EQ(server->get(redeemPath(code, "com.any.game")), "50");
    EXPECT_EQ(server->get(redeemPath(code, "org.quillon.sproutle")), "0") << "still bound to its app";
    server->unixNow += 1;
    EXPECT_EQ(server->get(redeemPath(code, "com.any.game")), "0");
    int status = 0;
    EXPECT_EQ(server->get(createPath("bad%27app"), &status), "") << "open, but still well-formed ids only";
    EXPECT_EQ(status, 400);
}

TEST_P(ServiceTest, CreateRefusesWhatItCannotIssueWithAnEmptyBody) {
    start();
    struct Case {
        std::string path;
        int status;
    };
    const Case cases[] = {
        {"/coupon.php?action=create&app=org.quillon.sproutle", 400},
        {"/coupon.php?action=create&coins=50", 400},
        {createPath("com.other.game"), 400},
        {createPath(kApp, "0"), 400},
        {createPath(kApp, "51"), 400},    // above invite-coins-max
        {createPath(kApp, "1380"), 400},  // would remove ads for whoever redeems it
        {createPath(kApp, "-5"), 400},
        {createPath(kApp, "5x"), 400},
        {createPath(kApp, "99999999999999999999999"), 400},
        {createPath("org.quillon.sproutle%27--"), 400},
        {createPath() + "&coins=40", 400},  // a parameter twice
        {"/coupon.php?action=destroy", 400},
        {"/coupon.php", 400},
    };
    for (const auto& c : cases) {
        int status = 0;
        EXPECT_EQ(server->get(c.path, &status), "") << c.path;
        EXPECT_EQ(status, c.status) << c.path;
    }
    EXPECT_EQ(server->store().codeCount(), 0);
    // Smaller rewards than the default are fine.
    EXPECT_EQ(server->get(createPath(kApp, "20")).size(), kCodeLength);
}

TEST_P(ServiceTest, RedemptionsAnswerZeroForEveryRefusal) {
    Settings s = roomySettings();
    s.apps = {kApp, "org.quillon.other"};
    start(s);
    std::string error;
    ASSERT_EQ(server->store().addCoupon("SHORTLIV", 100, 5, server->unixNow + 60, server->unixNow, error),
              CouponStore::AddResult::Added);
    ASSERT_EQ(server->store().addCoupon("SPRING26", 1380, 5, 0, server->unixNow, error), CouponStore::AddResult::Added);
    std::string invite = issue();

    EXPECT_EQ(server->get(redeemPath("SPRING26")), "1380");
    EXPECT_EQ(server->get(redeemPath("shortliv")), "100");
    const std::string refused[] = {
        redeemPath("ZZZZZZZZ"),   // unknown
        redeemPath("SPRING2"),    // 7
        redeemPath("SPRING266"),  // 9
        redeemPath(""),
        redeemPath("SPRI%20G2"),                        // blank
        redeemPath("SPRING%0A6"),                       // newline
        redeemPath("SPRING26%00"),                      // a NUL after 8 good ones
        redeemPath("%C3%A9%C3%A9SPRI"),                 // 8 bytes, not letters
        redeemPath("SPRING26", "com.other.game"),       // not served
        redeemPath(invite, "org.quillon.other"),        // another app's code
        "/coupon.php?action=use_coupon&code=SPRING26",  // no app
        "/coupon.php?action=use_coupon&app=org.quillon.sproutle",
        redeemPath("SPRING26") + "&code=ZZZZZZZZ",  // a parameter twice
    };
    for (const auto& path : refused) {
        int status = 0;
        EXPECT_EQ(server->get(path, &status), "0") << path;
        EXPECT_EQ(status, 200) << path;
    }
    server->unixNow += 60;
    EXPECT_EQ(server->get(redeemPath("SHORTLIV")), "0") << "expired";
    EXPECT_EQ(server->store().usesLeft("SPRING26"), 4) << "refusals take no use";
    EXPECT_EQ(server->store().usesLeft("SHORTLIV"), 4);
}

TEST_P(ServiceTest, ConcurrentRedemptionsOfTheLastUseCreditOnlyOne) {
    start();
    constexpr int kClients = 16;
    for (int round = 0; round < 5; ++round) {
        std::string code = "LAST" + std::to_string(1000 + round);
        std::string error;
        ASSERT_EQ(server->store().addCoupon(code, 50, 1, 0, server->unixNow, error), CouponStore::AddResult::Added);
        std::latch go(kClients);
        std::vector<std::string> bodies(kClients);
        std::vector<std::thread> clients;
        for (int i = 0; i < kClients; ++i) {
            clients.emplace_back([&, i] {
                auto c = server->client();
                go.arrive_and_wait();
                auto res = c.Get(redeemPath(code));
                bodies[i] = res ? res->body : "<no reply>";
            });
        }
        for (auto& t : clients) t.join();
        int credited = 0;
        for (const auto& b : bodies) {
            if (b == "50") ++credited;
            else EXPECT_EQ(b, "0");
        }
        EXPECT_EQ(credited, 1) << "round " << round;
    }
}

TEST_P(ServiceTest, RedemptionsPerAddressAreRateLimitedWith429AndAZeroBody) {
    Settings s = roomySettings();
    s.redeemBurst = 3;
    s.redeemPerMinute = 6;  // one more every 10 s
    start(s);
    // Malformed guesses count as much as good ones.
    EXPECT_EQ(server->get(redeemPath("short")), "0");
    EXPECT_EQ(server->get(redeemPath("ZZZZZZZZ")), "0");
    EXPECT_EQ(server->get(redeemPath("ZZZZZZZY")), "0");
    std::string error;
    ASSERT_EQ(server->store().addCoupon("SPRING26", 1380, 5, 0, server->unixNow, error), CouponStore::AddResult::Added);
    int status = 0;
    EXPECT_EQ(server->get(redeemPath("SPRING26"), &status), "0");
    EXPECT_EQ(status, 429);
    EXPECT_EQ(server->store().usesLeft("SPRING26"), 5) << "a limited request takes no use";

    // Another address is not held back by this one.
    std::string reply = rawExchange(server->port(),
                                    "GET " + redeemPath("SPRING26") +
                                        " HTTP/1.1\r\nHost: x\r\n"
                                        "Connection: close\r\n\r\n",
                                    "127.0.0.2");
    EXPECT_EQ(rawStatus(reply), 200) << reply;
    EXPECT_EQ(rawBody(reply), "1380");

    // Check-ins and issuing are not redemptions.
    EXPECT_EQ(server->get("/checkin.php", &status), "1798000000");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(issue().size(), kCodeLength);

    server->advanceSteady(std::chrono::seconds(9));
    EXPECT_EQ(server->get(redeemPath("SPRING26"), &status), "0");
    EXPECT_EQ(status, 429);
    server->advanceSteady(std::chrono::seconds(1));
    EXPECT_EQ(server->get(redeemPath("SPRING26"), &status), "1380");
    EXPECT_EQ(status, 200);
}

TEST_P(ServiceTest, ForwardedAddressesCountOnlyFromATrustedProxy) {
    Settings s = roomySettings();
    s.redeemBurst = 1;
    s.trustedProxies = {"127.0.0.2"};
    start(s);
    auto redeemVia = [&](const std::string& source, const std::string& forwardedFor) {
        return rawStatus(rawExchange(server->port(),
                                     "GET " + redeemPath("ZZZZZZZZ") +
                                         " HTTP/1.1\r\nHost: x\r\n"
                                         "X-Forwarded-For: " +
                                         forwardedFor + "\r\nConnection: close\r\n\r\n",
                                     source));
    };
    // Through the proxy each player has a bucket of their own ...
    EXPECT_EQ(redeemVia("127.0.0.2", "10.0.0.1"), 200);
    EXPECT_EQ(redeemVia("127.0.0.2", "10.0.0.1"), 429);
    EXPECT_EQ(redeemVia("127.0.0.2", "10.0.0.2"), 200);
    // ... and only the address the proxy appended counts, not what the client wrote before it.
    EXPECT_EQ(redeemVia("127.0.0.2", "10.9.9.9, 10.0.0.1"), 429);
    // Anyone else's header is ignored: 127.0.0.1 is limited as itself.
    EXPECT_EQ(redeemVia("127.0.0.1", "10.0.0.3"), 200);
    EXPECT_EQ(redeemVia("127.0.0.1", "10.0.0.4"), 429);
    bool loggedClient = false;
    for (const auto& line : server->logs()) loggedClient = loggedClient || line.rfind("10.0.0.2 ", 0) == 0;
    EXPECT_TRUE(loggedClient);
}

TEST_P(ServiceTest, AHeadRequestSpendsNoUse) {
    start();
    std::string error;
    ASSERT_EQ(server->store().addCoupon("SPRING26", 1380, 1, 0, server->unixNow, error), CouponStore::AddResult::Added);
    auto c = server->client();
    auto res = c.Head(redeemPath("SPRING26"));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 405);
    res = c.Head(createPath());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 405);
    EXPECT_EQ(server->store().codeCount(), 1);
    EXPECT_EQ(server->get(redeemPath("SPRING26")), "1380");
}

TEST_P(ServiceTest, IssuingIsRateLimitedAndBoundedByMaxCodes) {
    Settings s = roomySettings();
    s.createBurst = 2;
    s.createPerMinute = 1;
    start(s);
    EXPECT_EQ(issue().size(), kCodeLength);
    EXPECT_EQ(issue().size(), kCodeLength);
    int status = 0;
    EXPECT_EQ(server->get(createPath(), &status), "");
    EXPECT_EQ(status, 429);
    server.reset();

    Settings full = roomySettings();
    full.maxCodes = 2;  // the two codes above fill the store
    start(full);
    // From another address: with PostgreSQL the limits outlive a restart, as they should.
    std::string reply =
        rawExchange(server->port(), "GET " + createPath() + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "127.0.0.3");
    EXPECT_EQ(rawBody(reply), "");
    EXPECT_EQ(rawStatus(reply), 503);
}

TEST_P(ServiceTest, DeadCodesArePurgedSoMaxCodesCountsLiveOnes) {
    Settings s = roomySettings();
    s.inviteTtlDays = 1;
    s.inviteUses = 1;
    s.maxCodes = 3;
    start(s);
    std::string a = issue(), b = issue(), used = issue();
    int status = 0;
    EXPECT_EQ(server->get(createPath(), &status), "");
    EXPECT_EQ(status, 503) << "full";
    EXPECT_EQ(server->get(redeemPath(used)), "50");
    server->service().purge();
    EXPECT_EQ(server->store().codeCount(), 2) << "the used-up code is gone";
    EXPECT_EQ(server->get(redeemPath(used)), "0") << "and answers as it did before";
    std::string c = issue();
    EXPECT_EQ(c.size(), kCodeLength);

    // A day later all three have expired; a restart purges them before it serves.
    server->unixNow += 86400;
    std::int64_t later = server->unixNow;
    server.reset();
    start(s, later);
    EXPECT_EQ(server->store().codeCount(), 0);
    EXPECT_EQ(server->get(redeemPath(a)), "0");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(issue().size(), kCodeLength);
    EXPECT_NE(server->get("/metrics").find("sproutle_codes_purged_total 3\n"), std::string::npos);
}

TEST_P(ServiceTest, LogsNeverCarryAWholeCode) {
    start();
    std::string code = issue();
    std::string error;
    ASSERT_EQ(server->store().addCoupon("SPRING26", 1380, 5, 0, server->unixNow, error), CouponStore::AddResult::Added);
    server->get(redeemPath(code));
    server->get(redeemPath("spring26"));
    server->get(redeemPath("SPRING2"));
    server->get(redeemPath("SPRING266"));
    server->get("/coupon.php?action=use_coupon&app=x&code=SPRING26");
    server->get("/nothing.php?code=SPRING26");
    auto logs = server->logs();
    ASSERT_GE(logs.size(), 6u);
    bool sawMasked = false;
    for (const auto& line : logs) {
        for (const char* secret : {code.c_str(), "SPRING26", "spring26", "SPRING2", "PRING26"})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        sawMasked = sawMasked || line.find("SP******") != std::string::npos;
    }
    EXPECT_TRUE(sawMasked);
}

TEST_P(ServiceTest, OversizedRequestsAreRefusedWith431) {
    Settings s = roomySettings();
    s.maxRequestBytes = 1024;
    start(s);
    std::string bigHeader = "GET /checkin.php HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(2000, 'a') + "\r\n\r\n";
    std::string manyHeaders = "GET /checkin.php HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 200; ++i) manyHeaders += "X-" + std::to_string(i) + ": 1\r\n";
    manyHeaders += "\r\n";
    std::string bigBody = "POST /coupon.php HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'b');
    for (const auto& req : {bigHeader, manyHeaders}) {
        std::string reply = rawExchange(server->port(), req);
        EXPECT_EQ(rawStatus(reply), 431) << reply.substr(0, 80);
    }
    EXPECT_GE(rawStatus(rawExchange(server->port(), bigBody)), 400);
    // Far beyond the cap, the HTTP library itself refuses it.
    std::string huge = "GET /checkin.php HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(100000, 'a') + "\r\n\r\n";
    EXPECT_GE(rawStatus(rawExchange(server->port(), huge)), 400);
    bool loggedPeer = false;
    for (const auto& line : server->logs()) loggedPeer = loggedPeer || line.rfind("127.0.0.1 GET /checkin.php 431", 0) == 0;
    EXPECT_TRUE(loggedPeer) << "a refused request is still logged with its address";
    // A request within bounds still gets through afterwards.
    EXPECT_EQ(server->get("/checkin.php"), "1798000000");
}

TEST_P(ServiceTest, ASlowSenderIsCutOffAtTheRequestDeadline) {
    Settings s = roomySettings();
    s.requestTimeoutMs = 300;
    start(s);
    auto begin = std::chrono::steady_clock::now();
    // Never finishes its headers: the server must hang up well before its 5 s read timeout.
    std::string reply = rawExchange(server->port(), "GET /checkin.php HTTP/1.1\r\nHost: x\r\nX-Slow: ", "127.0.0.1",
                                    std::chrono::milliseconds(4000));
    auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_NE(rawStatus(reply), 200);
    EXPECT_LT(took, std::chrono::milliseconds(3500));
}

TEST_P(ServiceTest, IdleAndHalfSentConnectionsHoldUpNobody) {
    Settings s = roomySettings();
    s.threads = 1;  // one event loop serves them all
    start(s);
    // Crowds from other addresses: kept-alive connections that went quiet and requests that
    // never finish. Each costs a socket, not the loop.
    std::vector<int> held;
    for (int i = 0; i < 150; ++i) {
        std::string from = "127.0.1." + std::to_string(i % 5 + 1);
        int fd = openConnectionFrom(
            server->port(), from,
            i % 2 ? "GET /checkin.php HTTP/1.1\r\nHost: x\r\n\r\n" : "GET /checkin.php HTTP/1.1\r\nHost: x\r\nX-Slow: ");
        ASSERT_GE(fd, 0) << i;
        held.push_back(fd);
    }
    int status = 0;
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(server->get("/checkin.php", &status), "1798000000");
        EXPECT_EQ(status, 200);
    }
    for (int fd : held) ::close(fd);
}

TEST_P(ServiceTest, OneAddressMayHoldOnlySoManyConnections) {
    Settings s = roomySettings();
    s.maxConnectionsPerAddress = 3;
    s.trustedProxies = {"127.0.0.9"};
    start(s);
    const std::string partial = "GET /checkin.php HTTP/1.1\r\nHost: x\r\n";
    std::vector<int> held;
    for (int i = 0; i < 3; ++i) held.push_back(openConnectionFrom(server->port(), "127.0.0.5", partial));
    for (int fd : held) ASSERT_GE(fd, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string full = "GET /checkin.php HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(rawExchange(server->port(), full, "127.0.0.5"), "") << "a fourth is closed unanswered";
    EXPECT_EQ(rawBody(rawExchange(server->port(), full, "127.0.0.6")), "1798000000") << "others are not";
    // A trusted proxy carries many players and is not capped.
    for (int i = 0; i < 5; ++i) held.push_back(openConnectionFrom(server->port(), "127.0.0.9", partial));
    EXPECT_EQ(rawBody(rawExchange(server->port(), full, "127.0.0.9")), "1798000000");
    ::close(held[0]);
    std::string reply;
    for (int i = 0; i < 50 && rawBody(reply) != "1798000000"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        reply = rawExchange(server->port(), full, "127.0.0.5");
    }
    EXPECT_EQ(rawBody(reply), "1798000000") << "a freed slot can be used again";
    for (std::size_t i = 1; i < held.size(); ++i) ::close(held[i]);
    auto metrics = server->get("/metrics");
    EXPECT_EQ(metrics.find("sproutle_connections_refused_per_address_total 0"), std::string::npos) << metrics;
}

TEST_P(ServiceTest, ABodyOnAGetIsRefusedAndNeverReadAsARequest) {
    Settings s = roomySettings();
    s.redeemBurst = 1;
    s.trustedProxies = {"127.0.0.1"};
    start(s);
    std::string error;
    ASSERT_EQ(server->store().addCoupon("SPRING26", 1380, 5, 0, server->unixNow, error), CouponStore::AddResult::Added);
    // The body is a whole request of its own, with another X-Forwarded-For to escape the limit.
    std::string inner = "GET " + redeemPath("SPRING26") +
                        " HTTP/1.1\r\nHost: x\r\n"
                        "X-Forwarded-For: 10.0.0.9\r\n\r\n";
    // A blank before the colon: no header to the library, but a proxy may frame the body by it.
    for (const std::string& framing :
         {"Content-Length: " + std::to_string(inner.size()) + "\r\n", std::string("Transfer-Encoding: chunked\r\n"),
          "Content-Length : " + std::to_string(inner.size()) + "\r\n"}) {
        std::string body = framing[0] == 'C' ? inner : [&] {
            char size[16];
            std::snprintf(size, sizeof size, "%zx", inner.size());
            return std::string(size) + "\r\n" + inner + "\r\n0\r\n\r\n";
        }();
        std::string reply = rawExchange(server->port(), "GET " + redeemPath("SPRING26") +
                                                            " HTTP/1.1\r\nHost: x\r\n"
                                                            "X-Forwarded-For: 10.0.0.8\r\n" +
                                                            framing + "\r\n" + body);
        EXPECT_EQ(rawStatus(reply), 400) << reply;
        EXPECT_EQ(reply.find("HTTP/1.1", 1), std::string::npos) << "one reply only: " << reply;
    }
    // A GET declaring a huge body is refused at once, without waiting for it.
    std::string reply = rawExchange(server->port(), "GET /checkin.php HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000000\r\n\r\n");
    EXPECT_EQ(rawStatus(reply), 400) << reply;
    EXPECT_EQ(server->store().usesLeft("SPRING26"), 5);
    // An empty declared body is no body.
    reply = rawExchange(server->port(),
                        "GET /checkin.php HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n"
                        "Connection: close\r\n\r\n");
    EXPECT_EQ(rawBody(reply), "1798000000");
}

TEST_P(ServiceTest, OtherMethodsOnTheServicePathsGet405AndRangeIsIgnored) {
    start();
    struct Case {
        const char* method;
        const char* path;
        int status;
        const char* allow;
    };
    const Case cases[] = {
        {"POST", "/coupon.php?action=create&app=org.quillon.sproutle&coins=50", 405, "GET"},
        {"PUT", "/coupon.php", 405, "GET"},
        {"PATCH", "/coupon.php", 405, "GET"},
        {"DELETE", "/coupon.php?action=use_coupon&code=ZZZZZZZZ&app=org.quillon.sproutle", 405, "GET"},
        {"OPTIONS", "/coupon.php", 405, "GET"},
        {"HEAD", "/coupon.php?action=create&app=org.quillon.sproutle&coins=50", 405, "GET"},
        {"POST", "/checkin.php", 405, "GET, HEAD"},
        {"DELETE", "/checkin.php", 405, "GET, HEAD"},
        {"OPTIONS", "/checkin.php", 405, "GET, HEAD"},
        {"HEAD", "/checkin.php", 200, nullptr},
        {"POST", "/elsewhere", 404, nullptr},
    };
    for (const auto& c : cases) {
        std::string reply = rawExchange(server->port(), std::string(c.method) + " " + c.path +
                                                            " HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n"
                                                            "Connection: close\r\n\r\n");
        EXPECT_EQ(rawStatus(reply), c.status) << c.method << " " << c.path << "\n" << reply;
        if (c.allow) {
            EXPECT_NE(reply.find(std::string("Allow: ") + c.allow + "\r\n"), std::string::npos) << reply;
        }
    }
    EXPECT_EQ(server->store().codeCount(), 0);
    std::string reply = rawExchange(server->port(),
                                    "GET /checkin.php HTTP/1.1\r\nHost: x\r\nRange: bytes=0-2\r\n"
                                    "Connection: close\r\n\r\n");
    EXPECT_EQ(rawStatus(reply), 200) << reply;
    EXPECT_EQ(rawBody(reply), "1798000000");
}

TEST_P(ServiceTest, BrowsersFromAllowedOriginsMayReadTheReplies) {
    Settings s = roomySettings();
    s.allowedOrigins = {"https://play.example.org", "http://localhost:8000"};
    start(s);
    auto ask = [&](const std::string& origin) {
        return rawExchange(server->port(), "GET /checkin.php HTTP/1.1\r\nHost: x\r\n" +
                                               (origin.empty() ? "" : "Origin: " + origin + "\r\n") +
                                               "Connection: close\r\n\r\n");
    };
    for (const char* allowed : {"https://play.example.org", "http://localhost:8000"}) {
        std::string reply = ask(allowed);
        EXPECT_NE(reply.find(std::string("Access-Control-Allow-Origin: ") + allowed + "\r\n"), std::string::npos) << reply;
        EXPECT_NE(reply.find("Vary: Origin"), std::string::npos) << reply;
    }
    for (const char* other : {"https://evil.example", "https://play.example.org.evil.example", "null", ""}) {
        std::string reply = ask(other);
        EXPECT_EQ(rawStatus(reply), 200);
        EXPECT_EQ(reply.find("Access-Control-Allow-Origin"), std::string::npos) << other << "\n" << reply;
    }
}

TEST_P(ServiceTest, HealthAndMetricsReportWhatHappened) {
    Settings s = roomySettings();
    s.redeemBurst = 2;
    start(s);
    int status = 0;
    EXPECT_EQ(server->get("/healthz", &status), "ok\n");
    EXPECT_EQ(status, 200);
    std::string error;
    ASSERT_EQ(server->store().addCoupon("SPRING26", 1380, 5, 0, server->unixNow, error), CouponStore::AddResult::Added);
    server->get("/checkin.php");
    server->get(redeemPath("SPRING26"));
    server->get(redeemPath("ZZZZZZZZ"));
    server->get(redeemPath("SPRING26"), &status);
    EXPECT_EQ(status, 429);
    // The counts are taken when each reply has gone out, a moment after the client has it, and
    // the connections of the requests above close in their own time: look again until then.
    const char* expected[] = {"sproutle_requests_total{path=\"/checkin.php\",status=\"200\"} 1\n",
                              "sproutle_requests_total{path=\"/coupon.php\",status=\"200\"} 2\n",
                              "sproutle_requests_total{path=\"/coupon.php\",status=\"429\"} 1\n",
                              "sproutle_requests_total{path=\"/healthz\",status=\"200\"} 1\n",
                              "sproutle_redemptions_credited_total 1\n",
                              "sproutle_rate_limited_total 1\n",
                              "sproutle_open_connections 1\n",
                              "sproutle_queued_requests 0\n",
                              "# TYPE sproutle_request_seconds histogram\n",
                              "sproutle_request_seconds_bucket{le=\"+Inf\"} ",
                              "sproutle_request_seconds_count "};
    std::string m;
    auto allThere = [&] {
        for (const char* line : expected)
            if (m.find(line) == std::string::npos) return false;
        return true;
    };
    for (int i = 0; i < 50; ++i) {
        m = server->get("/metrics", &status);
        EXPECT_EQ(status, 200);
        if (allThere()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (const char* line : expected) EXPECT_NE(m.find(line), std::string::npos) << line << "\n" << m;
}

TEST_P(ServiceTest, RepliesAreNeverCompressedAndOtherPathsAreNotFound) {
    start();
    std::string reply = rawExchange(server->port(),
                                    "GET /checkin.php HTTP/1.1\r\nHost: x\r\nAccept-Encoding: gzip, br\r\n"
                                    "Connection: close\r\n\r\n");
    EXPECT_EQ(rawStatus(reply), 200);
    EXPECT_EQ(reply.find("Content-Encoding"), std::string::npos) << reply;
    EXPECT_EQ(rawBody(reply), "1798000000");

    int status = 0;
    server->get("/", &status);
    EXPECT_EQ(status, 404);
    server->get("/../coupons.db", &status);
    EXPECT_GE(status, 400);
    auto c = server->client();
    auto res = c.Post("/coupon.php?action=create&app=org.quillon.sproutle&coins=50", "", "text/plain");
    ASSERT_TRUE(res);
    EXPECT_GE(res->status, 400);
    EXPECT_EQ(server->store().codeCount(), 0);
}

TEST_P(ServiceTest, KeptAliveConnectionsServeSeveralRequests) {
    start();
    auto c = server->client();
    c.set_keep_alive(true);
    for (int i = 0; i < 30; ++i) {
        auto res = c.Get("/checkin.php");
        ASSERT_TRUE(res) << i;
        EXPECT_EQ(res->body, "1798000000");
    }
}

// The request deadline is for a request's headers, not for the keep-alive wait before them.
TEST_P(ServiceTest, AKeptAliveConnectionIdleLongerThanTheRequestDeadlineServesItsNextRequest) {
    Settings s = roomySettings();
    s.requestTimeoutMs = 300;
    s.keepAliveTimeoutS = 3;
    start(s);
    const std::string checkin = "GET /checkin.php HTTP/1.1\r\nHost: x\r\n\r\n";
    int fd = openConnection(server->port(), checkin);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(rawBody(readUntilClosed(fd, std::chrono::milliseconds(300))), "1798000000");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const std::string last = "GET /checkin.php HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    std::string reply;
    if (sendAll(fd, last.data(), last.size())) reply = readUntilClosed(fd, std::chrono::milliseconds(2000));
    ::close(fd);
    EXPECT_EQ(rawStatus(reply), 200) << reply;
}

TEST_P(ServiceTest, StopsPromptlyWhileClientsHoldIdleConnections) {
    start();
    auto c = server->client();
    c.set_keep_alive(true);
    ASSERT_TRUE(c.Get("/checkin.php"));
    auto begin = std::chrono::steady_clock::now();
    server->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
}

}  // namespace
}  // namespace sproutle::server::test

namespace sproutle::server::test {
namespace {

// Another connection holding the SQLite file's write lock: the service's database calls wait on it.
class WriteLock {
public:
    explicit WriteLock(const std::string& db) {
        held_ = sqlite3_open(db.c_str(), &db_) == SQLITE_OK &&
                sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~WriteLock() {
        release();
        sqlite3_close(db_);
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    bool held() const { return held_; }
    // True when the lock was held and is now let go.
    bool release() {
        if (!held_) return false;
        held_ = false;
        return sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK;
    }

private:
    sqlite3* db_ = nullptr;
    bool held_ = false;
};

// SQLite only: another connection holding the write lock stands for a slow disk.
TEST(ServiceWorkers, ADatabaseWaitHoldsUpNoCheckIn) {
    TempDir dir;
    Settings s = roomySettings();
    s.workers = 1;
    s.queueDeadlineMs = 200;
    std::string db = dir.file("c.db");
    RunningServer server(s, db);
    WriteLock blocker(db);
    ASSERT_TRUE(blocker.held());
    // The redemption takes its use with a write, which waits for the lock on the only worker;
    // the next one waits in the queue behind it.
    std::string first, second;
    int firstStatus = 0, secondStatus = 0;
    // Generous pauses: on a busy machine a request may take a while to reach the service.
    std::thread a([&] { first = server.get(redeemPath("ZZZZZZZZ"), &firstStatus); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::thread b([&] { second = server.get(redeemPath("ZZZZZZZY"), &secondStatus); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto begin = std::chrono::steady_clock::now();
    int status = 0;
    EXPECT_EQ(server.get("/checkin.php", &status), "1798000000");
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1)) << "the loop did not wait";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(blocker.release());
    a.join();
    b.join();
    // Answered once the lock went (the one behind may have been shed with 503); neither credits.
    EXPECT_EQ(first, "0");
    EXPECT_EQ(second, "0");
    EXPECT_EQ(std::min(firstStatus, secondStatus), 200);
    EXPECT_TRUE(std::max(firstStatus, secondStatus) == 200 || std::max(firstStatus, secondStatus) == 503);
}

TEST(ServiceWorkers, RequestsWaitingPastTheQueueDeadlineAreShedWith503) {
    TempDir dir;
    Settings s = roomySettings();
    s.workers = 1;
    s.queueDeadlineMs = 300;
    std::string db = dir.file("c.db");
    RunningServer server(s, db);
    std::string error;
    ASSERT_EQ(server.store().addCoupon("SPRING26", 100, 5, 0, server.unixNow, error), CouponStore::AddResult::Added);
    WriteLock blocker(db);
    ASSERT_TRUE(blocker.held());
    // The first redemption holds the only worker on the lock; the two behind it wait in the
    // queue far past the deadline.
    struct Sent {
        std::string path, body, retryAfter;
        int status;
    };
    Sent sent[] = {{redeemPath("SPRING26"), "<no reply>", "", 0},
                   {redeemPath("SPRING26"), "<no reply>", "", 0},
                   {createPath(), "<no reply>", "", 0}};
    auto send = [&server](Sent& r) {
        auto c = server.client();
        if (auto res = c.Get(r.path)) {
            r.status = res->status;
            r.body = res->body;
            r.retryAfter = res->get_header_value("Retry-After");
        }
    };
    std::vector<std::thread> clients;
    clients.emplace_back(send, std::ref(sent[0]));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int i : {1, 2}) clients.emplace_back(send, std::ref(sent[i]));
    // Released only well past the deadline after all three are in (the metrics request is the fourth
    // connection): on a busy machine a request may take a while to arrive.
    for (int i = 0; i < 100 && server.get("/metrics").find("sproutle_open_connections 4\n") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ASSERT_TRUE(blocker.release());
    for (auto& t : clients) t.join();

    EXPECT_EQ(sent[0].status, 200);
    EXPECT_EQ(sent[0].body, "100");
    // Shed without touching the database: no use taken, no code issued, a hint when to retry.
    EXPECT_EQ(sent[1].status, 503);
    EXPECT_EQ(sent[1].body, "0");
    EXPECT_EQ(sent[2].status, 503);
    EXPECT_EQ(sent[2].body, "");
    for (int i : {1, 2}) EXPECT_EQ(sent[i].retryAfter, "5") << sent[i].path;
    EXPECT_NE(server.log("refused: overloaded"), "");
    EXPECT_NE(server.get("/metrics").find("sproutle_overloaded_total 2\n"), std::string::npos);

    // With the worker free again the next redemption is served and takes the second use.
    std::string body;
    for (int tries = 0; tries < 20 && body != "100"; ++tries) body = server.get(redeemPath("SPRING26"));
    EXPECT_EQ(body, "100");
}

// The queue holds 64 requests per worker: one more is answered 503 at once, without waiting for
// the queue deadline, and the ones in the queue are still served.
TEST(ServiceWorkers, ARequestFindingTheQueueFullIsShedAtOnce) {
    TempDir dir;
    Settings s = roomySettings();
    s.workers = 1;
    s.threads = 1;
    s.queueDeadlineMs = 60000;  // nothing here waits that long
    s.maxConnectionsPerAddress = 200;
    std::string db = dir.file("c.db");
    RunningServer server(s, db);
    std::string error;
    ASSERT_EQ(server.store().addCoupon("SPRING26", 100, 100, 0, server.unixNow, error), CouponStore::AddResult::Added);
    WriteLock blocker(db);
    ASSERT_TRUE(blocker.held());
    const std::string request = "GET " + redeemPath("SPRING26") + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    // One on the worker, waiting for the lock (given time to reach it on a busy machine), and a
    // full queue behind it.
    std::vector<int> held;
    for (int i = 0; i < 1 + 64; ++i) {
        int fd = openConnection(server.port(), request);
        ASSERT_GE(fd, 0);
        held.push_back(fd);
        if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    for (int i = 0; i < 200 && server.get("/metrics").find("sproutle_queued_requests 64\n") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));

    // The lock is still held: a reply now can only be the shedding one.
    std::string shed = rawExchange(server.port(), request, "127.0.0.1", std::chrono::milliseconds(5000));
    EXPECT_EQ(rawStatus(shed), 503) << shed;
    EXPECT_EQ(rawBody(shed), "0");
    EXPECT_NE(shed.find("Retry-After: 5\r\n"), std::string::npos);
    EXPECT_NE(server.get("/metrics").find("sproutle_overloaded_total 1\n"), std::string::npos);

    ASSERT_TRUE(blocker.release());
    int credited = 0;
    for (int fd : held) {
        std::string reply = readUntilClosed(fd, std::chrono::milliseconds(10000));
        ::close(fd);
        if (rawStatus(reply) == 200 && rawBody(reply) == "100") ++credited;
    }
    EXPECT_EQ(credited, 65);
}

// Connections closed by their clients around the moment the sweeper cuts them at the deadline: the
// descriptors the server frees go straight to new connections, and a cut meant for an old one must
// never reach them. The new ones take their time (within the deadline) to send their requests.
TEST(ServiceDeadline, ACutNeverReachesTheConnectionThatReusedItsDescriptor) {
    TempDir dir;
    Settings s = roomySettings();
    s.threads = 1;
    s.requestTimeoutMs = 300;
    RunningServer server(s, dir.file("c.db"));
    const std::string checkin = "GET /checkin.php HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    int failed = 0;
    for (int round = 0; round < 12; ++round) {
        std::vector<int> slow;
        for (int i = 0; i < 16; ++i) slow.push_back(openConnection(server.port(), "GET /checkin.php HTTP/1.1\r\nX-Slow: "));
        // From just before the deadline to past its latest cut (the sweeper looks every 75 ms, so
        // the last rounds are always cut, however the sweeper's ticks fall).
        std::this_thread::sleep_for(std::chrono::milliseconds(250 + round * 15));
        for (int fd : slow)
            if (fd >= 0) ::close(fd);
        std::vector<int> fresh;
        for (int i = 0; i < 16; ++i) fresh.push_back(openConnection(server.port(), ""));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (int fd : fresh) {
            std::string reply;
            if (fd >= 0 && sendAll(fd, checkin.data(), checkin.size()))
                reply = readUntilClosed(fd, std::chrono::milliseconds(2000));
            if (rawStatus(reply) != 200) ++failed;
            if (fd >= 0) ::close(fd);
        }
    }
    EXPECT_EQ(failed, 0);
    // The sweeper did cut some of the slow ones meanwhile.
    std::string metrics = server.get("/metrics");
    auto at = metrics.find("\nsproutle_connections_cut_at_deadline_total ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_GT(std::atoi(metrics.c_str() + metrics.find(' ', at) + 1), 0);
}

// A signal during the wait for a reply (libFuzzer's timeout alarm, every few seconds) must not be
// taken for the server closing the connection: the request fuzz target did, and reported a
// service that "stopped answering". A redemption held on a locked file keeps the client waiting.
TEST(RawClient, AWaitInterruptedBySignalsStillGetsTheReply) {
    TempDir dir;
    Settings s = roomySettings();
    s.workers = 1;
    std::string db = dir.file("c.db");
    RunningServer server(s, db);
    std::string error;
    ASSERT_EQ(server.store().addCoupon("SPRING26", 100, 5, 0, server.unixNow, error), CouponStore::AddResult::Added);
    WriteLock blocker(db);
    ASSERT_TRUE(blocker.held());

    struct sigaction quiet = {};
    struct sigaction before = {};
    quiet.sa_handler = [](int) {};
    sigemptyset(&quiet.sa_mask);
    quiet.sa_flags = 0;  // no SA_RESTART, like libFuzzer's: poll and recv return EINTR
    ASSERT_EQ(sigaction(SIGUSR1, &quiet, &before), 0);
    const pthread_t client = pthread_self();
    std::atomic<bool> done{false};
    std::thread interrupter([&] {
        auto release = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
        bool locked = true;
        while (!done) {
            pthread_kill(client, SIGUSR1);
            if (locked && std::chrono::steady_clock::now() > release) {
                blocker.release();
                locked = false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (locked) blocker.release();
    });
    std::string reply =
        rawExchange(server.port(), "GET " + redeemPath("SPRING26") + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    done = true;
    interrupter.join();
    sigaction(SIGUSR1, &before, nullptr);
    EXPECT_EQ(rawStatus(reply), 200) << reply;
    EXPECT_EQ(rawBody(reply), "100");
}

}  // namespace
}  // namespace sproutle::server::test
