#pragma once
// The economy dialogs on the headless platform with the real built content, a real web service
// process on a free loopback port, and records of host messages, analytics and toasts.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "HeadlessFixture.h"
#include "io/HttpClient.h"

// The game's web service as its own process, with a database in a folder of its own.
class ServiceProcess {
public:
    ServiceProcess();
    ~ServiceProcess();
    // Starts it (on `port`, or a free one when 0); false with a message when it does not come up.
    bool start(int port = 0);
    void stop();
    bool running() const { return pid_ > 0; }
    int port() const { return port_; }
    std::string base() const;  // what the game's settings name: "http://127.0.0.1:<port>/"
    // The operator's command; true when it succeeded.
    bool addCoupon(const std::string& code, int coins, int uses);
    const std::string& error() const { return error_; }

private:
    std::string dir_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string error_;
};

// In place of the network: answers every request with one body and remembers the addresses.
class CannedTransport : public engine::HttpTransport {
public:
    CannedTransport(std::string body, std::vector<std::string>& urls, std::mutex& m)
        : body_(std::move(body)), urls_(urls), m_(m) {}
    bool get(const std::string& url, long, long, long& code, std::vector<char>& data, std::string&) override {
        std::lock_guard<std::mutex> lock(m_);
        urls_.push_back(url);
        code = 200;
        data.assign(body_.begin(), body_.end());
        return true;
    }

private:
    std::string body_;
    std::vector<std::string>& urls_;
    std::mutex& m_;
};

class EconomyTest : public HeadlessTest {
protected:
    void SetUp() override { startPlatform(480); }
    void TearDown() override;
    // A fresh platform whose visible screen is 320 x height points; files under `overrides` (a
    // content root of the test's own) win over the built content.
    void startPlatform(int height, const std::string& overrides = "");

    // Starts the service and points the game's settings at it.
    void startService();

    // Runs frames until no request is in flight (at most `seconds` of game time); false on timeout.
    bool waitForReplies(double seconds = 10);

    ServiceProcess service;
    // hostMessages holds the JSON texts, in order.
    std::vector<std::string> hostMessageNames() const;
};
