// The program itself, run as a child process: add-coupon and serving from a settings file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "test_support.h"

namespace sproutle::server::test {
namespace {

// Runs the program to its end; returns its exit code and fills output with stdout and stderr.
int run(const TempDir& dir, const std::vector<std::string>& args, std::string& output) {
    // Each call in a test reuses the same out.txt. It is read only after waitExit, when the child
    // can write no more.
    std::string file = dir.file("out.txt");
    Child c = spawn(args, file);
    int rc = waitExit(c.pid);
    output = readAll(file);
    return rc;
}

TEST(Cli, AddCouponStoresCodesAnOperatorTypedAndRefusesBadOnes) {
    TempDir dir;
    std::string db = dir.file("coupons.db");
    std::string out;
    // Typed in lower case and listed in upper case. The next call repeats the code in upper case
    // and gets exit code 1, so both spellings name one coupon. It also leaves out the date, which
    // is optional.
    EXPECT_EQ(run(dir, {"add-coupon", "spring26", "1380", "2", "2999-01-01", "--db", db}, out), 0) << out;
    EXPECT_NE(out.find("SPRING26"), std::string::npos) << out;
    EXPECT_EQ(run(dir, {"add-coupon", "SPRING26", "5", "1", "--db", db}, out), 1);
    EXPECT_NE(out.find("taken already"), std::string::npos) << out;
    // The largest reward accepted: 1000000001 is refused below.
    EXPECT_EQ(run(dir, {"add-coupon", "BIGPRIZE", "1000000000", "1000000000", "--db", db}, out), 0) << out;

    struct Case {
        std::vector<std::string> args;
        const char* mentions;
    };
    // Each row has one fault, and mentions is the word the message must contain. SPRING-6 has the
    // right length but a hyphen, and 2027-02-30 is well formed but no real day.
    const Case refused[] = {
        {{"add-coupon", "SHORT", "50", "1"}, "CODE"},
        {{"add-coupon", "SPRING-6", "50", "1"}, "CODE"},
        {{"add-coupon", "GOODCODE", "0", "1"}, "COINS"},
        {{"add-coupon", "GOODCODE", "1000000001", "1"}, "COINS"},
        {{"add-coupon", "GOODCODE", "-5", "1"}, "COINS"},
        {{"add-coupon", "GOODCODE", "50", "0"}, "USES"},
        {{"add-coupon", "GOODCODE", "50", "1", "2027-02-30"}, "EXPIRES"},
        {{"add-coupon", "GOODCODE", "50", "1", "tomorrow"}, "EXPIRES"},
        {{"add-coupon", "GOODCODE", "50", "1", "2001-01-01"}, "past"},
        {{"add-coupon", "GOODCODE", "50"}, "usage"},
    };
    for (const auto& c : refused) {
        // The rows are const, so a copy takes the extra --db. With the shared database, a row that
        // was stored by mistake would show in the codeCount check below.
        auto args = c.args;
        args.insert(args.end(), {"--db", db});
        // Bad arguments exit with 2, while a well-formed request that cannot be met, such as a
        // taken code, exits with 1.
        EXPECT_EQ(run(dir, args, out), 2) << c.args[1];
        EXPECT_NE(out.find(c.mentions), std::string::npos) << out;
    }

    std::string error;
    auto store = CouponStore::open(db, false, error);
    ASSERT_TRUE(store) << error;
    // SPRING26 and BIGPRIZE: neither the repeated code nor a refused row was added, and the repeat
    // did not change the 2 uses.
    EXPECT_EQ(store->codeCount(), 2);
    EXPECT_EQ(store->usesLeft("SPRING26"), 2);
    constexpr std::int64_t kJan1st2999 = 32472144000;  // 00:00 UTC
    // A coupon dated 2999-01-01 lasts until the next midnight: 86400 seconds after the day begins
    // it pays 0, one second earlier it still pays 1380.
    EXPECT_EQ(store->redeem("SPRING26", "any.app", kJan1st2999 + 86400).coins, 0);
    EXPECT_EQ(store->redeem("SPRING26", "any.app", kJan1st2999 + 86399).coins, 1380) << "valid through that whole day";
}

TEST(Cli, ServesFromASettingsFileWritesItsPortAndStopsOnSigterm) {
    TempDir dir;
    std::string db = dir.file("coupons.db");
    std::string portFile = dir.file("port");
    std::string conf = dir.file("server.conf");
    // Port 0 lets the system pick a free port, which the test learns from the port file. The
    // add-coupon call below reads the same settings, so it fills the database the server will use.
    std::ofstream(conf) << "db = " << db << "\nport = 0\nport-file = " << portFile << "\nsync-full = off\n";
    std::string out;
    ASSERT_EQ(run(dir, {"add-coupon", "SPRING26", "1380", "1", "--config", conf}, out), 0) << out;

    Child server = spawn({"--config", conf}, dir.file("server.log"));
    // A failed assertion below must not leave the server running.
    struct Reaper {
        // A reference, not a copy: setting server.pid to -1 after a normal stop also disarms this
        // destructor.
        pid_t& pid;
        ~Reaper() {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } reaper{server.pid};
    int port = waitForPortFile(portFile);
    ASSERT_GT(port, 0) << readAll(dir.file("server.log"));
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(2);
    // The coupon has a single use. The lower-case request spends it, so the upper-case one must
    // get 0.
    auto res = c.Get(redeemPath("spring26"));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "1380");
    res = c.Get(redeemPath("SPRING26"));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "0");
    res = c.Get("/checkin.php");
    ASSERT_TRUE(res);
    // The child runs on the real clock, so only a lower bound can be checked. Text that is not a
    // number becomes 0 in atoll and fails too.
    EXPECT_GT(std::atoll(res->body.c_str()), 1700000000);

