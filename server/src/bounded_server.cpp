/*
 * An httplib server with hard limits on request bytes, time, threads and waiting connections.
 * Accepted connections go to a fixed pool, where a worker runs process_and_close_socket and serves
 * requests through one stream that counts bytes and watches a deadline. When the queue is full,
 * the accepting thread runs the job itself with a thread-local flag set, which turns it into a
 * short 503. A second thread-local points at the current stream, so code running on the worker can
 * ask about its request and peer.
 */
#include "bounded_server.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>
#include <cerrno>
#include <cstring>

namespace sproutle::server {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Waits until fd is ready for events or the time is up; true when ready.
bool waitFor(int fd, short events, std::chrono::milliseconds timeout) {
    pollfd p{fd, events, 0};
    for (;;) {
        int ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, timeout.count()));
        auto start = SteadyClock::now();
        int rc = ::poll(&p, 1, ms);
        // Hangups and socket errors also give a positive count, so true means the next call on fd
        // will not wait, not that data has arrived.
        if (rc > 0) return true;
        if (rc == 0) return false;
        if (errno != EINTR) return false;
        // Only the unspent time is waited again after a signal: 5000 ms interrupted after 1200 ms
        // leaves 3800.
        timeout -= std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start);
    }
}

// The numeric flags avoid DNS lookups, which could block a worker. On failure the result is empty
// and port keeps its value.
std::string numericHost(const sockaddr_storage& addr, socklen_t len, int& port) {
    char host[NI_MAXHOST] = {};
    char serv[NI_MAXSERV] = {};
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&addr), len, host, sizeof host, serv,
                    sizeof serv, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return {};
    port = std::atoi(serv);
    return host;
}

// One instance serves a whole connection. The byte count and deadline restart with each request,
// but the buffer carries over, because one recv may already hold the start of the next request.
// The failure flags are never reset, so a failed stream ends its connection.
class LimitedSocketStream final : public httplib::Stream {
public:
    LimitedSocketStream(socket_t sock, const ConnectionLimits& limits)
        : sock_(sock), limits_(limits) {}

    void startRequest() {
        consumed_ = 0;
        deadline_ = SteadyClock::now() + limits_.requestTimeout;
    }
    bool tooLarge() const { return tooLarge_; }
    bool failed() const { return tooLarge_ || broken_; }
    bool hasBufferedBytes() const { return pos_ < len_; }

    bool is_readable() const override {
        return pos_ < len_ || waitFor(sock_, POLLIN, limits_.readTimeout);
    }
    bool is_writable() const override { return waitFor(sock_, POLLOUT, limits_.writeTimeout); }

    ssize_t read(char* ptr, size_t size) override {
        if (failed()) return 0;
        if (consumed_ >= limits_.maxRequestBytes) {
            // Reads as the end of the stream: the library answers 400 and the connection closes.
            tooLarge_ = true;
            return 0;
        }
        if (pos_ >= len_ && !fill()) return -1;
        // The last term stops a request exactly at its limit: with a limit of 8192, 8000 consumed
        // and 500 buffered, at most 192 bytes are handed out. Only a further read marks the
        // request as too large.
        std::size_t n = std::min({size, len_ - pos_, limits_.maxRequestBytes - consumed_});
        std::memcpy(ptr, buffer_.data() + pos_, n);
        pos_ += n;
        consumed_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        std::size_t done = 0;
        // send may take only part of the data, so the loop continues from done. The timeout
        // applies to each wait, not to the whole reply.
        while (done < size) {
            if (!waitFor(sock_, POLLOUT, limits_.writeTimeout)) return -1;
            ssize_t n = ::send(sock_, ptr + done, size - done, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
                return -1;
            }
            done += static_cast<std::size_t>(n);
        }
        return static_cast<ssize_t>(done);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        if (getpeername(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            ip = numericHost(addr, len, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        if (getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            ip = numericHost(addr, len, port);
    }
    socket_t socket() const override { return sock_; }

private:
    bool fill() {
        pos_ = len_ = 0;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline_ - SteadyClock::now());
            if (left.count() <= 0) {
                broken_ = true;
                return false;
            }
            // The deadline covers the whole request, so a client sending a byte at a time cannot
            // renew its time with each read. With 300 ms left and a 5 s read timeout, this waits
            // 300 ms.
            if (!waitFor(sock_, POLLIN, std::min(left, limits_.readTimeout))) {
                broken_ = true;  // read timeout or request deadline: either ends the connection
                return false;
            }
            ssize_t n = ::recv(sock_, buffer_.data(), buffer_.size(), 0);
            if (n > 0) {
                len_ = static_cast<std::size_t>(n);
                return true;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            broken_ = true;  // closed by the client, or an error
            return false;
        }
    }

    socket_t sock_;
    // Held by reference, so the limits must outlive the stream.
    const ConnectionLimits& limits_;
    std::array<char, 4096> buffer_{};
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    std::size_t consumed_ = 0;
    SteadyClock::time_point deadline_{};
    bool tooLarge_ = false;
    bool broken_ = false;
};

// Points into the stack of process_and_close_socket while a connection is served, and is null on
// threads serving none.
thread_local const LimitedSocketStream* tCurrentStream = nullptr;

// Set on the accepting thread while it turns away a connection the queue has no room for.
thread_local bool tShedding = false;

// Workers take jobs in arrival order. The bound counts waiting jobs only: 8 threads and 16 queued
// allow 24 connections at once.
class BoundedPool final : public httplib::TaskQueue {
public:
    BoundedPool(std::size_t threads, std::size_t maxQueued) : maxQueued_(maxQueued) {
        for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
    }
    ~BoundedPool() override = default;

    void enqueue(std::function<void()> fn) override {
        {
            std::unique_lock lock(mutex_);
            if (jobs_.size() < maxQueued_) {
                jobs_.push_back(std::move(fn));
                wake_.notify_one();
                return;
            }
        }
        // The job only closes its socket while shedding, so it is quick enough to run here.
        tShedding = true;
        fn();
        tShedding = false;
    }

    // Must run before destruction, since destroying a std::thread that is still joinable
    // terminates the program. Jobs already queued are finished first.
    void shutdown() override {
        {
            std::unique_lock lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& t : workers_) t.join();
    }

private:
    void work() {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty()) return;  // stopping, and nothing left to serve
                fn = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // Runs outside the lock, so a slow connection holds up neither enqueue nor the other
            // workers.
            fn();
        }
    }

    std::size_t maxQueued_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> workers_;
    bool stopping_ = false;
};

}  // namespace

