// Shared pieces of the server tests: a temporary folder, a fresh database of either kind, an
// in-process server on a free loopback port with clocks the test moves, the program as a child
// process, and a raw socket client for requests httplib will not send.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sys/types.h>
#include <string>
#include <thread>
#include <vector>

#include "service.h"
#include "settings.h"
#include "store.h"

namespace sproutle::server::test {

inline constexpr const char* kApp = "org.quillon.sproutle";

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "sproutle-server-XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
        path_ = buf.data();
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Every service test runs against both kinds of store.
enum class Backend { Sqlite, Postgres };
std::string backendName(const ::testing::TestParamInfo<Backend>& info);

// A new empty database: a file in dir, or a database of its own on the throwaway PostgreSQL that
// ctest starts for these tests (its address is in $SPROUTLE_TEST_PG_STATE/url). Throws when the
// PostgreSQL cannot be reached.
std::string freshDatabase(Backend backend, const TempDir& dir);

// The program as a child process, its standard output and error going to outputFile.
struct Child {
    pid_t pid = -1;
    std::string outputFile;
};
Child spawn(const std::vector<std::string>& args, const std::string& outputFile);
int waitExit(pid_t pid);
std::string readAll(const std::string& path);
// The port a starting server wrote to portFile, or 0 after 5 s.
int waitForPortFile(const std::string& portFile);

// A service running on its own thread, bound to 127.0.0.1 on a port the system picks.
class RunningServer {
public:
    // dbPath: a SQLite file or a postgresql:// address.
    explicit RunningServer(Settings settings, const std::string& dbPath, std::int64_t startUnix = 1798000000)
        : unixNow(startUnix) {
        settings.listen = "127.0.0.1";
        settings.port = 0;
        settings.db = dbPath;
        settings.syncFull = false;  // the tests do not survive power cuts either
        std::string error;
        store_ = CouponStore::open(dbPath, settings.syncFull, error);
        if (!store_) throw std::runtime_error(error);
        ServiceClock clock;
        clock.unixNow = [this] { return unixNow.load(); };
        auto base = std::chrono::steady_clock::now();
        clock.steadyNow = [this, base] { return base + std::chrono::milliseconds(steadyOffsetMs.load()); };
        service_ = std::make_unique<Service>(settings, *store_, clock, [this](const std::string& line) {
            std::lock_guard lock(logMutex_);
            logs_.push_back(line);
        });
        port_ = service_->bind(error);
        if (port_ <= 0) throw std::runtime_error(error);
        thread_ = std::thread([this] { service_->run(); });
    }
    ~RunningServer() { stop(); }

    void stop() {
        if (thread_.joinable()) {
            service_->stop();
            thread_.join();
        }
    }

    int port() const { return port_; }
    CouponStore& store() { return *store_; }
    Service& service() { return *service_; }

    std::string log(const std::string& containing) {
        for (const auto& line : logs())
            if (line.find(containing) != std::string::npos) return line;
        return {};
    }

    httplib::Client client() const {
        httplib::Client c("127.0.0.1", port_);
        c.set_connection_timeout(2);
        c.set_read_timeout(5);
        return c;
    }

    // GET path; the body, or "<no reply>" when the request failed.
    std::string get(const std::string& path, int* status = nullptr) const {
        auto c = client();
        auto res = c.Get(path);
        if (status) *status = res ? res->status : -1;
        return res ? res->body : "<no reply>";
    }

    std::vector<std::string> logs() {
        std::lock_guard lock(logMutex_);
        return logs_;
    }

    void advanceSteady(std::chrono::milliseconds d) { steadyOffsetMs += d.count(); }

    std::atomic<std::int64_t> unixNow;
    std::atomic<std::int64_t> steadyOffsetMs{0};

private:
    std::unique_ptr<CouponStore> store_;
    std::unique_ptr<Service> service_;
    std::thread thread_;
    int port_ = -1;
    std::mutex logMutex_;
    std::vector<std::string> logs_;
};

// Sends bytes as they are from a chosen loopback source address and returns all that comes back
// until the server closes the connection (or the wait runs out).
std::string rawExchange(int port, const std::string& request, const std::string& source = "127.0.0.1",
                        std::chrono::milliseconds wait = std::chrono::milliseconds(5000));

// Opens a connection from 127.0.0.1 (or source) and sends bytes on it; the caller closes the
// descriptor.
int openConnection(int port, const std::string& bytes);
int openConnectionFrom(int port, const std::string& source, const std::string& bytes);

// Status code of a raw HTTP reply, or -1.
int rawStatus(const std::string& reply);

// Body of a raw HTTP reply (after the blank line).
std::string rawBody(const std::string& reply);

inline std::string redeemPath(const std::string& code, const std::string& app = kApp) {
    return "/coupon.php?action=use_coupon&code=" + code + "&app=" + app;
}
inline std::string createPath(const std::string& app = kApp, const std::string& coins = "50") {
    return "/coupon.php?action=create&app=" + app + "&coins=" + coins;
}

}  // namespace sproutle::server::test
