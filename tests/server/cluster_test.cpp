// Several server processes sharing one PostgreSQL, as behind a load balancer.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <latch>
#include <thread>

#include "test_support.h"

namespace sproutle::server::test {
namespace {

// Starts count server processes on one database, each with its own port, port file and log, and
// stops them when it goes out of scope. Index i means the same server in children_ and ports_.
class Cluster {
public:
    Cluster(const TempDir& dir, const std::string& db, int count, const std::vector<std::string>& extra) {
        for (int i = 0; i < count; ++i) {
            std::string portFile = dir.file("port" + std::to_string(i));
            std::vector<std::string> args = {"--db",         db,    "--port",    "0", "--port-file", portFile,
                                             "--access-log", "off", "--threads", "2"};
            args.insert(args.end(), extra.begin(), extra.end());
            children_.push_back(spawn(args, dir.file("server" + std::to_string(i) + ".log")));
            // Waits for this server before starting the next. A constructor cannot use ASSERT, so
            // a failed start is left in ports_ for the tests to check.
            ports_.push_back(waitForPortFile(portFile));
        }
    }
    // Tests declare the cluster after their TempDir, so it is destroyed first and the servers have
    // ended before the directory object goes.
    ~Cluster() {
        for (auto& c : children_) {
            kill(c.pid, SIGTERM);
            waitExit(c.pid);
        }
    }
    const std::vector<int>& ports() const { return ports_; }
    std::string log(std::size_t i) const { return readAll(children_[i].outputFile); }

private:
    std::vector<Child> children_;
    std::vector<int> ports_;
};

TEST(Cluster, TheLastUsesAreCreditedOnceAndTheRateLimitHoldsAcrossInstances) {
    TempDir dir;
    std::string db = freshDatabase(Backend::Postgres, dir);
    std::string out;
    // The operator tool works on the shared database too.
    Child add = spawn({"add-coupon", "SEVEN777", "70", "7", "--db", db}, dir.file("add.txt"));
    ASSERT_EQ(waitExit(add.pid), 0) << readAll(dir.file("add.txt"));

    // A burst of 1000 is far above what one client sends, so a refusal here can only come from the
    // coupon running out.
    Cluster cluster(dir, db, 3, {"--redeem-burst", "1000", "--redeem-per-minute", "1"});
    for (int p : cluster.ports()) ASSERT_GT(p, 0) << cluster.log(0);

    constexpr int kClients = 300;
    std::latch go(kClients);
    std::atomic<int> credited{0}, refused{0}, failed{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            // Each from its own loopback address, so the per-address limits stay out of the way.
            std::string from = "127.0." + std::to_string(2 + i / 200) + "." + std::to_string(1 + i % 200);
            int port = cluster.ports()[static_cast<std::size_t>(i) % 3];
            std::string request = "GET " + redeemPath("SEVEN777") + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
            // No client sends before all 300 are ready, so the instances compete for the seven
            // uses at the same time.
            go.arrive_and_wait();
            std::string body = rawBody(rawExchange(port, request, from));
            // Two outcomes are expected, 70 or 0. Anything else, such as an empty reply, counts as
            // failed, so an error cannot pass for a refusal.
            if (body == "70") ++credited;
            else if (body == "0") ++refused;
            else ++failed;
        });
    }
    for (auto& t : clients) t.join();
    EXPECT_EQ(credited.load(), 7);
    EXPECT_EQ(refused.load(), kClients - 7);
    EXPECT_EQ(failed.load(), 0);
}

TEST(Cluster, OneAddressGetsTheSameGuessesFromThreeInstancesAsFromOne) {
    TempDir dir;
    std::string db = freshDatabase(Backend::Postgres, dir);
    // At one new try a minute, hardly anything refills while the 30 requests run.
    Cluster cluster(dir, db, 3, {"--redeem-burst", "6", "--redeem-per-minute", "1"});
    for (int p : cluster.ports()) ASSERT_GT(p, 0) << cluster.log(0);
    int allowed = 0, limited = 0;
    for (int i = 0; i < 30; ++i) {
        // The requests take turns, ten to each instance, all from 127.0.0.7. Limits kept
        // separately would let 6 through on each, 18 in all, instead of 6.
        std::string reply =
            rawExchange(cluster.ports()[static_cast<std::size_t>(i) % 3],
                        "GET " + redeemPath("ZZZZZZZZ") + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "127.0.0.7");
        int status = rawStatus(reply);
        // An unknown code that is let through still answers 200, so the status alone tells allowed
        // from limited.
        if (status == 200) ++allowed;
        if (status == 429) ++limited;
    }
    EXPECT_EQ(allowed, 6) << "the burst, once, not once per instance";
    EXPECT_EQ(limited, 24);
}

}  // namespace
}  // namespace sproutle::server::test
