#pragma once
// The game on the headless platform with the real built content, for suites that drive its
// screens: touches in design points, node look-ups, and records of host messages and analytics.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LevelLayer.h"
#include "scene/Scene.h"
#include "ui/ControlButton.h"

namespace engine {
class AnalyticsPlugin;
}

struct AnalyticsCall {
    std::string sdk, name;
    std::map<std::string, std::string> args;
};

// The "calling_method_name" of a host message.
std::string hostMessageName(const std::string& json);

// Host messages, umeng events (through a recording "AnalyticsUmeng" plugin) and TalkingData
// calls, recorded while a test runs.
class HostRecorder {
protected:
    HostRecorder();
    ~HostRecorder();

    struct RecordOptions {
        bool rawHostMessages = false;  // keep the JSON texts instead of the method names
        bool markGivenParams = false;  // add "(map)" = "given" to events logged with a parameter map
    };
    // Clears the records and installs the recorders.
    void startRecording(RecordOptions options);
    void startRecording() { startRecording(RecordOptions{}); }
    void stopRecording();

    std::vector<AnalyticsCall> eventsNamed(const std::string& name) const;

    std::vector<std::string> hostMessages;            // in order
    std::vector<AnalyticsCall> analytics;             // umeng events and TalkingData calls, in order
    std::map<std::string, std::string> onlineConfig;  // what the analytics plugin answers

private:
    std::unique_ptr<engine::AnalyticsPlugin> umeng_;
};

// Search paths, file look-up and texts the way the title sets them, over whatever content roots
// are in place.
void useTitleSearchPaths();
// The candy frames the title loads for every later screen.
void loadTitleFrames();

// Each node on show under `root`, drawn or not, in drawing order: its class and the screen
// rectangle it covers (to 0.01 point). Two screens that look alike give the same list.
std::vector<std::string> screenLooks(const engine::Node* root);
// "" when both lists are alike, else the first place where they part.
std::string firstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b);

// A touch down and up at `p`, with no frame after it.
void touchAt(engine::Vec2 p);

class HeadlessTest : public ::testing::Test, protected HostRecorder {
protected:
    void TearDown() override;

    struct PlatformOptions {
        std::string overrides;          // a content root of the test's own, winning over the built content
        std::optional<int64_t> epoch;   // the wall clock at start, when not the platform's own
        bool requireCatalogue = false;  // a fatal failure when the level catalogue did not load
    };
    // A fresh platform whose visible screen is 320 x height points, set up the way the title leaves it.
    void bootPlatform(int height, const PlatformOptions& options);

    // A running scene holding a new map; the check-in dialog it opens on entering is closed.
    LevelLayer* openMap();
    // A running scene holding `layer`.
    void run(engine::Node* layer);
    void frame();
    void advance(double seconds);

    void tap(engine::Vec2 p);
    void tapButton(engine::ControlButton* button);

public:
    // The centre of a node in screen points.
    static engine::Vec2 centreOf(const engine::Node* node);
    // The children whose class name is `name` (dialogs of other areas are found by name).
    static engine::Node* childNamed(const engine::Node* parent, const std::string& name);
    static std::vector<engine::Node*> childrenNamed(const engine::Node* parent, const std::string& name);
    // The first button among the children tagged `tag`.
    static engine::ControlButton* buttonIn(const engine::Node* container, int tag);
    // The texts of the toasts currently on `host`.
    static std::vector<std::string> toastsOn(const engine::Node* host);
};
