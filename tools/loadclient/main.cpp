// sproutle-loadclient: GETs one path as fast as it can from several connections for a while and
// reports requests per second. Used to measure the web service; not part of the game.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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
};

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--host" && value(v)) o.host = v;
        else if (a == "--port" && value(v)) o.port = std::atoi(v.c_str());
        else if (a == "--path" && value(v)) o.path = v;
        else if (a == "--connections" && value(v)) o.connections = std::max(1, std::atoi(v.c_str()));
        else if (a == "--seconds" && value(v)) o.seconds = std::atof(v.c_str());
        else if (a == "--keep-alive" && value(v)) o.keepAlive = v != "off";
        else if (a == "--expect" && value(v)) o.expect = v;
        else return false;
    }
    return o.port > 0 && o.port < 65536 && o.seconds > 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: sproutle-loadclient [--host H] [--port P] [--path /checkin.php]\n"
                     "       [--connections N] [--seconds S] [--keep-alive on|off] [--expect BODY]\n");
        return 2;
    }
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
    std::printf("%s  connections=%d keep-alive=%s  %.0f req/s  ok=%ld failed=%ld  p50=%.0fus p99=%.0fus\n",
                o.path.c_str(), o.connections, o.keepAlive ? "on" : "off", ok / elapsed, ok.load(),
                failed.load(), pct(0.5), pct(0.99));
    for (auto [s, n] : statuses)
        if (s != 200) std::printf("  status %d: %ld\n", s, n);
    return failed == 0 ? 0 : 1;
}
