/*
 * Tests the HTTP client against a small server on the loopback interface, and once against a fake
 * transport. The fixture's send builds a request whose callback copies the reply into an Outcome,
 * and pumpUntil then pumps the client until that callback has run. Replies wait until the test
 * thread pumps, or go to a delivery function if one is installed. The tests also follow who owns
 * the callback's target, through a flag set when it is destroyed. The client is one shared object,
 * so TearDown shuts it down after each test.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "IoTestSupport.h"
#include "base/Ref.h"
#include "io/HttpClient.h"

using namespace engine;
using namespace std::chrono_literals;

namespace {

// A tiny HTTP/1.0 server on a free loopback port, one thread per connection.
// "/ok" 200 "hello", "/missing" 404, "/to-file" redirects to file://, "/slow" never answers.
class LoopbackServer {
public:
    LoopbackServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The zeroed port asks the system for any free one, and getsockname below reads back which
        // it was.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 16);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // The thread starts last, when the socket is listening and the port known, so url() works
        // as soon as the constructor returns.
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~LoopbackServer() {
        // The flag ends the loops in all threads. The acceptor is joined first so that no worker
        // can be added while the list is being joined, and the listening socket is closed only
        // when nobody uses it.
        stop_ = true;
        acceptor_.join();
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& t : workers_) t.join();
        ::close(fd_);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int served() const { return served_; }

private:
    void acceptLoop() {
        while (!stop_) {
            // Waiting at most 20 ms at a time lets the loop notice stop_ even when no client ever
            // connects.
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            workers_.emplace_back([this, c] { serve(c); });
        }
    }
    void serve(int c) {
        std::string request;
        char buf[1024];
        // The head of a request ends with an empty line and may arrive in several pieces, so they
        // are gathered until it is seen.
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd p{c, POLLIN, 0};
            if (stop_) break;
            if (::poll(&p, 1, 20) <= 0) continue;
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, static_cast<size_t>(n));
        }
        // A client that went away before its request was whole (a cancelled one) gets nothing.
        if (request.find("\r\n\r\n") == std::string::npos || request.compare(0, 4, "GET ") != 0) {
            ::close(c);
            return;
        }
        // For "GET /ok HTTP/1.1" the path starts at 4 and the next space is at 7, which leaves the
        // three characters "/ok".
        std::string path = request.substr(4, request.find(' ', 4) - 4);
        // Without a '?' find returns npos, and substr then keeps the whole path.
        path = path.substr(0, path.find('?'));
        // Stays empty for an unknown path, so such a client sees the connection close without an
        // answer.
        std::string reply;
        if (path == "/ok") reply = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello";
        else if (path == "/missing") reply = "HTTP/1.0 404 Not Found\r\nContent-Length: 4\r\n\r\nnope";
        else if (path == "/to-file") reply = "HTTP/1.0 302 Found\r\nLocation: file:///etc/hostname\r\nContent-Length: 0\r\n\r\n";
        if (path == "/slow") {
            while (!stop_) std::this_thread::sleep_for(5ms);
        } else {
            ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
        // Counted after the reply was sent, so a test that waits for served() knows the answer is
        // on its way.
        ++served_;
        ::close(c);
    }

    int fd_ = -1;
    int port_ = 0;
    // Set by the destructor and read by the acceptor and all workers, hence atomic.
    std::atomic<bool> stop_{false};
    std::atomic<int> served_{0};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> workers_;
};

// A free port with nobody listening.
int closedPort() {
    // Binding picks a free port, and closing the socket without ever listening leaves it unused. A
    // connection there is refused unless another program takes the port in between.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Reports its own destruction through a flag that the test owns, so the flag must outlive the
// object.
class Target : public Ref {
public:
    explicit Target(bool* destroyed) : destroyed_(destroyed) {}
    ~Target() override { *destroyed_ = true; }

private:
    bool* destroyed_;
};

// What the callback saw, copied out because the response need not outlive the call. The callback
// writes here by reference, so an Outcome must stay alive until its request is finished or
// dropped.
struct Outcome {
    int calls = 0;
    bool succeed = false;
    long code = 0;
    std::string body, error, tag;
    std::thread::id thread;
    bool targetAlive = false;
};

class HttpTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The client stops first, so that nothing is still being delivered when the delivery
        // function is taken away. Clearing the pool then frees what the test left there.
        HttpClient::getInstance().shutdown();
        HttpClient::getInstance().setDeliver({});
        AutoreleasePool::getInstance().clear();
    }

    // Sends a GET whose callback fills out; the target is held only by the request.
    void send(const std::string& url, Outcome& out, bool* targetDestroyed, long connect = 5, long total = 10) {
        HttpRequest* req = HttpRequest::create();
        req->setUrl(url);
        req->setTag("probe");
        req->setTimeouts(connect, total);
        // The new object starts with one reference, held here. The request takes its own in
        // setResponseCallback, and the release below leaves that as the only one.
        auto* target = new Target(targetDestroyed);
        req->setResponseCallback(target, [&out, targetDestroyed](HttpResponse* r) {
            ++out.calls;
            out.succeed = r->isSucceed();
            out.code = r->getResponseCode();
            out.body = r->getResponseString();
            out.error = r->getErrorBuffer();
            out.tag = r->getHttpRequest()->getTag();
            out.thread = std::this_thread::get_id();
            // Read inside the callback, to show that the target still lives at the moment it is
            // used.
            out.targetAlive = !*targetDestroyed && r->getHttpRequest()->getTarget() != nullptr;
        });
        target->release();
        HttpClient::getInstance().send(req);
        AutoreleasePool::getInstance().clear();  // the frame ends: only the client holds the request now
    }

    // Pumps like frames do until the callback has run (or 10 s pass).
    static void pumpUntil(const Outcome& out) {
        // The limit keeps a lost reply from hanging the run. The caller then fails on the count of
        // calls.
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (out.calls == 0 && std::chrono::steady_clock::now() < deadline) {
            HttpClient::getInstance().pump();
            std::this_thread::sleep_for(2ms);
        }
    }
};

TEST_F(HttpTest, RepliesReachTheGameThreadInALaterPumpAndFailuresAreFailures) {
    LoopbackServer server;
    struct Case {
        // A row with code 0 never got a usable HTTP answer: the redirect to a file, the refused
        // connection and the file URL. The 404 did get one, yet counts as a failure and its body
        // "nope" is not passed on.
        std::string url;
        bool succeed;
        long code;
        const char* body;
    } cases[] = {
        {server.url("/ok"), true, 200, "hello"},
        {server.url("/missing?code=SECRET1"), false, 404, ""},
        {server.url("/to-file"), false, 0, ""},  // no hop to another scheme
        {"http://127.0.0.1:" + std::to_string(closedPort()) + "/ok", false, 0, ""},
        {"file:///etc/hostname", false, 0, ""},
    };
    iotest::LogRecorder log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        Outcome out;
        bool destroyed = false;
        send(c.url, out, &destroyed);
        EXPECT_EQ(out.calls, 0);  // never during send
        EXPECT_EQ(HttpClient::getInstance().pendingRequests(), 1u);
        EXPECT_FALSE(destroyed);  // the request keeps its target
        pumpUntil(out);
        ASSERT_EQ(out.calls, 1);
        EXPECT_EQ(out.succeed, c.succeed);
        EXPECT_EQ(out.code, c.code);
        EXPECT_EQ(out.body, c.body);
        // The error text must be present exactly when the request failed.
        EXPECT_EQ(out.error.empty(), c.succeed) << out.error;
        EXPECT_EQ(out.tag, "probe");
        EXPECT_EQ(out.thread, std::this_thread::get_id());
        EXPECT_TRUE(out.targetAlive);
        EXPECT_TRUE(destroyed);  // and lets it go once the callback has run
        EXPECT_EQ(HttpClient::getInstance().pendingRequests(), 0u);
        // One more pump must not deliver the same reply again.
        HttpClient::getInstance().pump();
        EXPECT_EQ(out.calls, 1);
    }
    // The URL is logged with "?..." in place of its query.
    EXPECT_EQ(log.count("/missing?..."), 1u);
    EXPECT_EQ(log.count("SECRET1"), 0u);  // query values stay out of the log
}

TEST_F(HttpTest, ASilentServerTimesOutAsAFailure) {
    LoopbackServer server;
    iotest::LogRecorder log;
    Outcome out;
    bool destroyed = false;
    auto start = std::chrono::steady_clock::now();
    // Both limits are one second. Connecting succeeds at once, so it is the total time that runs
    // out.
    send(server.url("/slow"), out, &destroyed, 1, 1);
    pumpUntil(out);
    ASSERT_EQ(out.calls, 1);
    EXPECT_FALSE(out.succeed);
    EXPECT_NE(out.error.find("timed out"), std::string::npos) << out.error;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(log.count("/slow failed"), 1u);
}

TEST_F(HttpTest, AnInstalledDeliveryCarriesReplies) {
    LoopbackServer server;
    std::mutex m;
    std::vector<std::function<void()>> tasks;
    // Replies may be handed over from the client's own thread, so the list is guarded by a mutex.
    HttpClient::getInstance().setDeliver([&](std::function<void()> fn) {
        std::lock_guard<std::mutex> lock(m);
        tasks.push_back(std::move(fn));
    });
    Outcome out;
    bool destroyed = false;
    send(server.url("/ok"), out, &destroyed);
    for (int i = 0; i < 5000; ++i) {
        std::lock_guard<std::mutex> lock(m);
        if (!tasks.empty()) break;
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(HttpClient::getInstance().pump(), 0u);  // the default queue is not used
    std::vector<std::function<void()>> run;
    {
        std::lock_guard<std::mutex> lock(m);
        // Swapping the list out lets the task run below without the mutex held.
        run.swap(tasks);
    }
    ASSERT_EQ(run.size(), 1u);
    run[0]();
    EXPECT_EQ(out.calls, 1);
    EXPECT_TRUE(out.succeed);
    // The task must let go of the request as it runs, because run still holds the function object
    // at this point.
    EXPECT_TRUE(destroyed);
}

TEST_F(HttpTest, ShutdownDropsUndeliveredRepliesAndReleasesTheirTargets) {
    LoopbackServer server;
    Outcome ready, slow;
    bool readyGone = false, slowGone = false;
    send(server.url("/ok"), ready, &readyGone);
    for (int i = 0; i < 5000 && server.served() == 0; ++i) std::this_thread::sleep_for(2ms);
    // served() only says that the server has sent its reply. The pause gives the client time to
    // receive it and queue it for delivery.
    std::this_thread::sleep_for(50ms);
    // A total limit of 30 s rules out a timeout as the reason for the quick shutdown below, which
    // must come from cancelling.
    send(server.url("/slow"), slow, &slowGone, 5, 30);
    // One request is answered but not yet delivered and the other is still in flight. Both count
    // as pending.
    EXPECT_EQ(HttpClient::getInstance().pendingRequests(), 2u);
    auto start = std::chrono::steady_clock::now();
    HttpClient::getInstance().shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);  // the slow request is cancelled
    EXPECT_EQ(HttpClient::getInstance().pump(), 0u);
    // Dropped requests never reach their callbacks, yet they must still release their targets.
    EXPECT_EQ(ready.calls + slow.calls, 0);
    EXPECT_TRUE(readyGone);
    EXPECT_TRUE(slowGone);
    EXPECT_EQ(HttpClient::getInstance().pendingRequests(), 0u);

    Outcome again;  // the client works again after a shutdown
    bool againGone = false;
    send(server.url("/ok"), again, &againGone);
    pumpUntil(again);
    EXPECT_TRUE(again.succeed);
}

TEST_F(HttpTest, AnInjectedTransportIsUsed) {
    struct Fake : HttpTransport {
        // Returning true means an HTTP answer arrived, whatever its status. Both URLs get the data
        // "ok", so it is the client that must tell 204 from 503 and drop the data of the failed
        // one.
        bool get(const std::string& url, long, long, long& code, std::vector<char>& data, std::string&) override {
            code = url == "fake://ok" ? 204 : 503;
            data.assign({'o', 'k'});
            return true;
        }
    };
    HttpClient::getInstance().setTransport(std::make_unique<Fake>());
    Outcome ok, down;
    bool g1 = false, g2 = false;
    send("fake://ok", ok, &g1);
    send("fake://down", down, &g2);
    pumpUntil(ok);
    // The first wait may already have delivered this reply too, and then this returns at once.
    pumpUntil(down);
    // The transport stays with the shared client, so the real one is put back once both replies
    // are in.
    HttpClient::getInstance().setTransport(createCurlTransport());
    EXPECT_TRUE(ok.succeed);
    EXPECT_EQ(ok.body, "ok");
    EXPECT_FALSE(down.succeed);
    EXPECT_EQ(down.body, "");  // a failed reply carries no data to mistake for an answer
    EXPECT_EQ(down.error, "HTTP status 503");
}

TEST(HttpUrlEncode, OnlyUnreservedCharactersStay) {
    EXPECT_EQ(HttpClient::urlEncode("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(HttpClient::urlEncode("a b&c=d/e?f+g%"), "a%20b%26c%3Dd%2Fe%3Ff%2Bg%25");
    // Encoding works on bytes and not on characters: this one is three bytes in UTF-8 and becomes
    // three escapes.
    EXPECT_EQ(HttpClient::urlEncode("中"), "%E4%B8%AD");
    // A zero byte doesn't end the input, and 0xFF must not be treated as a negative number. Each
    // escape has two upper-case hex digits.
    EXPECT_EQ(HttpClient::urlEncode(std::string("\0\xff", 2)), "%00%FF");
    EXPECT_EQ(HttpClient::urlEncode(""), "");
}

}  // namespace
