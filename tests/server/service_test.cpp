#include <gtest/gtest.h>

#include <unistd.h>

#include <latch>
#include <thread>

#include "codes.h"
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

class ServiceTest : public ::testing::Test {
protected:
    void start(const Settings& s = roomySettings()) {
        server = std::make_unique<RunningServer>(s, dir.file("coupons.db"));
    }
    std::string issue() {
        int status = 0;
        std::string code = server->get(createPath(), &status);
        EXPECT_EQ(status, 200);
        return code;
    }
    TempDir dir;
    std::unique_ptr<RunningServer> server;
};

TEST_F(ServiceTest, CheckinAnswersTheServiceClockAsPlainDecimalText) {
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

TEST_F(ServiceTest, AnIssuedCodeIsRedeemedInAnyLetterCaseUntilItsUsesRunOut) {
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

TEST_F(ServiceTest, InvitationCodesExpireAfterTheirDaysAndAppsCanBeOpenedUp) {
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

TEST_F(ServiceTest, CreateRefusesWhatItCannotIssueWithAnEmptyBody) {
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
        {createPath(kApp, "51"), 400},     // above invite-coins-max
        {createPath(kApp, "1380"), 400},   // would remove ads for whoever redeems it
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

TEST_F(ServiceTest, RedemptionsAnswerZeroForEveryRefusal) {
    Settings s = roomySettings();
    s.apps = {kApp, "org.quillon.other"};
    start(s);
    std::string error;
    ASSERT_EQ(server->store().addCoupon("SHORTLIV", 100, 5, server->unixNow + 60, server->unixNow, error),
              CouponStore::AddResult::Added);
    ASSERT_EQ(server->store().addCoupon("SPRING26", 1380, 5, 0, server->unixNow, error),
              CouponStore::AddResult::Added);
    std::string invite = issue();

    EXPECT_EQ(server->get(redeemPath("SPRING26")), "1380");
    EXPECT_EQ(server->get(redeemPath("shortliv")), "100");
    const std::string refused[] = {
        redeemPath("ZZZZZZZZ"),                         // unknown
        redeemPath("SPRING2"),                          // 7
        redeemPath("SPRING266"),                        // 9
        redeemPath(""),
        redeemPath("SPRI%20G2"),                        // blank
        redeemPath("SPRING%0A6"),                       // newline
        redeemPath("%C3%A9%C3%A9SPRI"),                 // 8 bytes, not letters
        redeemPath("SPRING26", "com.other.game"),       // not served
        redeemPath(invite, "org.quillon.other"),        // another app's code
        "/coupon.php?action=use_coupon&code=SPRING26",  // no app
        "/coupon.php?action=use_coupon&app=org.quillon.sproutle",
        redeemPath("SPRING26") + "&code=ZZZZZZZZ",      // a parameter twice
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

TEST_F(ServiceTest, ConcurrentRedemptionsOfTheLastUseCreditOnlyOne) {
    start();
    constexpr int kClients = 16;
    for (int round = 0; round < 5; ++round) {
        std::string code = "LAST" + std::to_string(1000 + round);
        std::string error;
        ASSERT_EQ(server->store().addCoupon(code, 50, 1, 0, server->unixNow, error),
                  CouponStore::AddResult::Added);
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

TEST_F(ServiceTest, RedemptionsPerAddressAreRateLimitedWith429AndAZeroBody) {
    Settings s = roomySettings();
    s.redeemBurst = 3;
    s.redeemPerMinute = 6;  // one more every 10 s
    start(s);
    // Malformed guesses count as much as good ones.
    EXPECT_EQ(server->get(redeemPath("short")), "0");
    EXPECT_EQ(server->get(redeemPath("ZZZZZZZZ")), "0");
    EXPECT_EQ(server->get(redeemPath("ZZZZZZZY")), "0");
    std::string error;
    ASSERT_EQ(server->store().addCoupon("SPRING26", 1380, 5, 0, server->unixNow, error),
              CouponStore::AddResult::Added);
    int status = 0;
    EXPECT_EQ(server->get(redeemPath("SPRING26"), &status), "0");
    EXPECT_EQ(status, 429);
    EXPECT_EQ(server->store().usesLeft("SPRING26"), 5) << "a limited request takes no use";

    // Another address is not held back by this one.
    std::string reply = rawExchange(server->port(),
                                    "GET " + redeemPath("SPRING26") + " HTTP/1.1\r\nHost: x\r\n"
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

TEST_F(ServiceTest, ForwardedAddressesCountOnlyFromATrustedProxy) {
    Settings s = roomySettings();
    s.redeemBurst = 1;
    s.trustedProxies = {"127.0.0.2"};
    start(s);
    auto redeemVia = [&](const std::string& source, const std::string& forwardedFor) {
        return rawStatus(rawExchange(server->port(),
                                     "GET " + redeemPath("ZZZZZZZZ") + " HTTP/1.1\r\nHost: x\r\n"
                                     "X-Forwarded-For: " + forwardedFor + "\r\nConnection: close\r\n\r\n",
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

TEST_F(ServiceTest, AHeadRequestSpendsNoUse) {
    start();
    std::string error;
    ASSERT_EQ(server->store().addCoupon("SPRING26", 1380, 1, 0, server->unixNow, error),
              CouponStore::AddResult::Added);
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

TEST_F(ServiceTest, IssuingIsRateLimitedAndBoundedByMaxCodes) {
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
    EXPECT_EQ(server->get(createPath(), &status), "");
    EXPECT_EQ(status, 503);
}

TEST_F(ServiceTest, LogsNeverCarryAWholeCode) {
    start();
    std::string code = issue();
    std::string error;
    ASSERT_EQ(server->store().addCoupon("SPRING26", 1380, 5, 0, server->unixNow, error),
              CouponStore::AddResult::Added);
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

TEST_F(ServiceTest, OversizedRequestsAreRefusedWith431) {
    Settings s = roomySettings();
    s.maxRequestBytes = 1024;
    start(s);
    std::string bigHeader = "GET /checkin.php HTTP/1.1\r\nHost: x\r\nX-Pad: " +
                            std::string(2000, 'a') + "\r\n\r\n";
    std::string manyHeaders = "GET /checkin.php HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 200; ++i) manyHeaders += "X-" + std::to_string(i) + ": 1\r\n";
    manyHeaders += "\r\n";
    std::string bigBody = "POST /coupon.php HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n\r\n" +
                          std::string(5000, 'b');
    for (const auto& req : {bigHeader, manyHeaders}) {
        std::string reply = rawExchange(server->port(), req);
        EXPECT_EQ(rawStatus(reply), 431) << reply.substr(0, 80);
    }
    EXPECT_GE(rawStatus(rawExchange(server->port(), bigBody)), 400);
    bool loggedPeer = false;
    for (const auto& line : server->logs()) loggedPeer = loggedPeer || line.rfind("127.0.0.1 GET /checkin.php 431", 0) == 0;
    EXPECT_TRUE(loggedPeer) << "a refused request is still logged with its address";
    // A request within bounds still gets through afterwards.
    EXPECT_EQ(server->get("/checkin.php"), "1798000000");
}

TEST_F(ServiceTest, ASlowSenderIsCutOffAtTheRequestDeadline) {
    Settings s = roomySettings();
    s.requestTimeoutMs = 300;
    s.readTimeoutMs = 5000;
    start(s);
    auto begin = std::chrono::steady_clock::now();
    // Never finishes its headers: the server must hang up well before its 5 s read timeout.
    std::string reply = rawExchange(server->port(), "GET /checkin.php HTTP/1.1\r\nHost: x\r\nX-Slow: ",
                                    "127.0.0.1", std::chrono::milliseconds(4000));
    auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_NE(rawStatus(reply), 200);
    EXPECT_LT(took, std::chrono::milliseconds(3500));
}

TEST_F(ServiceTest, ConnectionsBeyondTheQueueAreTurnedAwayWith503) {
    Settings s = roomySettings();
    s.threads = 1;
    s.maxQueued = 1;
    start(s);
    // Two clients that never finish a request: one holds the only worker, one waits in the queue.
    std::string partial = "GET /checkin.php HTTP/1.1\r\nHost: x\r\n";
    int holder = openConnection(server->port(), partial);
    ASSERT_GE(holder, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the worker takes it up
    int waiter = openConnection(server->port(), partial);
    ASSERT_GE(waiter, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto begin = std::chrono::steady_clock::now();
    std::string reply = rawExchange(server->port(), "GET /checkin.php HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(rawStatus(reply), 503) << reply;
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2)) << "turned away at once";
    ::close(holder);
    ::close(waiter);
    // The worker notices both hang-ups in its own time; then the service answers again.
    std::string body;
    for (int i = 0; i < 100 && body != "1798000000"; ++i) {
        body = server->get("/checkin.php");
        if (body != "1798000000") std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(body, "1798000000");
}

TEST_F(ServiceTest, RepliesAreNeverCompressedAndOtherPathsAreNotFound) {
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

TEST_F(ServiceTest, KeptAliveConnectionsServeSeveralRequests) {
    start();
    auto c = server->client();
    c.set_keep_alive(true);
    for (int i = 0; i < 30; ++i) {
        auto res = c.Get("/checkin.php");
        ASSERT_TRUE(res) << i;
        EXPECT_EQ(res->body, "1798000000");
    }
}

TEST_F(ServiceTest, StopsPromptlyWhileClientsHoldIdleConnections) {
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
