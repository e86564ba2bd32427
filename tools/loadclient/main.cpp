// sproutle-loadclient: measures the web service; not part of the game. Two ways:
// - throughput: GETs one path as fast as it can from several connections and reports requests
//   per second;
// - arrivals (--rate): the game's own pattern. New clients arrive at a steady rate, each opens a
//   connection, sends one GET and then leaves the connection open and idle, as the game's HTTP
//   client does; latency is from the connect to the whole reply. --hold adds an attacker address
//   that keeps trying to hold that many idle connections open.
#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Options {
    std::string host = "127.0.0.1";
    int port = 8080;
    std::string path = "/checkin.php";
    int connections = 4;
    double seconds = 3;
    bool keepAlive = true;
    std::string expect;  // when set, a reply with another body counts as an error
    double rate = 0;     // arrivals per second; 0: throughput mode
    int sources = 2000;  // arrivals come from 127.0.S.T, spread over this many addresses
    int hold = 0;        // idle connections an attacker keeps trying to hold
    std::string holdFrom = "127.0.0.200";
};

// Whole numbers and rates as written, nothing after them: "--rate -5" or "--port abc" is a typo,
// not a run in another mode against port 0.
bool wholeIn(const std::string& v, long min, long max, int& out) {
    char* end = nullptr;
    errno = 0;
    long n = std::strtol(v.c_str(), &end, 10);
    if (v.empty() || *end != '\0' || errno != 0 || n < min || n > max) return false;
    out = static_cast<int>(n);
    return true;
}

bool positive(const std::string& v, double& out) {
    char* end = nullptr;
    double d = std::strtod(v.c_str(), &end);
    if (v.empty() || *end != '\0' || !std::isfinite(d) || d <= 0) return false;
    out = d;
    return true;
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        in_addr addr{};
        bool ok = value(v);
        if (!ok) return false;
        if (a == "--host") o.host = v;
        else if (a == "--port") ok = wholeIn(v, 1, 65535, o.port);
        else if (a == "--path") o.path = v;
        else if (a == "--connections") ok = wholeIn(v, 1, 100000, o.connections);
        else if (a == "--seconds") ok = positive(v, o.seconds);
        else if (a == "--keep-alive") {
            ok = v == "on" || v == "off";
            o.keepAlive = v == "on";
        } else if (a == "--expect") o.expect = v;
        else if (a == "--rate") ok = positive(v, o.rate);
        else if (a == "--sources") ok = wholeIn(v, 1, 254 * 250, o.sources);  // 127.0.1.1 to 127.0.254.250
        else if (a == "--hold") ok = wholeIn(v, 0, 1000000, o.hold);
        else if (a == "--hold-from") {
            ok = inet_pton(AF_INET, v.c_str(), &addr) == 1;  // else every connect fails, counted as refusals
            o.holdFrom = v;
        } else return false;
        if (!ok) {
            std::fprintf(stderr, "sproutle-loadclient: bad value \"%s\" for %s\n", v.c_str(), a.c_str());
            return false;
        }
    }
    return true;
}

using Clock = std::chrono::steady_clock;

// One connection of the arrivals mode, driven by epoll.
struct Arrival {
    int fd = -1;
    Clock::time_point start;
    std::string in;
    std::string request;
    std::size_t sent = 0;
    bool answered = false;
    bool attacker = false;
};

int connectFrom(const std::string& source, const sockaddr_in& to) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Parses a whole reply from in: status and body, or false while more is to come.
bool wholeReply(const std::string& in, int& status, std::string& body) {
    auto end = in.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    std::size_t length = 0;
    std::string head = in.substr(0, end);
    for (std::size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
        std::string line = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
        if (strncasecmp(line.c_str(), "Content-Length:", 15) == 0) length = std::strtoul(line.c_str() + 15, nullptr, 10);
    }
    if (in.size() < end + 4 + length) return false;
    status = in.size() > 12 ? std::atoi(in.c_str() + 9) : -1;
    body = in.substr(end + 4, length);
    return true;
}

