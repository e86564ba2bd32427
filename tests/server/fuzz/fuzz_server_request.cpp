// Raw bytes sent to a running service on loopback, as one connection would: the HTTP library's
// parser and the service's handlers together. Whatever arrives, nothing crashes (under the
// sanitizers), what comes back begins as an HTTP reply, and the service still answers afterwards.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "raw_client.h"
#include "service.h"
#include "settings.h"
#include "store.h"

using namespace sproutle::server;
using sproutle::server::test::connectSocket;
using sproutle::server::test::readUntilClosed;
using sproutle::server::test::sendAll;

namespace {

struct Fixture {
    std::string dir;
    std::unique_ptr<CouponStore> store;
    std::unique_ptr<Service> service;
    std::thread thread;
    int port = 0;

    Fixture() {
        char tmpl[] = "/tmp/sproutle-fuzz-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        dir = tmpl;
        Settings s;
        s.port = 0;
        s.db = dir + "/c.db";
        s.syncFull = false;
        s.accessLog = false;
        s.threads = 1;
        s.requestTimeoutMs = 200;
        s.redeemBurst = 1000000000;
        s.createBurst = 1000000000;
        s.createNetworkBurst = 1000000000;
        s.allowedOrigins = {"https://play.example.org"};
        std::string error;
        store = CouponStore::open(s.db, false, error);
        if (!store) std::abort();
        store->addCoupon("SPRING26", 1380, 1000000000, 0, 1798000000, error);
        service = std::make_unique<Service>(s, *store, ServiceClock{}, [](const std::string&) {});
        port = service->bind(error);
        if (port <= 0) std::abort();
        thread = std::thread([this] { service->run(); });
    }
    ~Fixture() {
        service->stop();
        thread.join();
        service.reset();
        store.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// A connected socket to the service. A refusal by the service is a finding; a moment without a free
// local port or socket (tens of thousands of short connections a minute) is tried again.
int connectTo(int port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    for (int attempt = 0;; ++attempt) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd >= 0 && connectSocket(fd, reinterpret_cast<sockaddr*>(&to), sizeof to)) return fd;
        const int e = errno;
        if (fd >= 0) ::close(fd);
        const bool local = e == EADDRNOTAVAIL || e == EAGAIN || e == EMFILE || e == ENFILE || e == ENOBUFS;
        if (!local || attempt == 50) {
            std::fprintf(stderr, "fuzz_server_request: cannot connect to the service: %s\n", std::strerror(e));
            std::abort();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string exchange(int port, const std::uint8_t* data, std::size_t size) {
    int fd = connectTo(port);
    (void)sendAll(fd, reinterpret_cast<const char*>(data), size);
    ::shutdown(fd, SHUT_WR);  // the end of the input: the server answers what it has
    std::string out = readUntilClosed(fd, std::chrono::milliseconds(2000));
    ::close(fd);
    return out;
}

void check(bool ok, const char* what, const std::string& reply) {
    if (ok) return;
    std::fprintf(stderr, "fuzz_server_request: %s\n%s\n", what, reply.substr(0, 400).c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fixture fixture;
    if (size > 16384) return 0;
    std::string reply = exchange(fixture.port, data, size);
    // Something came back: it begins as an HTTP reply, status line and headers. (Replies to
    // pipelined requests are not split up here: a reply to HEAD declares a body it does not
    // send, and the HTTP library answers some malformed requests with its header block twice
    // before the body, after "Connection: close", so a client sees one 400.)
    if (!reply.empty()) {
        check(reply.rfind("HTTP/1.1 ", 0) == 0 || reply.rfind("HTTP/1.0 ", 0) == 0, "a reply without a status line", reply);
        check(reply.find("\r\n\r\n") != std::string::npos, "a reply without the end of its headers", reply);
    }
    // Still serving.
    static const char kCheckin[] = "GET /checkin.php HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    std::string after = exchange(fixture.port, reinterpret_cast<const std::uint8_t*>(kCheckin), sizeof kCheckin - 1);
    check(after.rfind("HTTP/1.1 200", 0) == 0, "the service stopped answering", after);
    return 0;
}
