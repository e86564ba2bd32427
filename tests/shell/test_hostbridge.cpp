/*
 * Checks both directions of the host bridge with a recording transport in place of the real host.
 * Outgoing calls are compared as exact JSON text; incoming JSON is queued by deliverHostMessage()
 * and reaches a handler registered for its name only when the director runs a frame. Handlers are
 * registered under a group name and removed by it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostBridge.h"
#include "app/Director.h"
#include "base/Log.h"

namespace {

struct Recorder {
    std::vector<std::string> sent;
    // The transport captures this object, so the destructor has to clear it before the vector goes
    // away.
    Recorder() {
        setHostTransport([this](const std::string& json) { sent.push_back(json); });
    }
    ~Recorder() { setHostTransport(nullptr); }
};

void runFrame() { engine::Director::getInstance().mainLoop(1.0f / 60); }

TEST(HostBridge, MessagesAreJsonObjectsWithTheTwoKeys) {
    Recorder r;
    sendHostMessage("removeAd");
    sendHostMessage("startAlarm", HostParams{{"delaySeconds", "4500"}});
    ASSERT_EQ(r.sent.size(), 2u);
    EXPECT_EQ(r.sent[0], R"({"calling_method_name":"removeAd"})");
    EXPECT_EQ(r.sent[1], R"({"calling_method_name":"startAlarm","calling_method_params":{"delaySeconds":"4500"}})");
}

TEST(HostBridge, AnswersReachTheirHandlerOnTheGameThread) {
    std::vector<std::string> got;
    addHostCallback("TestGroup", "onAdVideoRewarded",
                    [&](const HostParams& p) { got.push_back(p.count("coins") ? p.at("coins") : "-"); });
    deliverHostMessage(R"({"calling_method_name":"onAdVideoRewarded","calling_method_params":{"coins":"30"}})");
    EXPECT_TRUE(got.empty()) << "delivered before the next frame";
    runFrame();
    EXPECT_EQ(got, std::vector<std::string>{"30"});
    removeHostCallbacks("TestGroup");
    // With the group removed, the same message name must leave got at one entry.
    deliverHostMessage(R"({"calling_method_name":"onAdVideoRewarded"})");
    runFrame();
    EXPECT_EQ(got.size(), 1u);
}

TEST(HostBridge, BadAnswersAreLoggedNotFatal) {
    std::vector<std::string> lines;
    auto old = engine::setLogSink([&](engine::LogLevel, const std::string&, const std::string& text) { lines.push_back(text); });
    int calls = 0;
    addHostCallback("G", "onRated", [&](const HostParams&) { ++calls; });
    // Each of the five inputs fails for its own reason: no JSON, not an object, no name, a name
    // that is no string, and a name without a handler. Each must log exactly one line.
    for (const char* bad : {"not json", "[1,2]", R"({"calling_method_params":{}})", R"({"calling_method_name":7})",
                            R"({"calling_method_name":"nobodyListens"})"})
        deliverHostMessage(bad);
    runFrame();
    engine::setLogSink(old);
    removeHostCallbacks("G");
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(lines.size(), 5u);
}

}  // namespace