int arrivals(const Options& o) {
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(o.port));
    if (inet_pton(AF_INET, o.host.c_str(), &to.sin_addr) != 1) {
        std::fprintf(stderr, "sproutle-loadclient: --host must be an IPv4 address in --rate mode\n");
        return 2;
    }
    // "{n}" in the path becomes the arrival's number, 7 digits, so arrivals can redeem codes of
    // their own instead of all queueing for one row.
    auto requestFor = [&](long n) {
        std::string path = o.path;
        auto at = path.find("{n}");
        if (at != std::string::npos) {
            char digits[16];
            std::snprintf(digits, sizeof digits, "%07ld", n % 10000000);
            path.replace(at, 3, digits);
        }
        return "GET " + path + " HTTP/1.1\r\nHost: " + o.host + "\r\n\r\n";
    };
    int ep = epoll_create1(EPOLL_CLOEXEC);
    std::map<int, Arrival> conns;
    std::vector<double> latencies;
    long failed = 0, openFailed = 0, closedIdle = 0, attackerOpen = 0, attackerRefused = 0;
    std::map<int, long> statuses;
    auto add = [&](int fd, bool attacker) {
        Arrival a;
        a.fd = fd;
        a.start = Clock::now();
        a.attacker = attacker;
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP;
        ev.data.fd = fd;
        epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
        conns[fd] = std::move(a);
        if (attacker) ++attackerOpen;
    };
    auto drop = [&](int fd) {
        auto it = conns.find(fd);
        if (it == conns.end()) return;
        if (it->second.attacker) --attackerOpen;
        epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
        ::close(fd);
        conns.erase(it);
    };

    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
    // --hold without --rate: only the attacker, to run in a process of its own.
    const auto interval = o.rate > 0 ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / o.rate))
                                     : Clock::duration::max() / 2;
    auto nextArrival = o.rate > 0 ? start : end;
    long arrived = 0;
    auto lastAttack = start - std::chrono::seconds(1);
    // The attacker first, so the honest clients meet its crowd.
    for (int i = 0; i < o.hold; ++i) {
        int fd = connectFrom(o.holdFrom, to);
        if (fd >= 0) add(fd, true);
    }
    std::vector<epoll_event> events(1024);
    // After the last arrival, wait a little for the replies still on their way.
    auto pendingHonest = [&] {
        for (auto& [fd, a] : conns)
            if (!a.attacker && !a.answered) return true;
        return false;
    };
    while (Clock::now() < end || (Clock::now() < end + std::chrono::seconds(2) && pendingHonest())) {
        auto now = Clock::now();
        while (nextArrival <= now && nextArrival < end) {
            std::string from =
                "127.0." + std::to_string(1 + arrived % o.sources / 250) + "." + std::to_string(1 + arrived % o.sources % 250);
            int fd = connectFrom(from, to);
            if (fd < 0) {
                ++openFailed;
            } else {
                add(fd, false);
                conns[fd].start = nextArrival;  // a late client still counts from its arrival
                conns[fd].request = requestFor(arrived);
            }
            ++arrived;
            nextArrival += interval;
        }
        // The attacker keeps coming back for the connections it lost.
        if (o.hold > 0 && now < end && now - lastAttack >= std::chrono::seconds(1)) {
            lastAttack = now;
            for (long i = attackerOpen; i < o.hold; ++i) {
                int fd = connectFrom(o.holdFrom, to);
                if (fd < 0) break;
                add(fd, true);
            }
        }
        auto untilNext = std::max(std::min(nextArrival, end) - Clock::now(), Clock::duration::zero());
        int wait = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(untilNext).count());
        int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), std::clamp(wait, 0, 5));
        for (int i = 0; i < n; ++i) {
            int fd = events[static_cast<std::size_t>(i)].data.fd;
            auto it = conns.find(fd);
            if (it == conns.end()) continue;
            Arrival& a = it->second;
            std::uint32_t e = events[static_cast<std::size_t>(i)].events;
            if (a.attacker) {
                if (e & (EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP)) {
                    ++attackerRefused;
                    drop(fd);
                } else {
                    epoll_event ev{};
                    ev.events = EPOLLIN | EPOLLRDHUP;
                    ev.data.fd = fd;
                    epoll_ctl(ep, EPOLL_CTL_MOD, fd, &ev);  // connected: now it just sits there
                }
                continue;
            }
            if ((e & EPOLLOUT) && a.sent < a.request.size()) {
                ssize_t w = ::send(fd, a.request.data() + a.sent, a.request.size() - a.sent, MSG_NOSIGNAL);
                if (w > 0) a.sent += static_cast<std::size_t>(w);
                if (a.sent == a.request.size()) {
                    epoll_event ev{};
                    ev.events = EPOLLIN | EPOLLRDHUP;
                    ev.data.fd = fd;
                    epoll_ctl(ep, EPOLL_CTL_MOD, fd, &ev);
                }
            }
            if (e & (EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP)) {
                char buf[4096];
                ssize_t r;
                bool closed = false;
                while ((r = ::recv(fd, buf, sizeof buf, 0)) > 0) a.in.append(buf, static_cast<std::size_t>(r));
                if (r == 0 || (r < 0 && errno != EAGAIN)) closed = true;
                int status = 0;
                std::string body;
                if (!a.answered && wholeReply(a.in, status, body)) {
                    a.answered = true;
                    ++statuses[status];
                    if (status == 200 && (o.expect.empty() || body == o.expect)) {
                        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a.start).count());
                    } else {
                        ++failed;
                    }
                }
                if (closed) {
                    if (!a.answered) ++failed;
                    else ++closedIdle;
                    drop(fd);
                }
            }
        }
    }
    long unanswered = 0;
    for (auto& [fd, a] : conns)
        if (!a.attacker && !a.answered) ++unanswered;
    double elapsed = std::chrono::duration<double>(std::min(Clock::now(), end) - start).count();
    std::sort(latencies.begin(), latencies.end());
    auto pct = [&](double p) {
        return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, std::size_t(p * latencies.size()))];
    };
    if (o.rate > 0)
        std::printf(
            "%s  arrivals=%ld in %.1f s (%.0f/s)  answered=%zu failed=%ld unanswered=%ld connect-failed=%ld"
            "  p50=%.2fms p99=%.2fms max=%.2fms  idle-closed-by-server=%ld",
            o.path.c_str(), arrived, elapsed, arrived / elapsed, latencies.size(), failed, unanswered, openFailed, pct(0.5),
            pct(0.99), latencies.empty() ? 0.0 : latencies.back(), closedIdle);
    if (o.hold > 0)
        std::printf("%sattacker %s: %ld open at the end, %ld closed by the server", o.rate > 0 ? "\n" : "", o.holdFrom.c_str(),
                    attackerOpen, attackerRefused);
    std::printf("\n");
    for (auto [st, n] : statuses)
        if (st != 200) std::printf("  status %d: %ld\n", st, n);
    for (auto& [fd, a] : conns) ::close(fd);
    ::close(ep);
    return failed == 0 && unanswered == 0 && openFailed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: sproutle-loadclient [--host H] [--port P] [--path /checkin.php]\n"
                     "       [--connections N] [--seconds S] [--keep-alive on|off] [--expect BODY]\n"
                     "       [--rate ARRIVALS_PER_S [--sources N] [--hold N [--hold-from ADDR]]]\n"
                     "       (in --rate mode \"{n}\" in the path becomes the arrival's number, 7 digits)\n");
        return 2;
    }
    if (o.rate > 0 || o.hold > 0) return arrivals(o);
    std::atomic<long> ok{0}, failed{0};
    std::mutex statusMutex;
    std::map<int, long> statuses;
    std::vector<std::vector<double>> latencies(o.connections);
    auto start = std::chrono::steady_clock::now();
    auto end = start + std::chrono::duration<double>(o.seconds);
    std::vector<std::thread> workers;
    for (int w = 0; w < o.connections; ++w) {
        workers.emplace_back([&, w] {
            httplib::Client c(o.host, o.port);
            c.set_keep_alive(o.keepAlive);
            c.set_connection_timeout(5);
            c.set_read_timeout(5);
            std::map<int, long> mine;
            while (std::chrono::steady_clock::now() < end) {
                auto t0 = std::chrono::steady_clock::now();
                auto res = c.Get(o.path);
                auto t1 = std::chrono::steady_clock::now();
                if (!res) {
                    ++failed;
                    continue;
                }
                ++mine[res->status];
                if (res->status == 200 && (o.expect.empty() || res->body == o.expect)) {
                    ++ok;
                    latencies[w].push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
                } else {
                    ++failed;
                }
            }
            std::lock_guard lock(statusMutex);
            for (auto [s, n] : mine) statuses[s] += n;
        });
    }
    for (auto& t : workers) t.join();
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<double> all;
    for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    auto pct = [&](double p) { return all.empty() ? 0.0 : all[std::min(all.size() - 1, std::size_t(p * all.size()))]; };
    std::printf("%s  connections=%d keep-alive=%s  %.0f req/s  ok=%ld failed=%ld  p50=%.0fus p99=%.0fus\n", o.path.c_str(),
                o.connections, o.keepAlive ? "on" : "off", ok / elapsed, ok.load(), failed.load(), pct(0.5), pct(0.99));
    for (auto [s, n] : statuses)
        if (s != 200) std::printf("  status %d: %ld\n", s, n);
    return failed == 0 ? 0 : 1;
}