    kill(server.pid, SIGTERM);
    // Exit code 0 shows that the program handled SIGTERM and ended by itself.
    EXPECT_EQ(waitExit(server.pid), 0);
    // The child has been waited for, so its pid may go to another process; the reaper must not
    // signal it.
    server.pid = -1;
    std::string log = readAll(dir.file("server.log"));
    EXPECT_NE(log.find("listening on 127.0.0.1:" + std::to_string(port)), std::string::npos) << log;
    EXPECT_EQ(log.find("SPRING26"), std::string::npos) << log;
    EXPECT_EQ(log.find("spring26"), std::string::npos) << log;
}

TEST(Cli, StopsWithinASecondOfSigtermWhileSlowSendersHoldConnections) {
    TempDir dir;
    std::string portFile = dir.file("port");
    // All 200 connections come from one loopback address, hence the raised per-address cap.
    Child server = spawn({"--db", dir.file("c.db"), "--port", "0", "--port-file", portFile, "--sync-full", "off",
                          "--max-connections-per-address", "1000"},
                         dir.file("server.log"));
    int port = waitForPortFile(portFile);
    ASSERT_GT(port, 0) << readAll(dir.file("server.log"));
    std::vector<int> slow;
    for (int i = 0; i < 200; ++i) {
        // The blank line that ends the headers is never sent, so each request stays unfinished.
        int fd = openConnection(port, "GET /checkin.php HTTP/1.1\r\nHost: x\r\nX-Slow: a");
        if (fd >= 0) slow.push_back(fd);
    }
    // EXPECT rather than ASSERT, so that a shortfall still lets the lines below stop the server.
    EXPECT_EQ(slow.size(), 200u);
    auto begin = std::chrono::steady_clock::now();
    kill(server.pid, SIGTERM);
    EXPECT_EQ(waitExit(server.pid), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));
    // Closed only after the server has exited, so that clients hanging up cannot be what let it
    // stop.
    for (int fd : slow) ::close(fd);
}

TEST(Cli, RefusesToServeADamagedDatabase) {
    TempDir dir;
    std::string db = dir.file("c.db");
    std::string out;
    // Codes run from OPER0000 to OPER0059, eight characters each, and fill the file well enough
    // for the damage below to hit stored data.
    for (int i = 0; i < 60; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "OPER%04d", i);
        ASSERT_EQ(run(dir, {"add-coupon", code, "100", "1", "--db", db}, out), 0) << out;
    }
    {
        // Opening with in and out together keeps the contents; out alone would empty the file. The
        // block closes the stream, so the junk is written before the server starts.
        std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
        // Overwrites bytes 4146 to 8241. The SQLite header at the start of the file stays whole,
        // so the file still looks like a database.
        f.seekp(4096 + 50);
        std::string junk(4096, '\x33');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    EXPECT_EQ(run(dir, {"--db", db, "--port", "0"}, out), 1);
    EXPECT_NE(out.find("damaged"), std::string::npos) << out;
    EXPECT_NE(out.find(db), std::string::npos) << out;
}

TEST(Cli, RefusesBadSettingsAndAPortInUse) {
    TempDir dir;
    std::string conf = dir.file("bad.conf");
    std::ofstream(conf) << "port = 80a\n";
    std::string out;
    EXPECT_EQ(run(dir, {"--config", conf}, out), 2);
    EXPECT_NE(out.find(conf + ":1:"), std::string::npos) << out;
    EXPECT_EQ(run(dir, {"serve-forever"}, out), 2);
    EXPECT_NE(out.find("unknown command"), std::string::npos) << out;
    EXPECT_EQ(run(dir, {"--help"}, out), 0);
    EXPECT_NE(out.find("add-coupon"), std::string::npos);

    // Holds a port inside this process. The child gets a database of its own, leaving the port as
    // the only conflict, and exits with 1 rather than the 2 of bad settings.
    RunningServer busy(Settings{}, dir.file("busy.db"));
    EXPECT_EQ(run(dir, {"--port", std::to_string(busy.port()), "--db", dir.file("other.db")}, out), 1);
    EXPECT_NE(out.find("cannot listen"), std::string::npos) << out;
}

}  // namespace
}  // namespace sproutle::server::test