BoundedServer::BoundedServer(const ConnectionLimits& limits) : limits_(limits) {
    set_payload_max_length(limits.maxRequestBytes);
    // httplib takes seconds and microseconds, so 2500 ms becomes 2 and 500000.
    set_read_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits.readTimeout).count(),
                     (limits.readTimeout.count() % 1000) * 1000);
    set_write_timeout(
        std::chrono::duration_cast<std::chrono::seconds>(limits.writeTimeout).count(),
        (limits.writeTimeout.count() % 1000) * 1000);
    set_keep_alive_timeout(limits.keepAliveTimeout.count());
    set_keep_alive_max_count(limits.keepAliveMax);
    // httplib calls this when it starts listening and owns the returned pool.
    new_task_queue = [threads = limits.threads, queued = limits.maxQueued] {
        return new BoundedPool(threads, queued);
    };
}

bool BoundedServer::currentRequestTooLarge() {
    // The library sees just an early end of stream, so this flag is what tells an oversized
    // request from a malformed one.
    return tCurrentStream != nullptr && tCurrentStream->tooLarge();
}

std::string BoundedServer::currentPeerAddress() {
    std::string ip;
    int port = 0;
    if (tCurrentStream) tCurrentStream->get_remote_ip_and_port(ip, port);
    return ip;
}

bool BoundedServer::widenBacklog(int backlog) {
    socket_t sock = svr_sock_;
    // Calling listen again on a listening socket changes its backlog. The socket must exist
    // already, otherwise the result is false.
    return sock != INVALID_SOCKET && ::listen(sock, backlog) == 0;
}

// Takes over the socket: both the shedding path and the serving path shut it down and close it.
bool BoundedServer::process_and_close_socket(socket_t sock) {
    if (tShedding) {
        // Best effort and never blocking: the accepting thread must not wait on this client.
        static constexpr char kBusy[] =
            "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n"
            "Retry-After: 1\r\n\r\n";
        (void)::send(sock, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return false;
    }
    // Replies go out as a header write and a body write; with Nagle's algorithm the second waits
    // for the client's delayed ACK on every kept-alive request.
    int yes = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    LimitedSocketStream strm(sock, limits_);
    tCurrentStream = &strm;
    bool ret = false;
    for (std::size_t served = 0; served < limits_.keepAliveMax; ++served) {
        // A new connection gets the read timeout for its first request, a kept one the keep-alive
        // timeout. Waits in short steps so that stopping the server does not sit out idle clients.
        auto idleLimit = served == 0 ? limits_.readTimeout
                                     : std::chrono::milliseconds(limits_.keepAliveTimeout);
        // Bytes already in the buffer are invisible to poll, so a pipelined request would
        // otherwise sit until the idle limit.
        bool ready = strm.hasBufferedBytes();
        auto idleSince = SteadyClock::now();
        while (!ready && svr_sock_ != INVALID_SOCKET && SteadyClock::now() - idleSince < idleLimit)
            ready = waitFor(sock, POLLIN, std::min(idleLimit, std::chrono::milliseconds(50)));
        if (!ready || svr_sock_ == INVALID_SOCKET) break;

        strm.startRequest();
        // Announces the close in the last permitted reply: with a maximum of 3, the request with
        // served at 2 gets true.
        bool closeConnection = served + 1 == limits_.keepAliveMax;
        bool connectionClosed = false;
        ret = process_request(strm, closeConnection, connectionClosed, [](httplib::Request& req) {
            // Replies are a few bytes of plain text; compressing them only costs.
            req.headers.erase("Accept-Encoding");
        });
        if (!ret || connectionClosed || strm.failed()) break;
    }
    // Cleared before strm goes out of scope, as the worker thread lives on and would keep a
    // dangling pointer.
    tCurrentStream = nullptr;
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ret;
}

}  // namespace sproutle::server
