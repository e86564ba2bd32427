/*
 * Gives the headless tests a running platform, simulated touches, lookups in the node tree and a
 * record of what the game sends out. bootPlatform() starts the platform and loads texts, catalogue
 * and sprite frames; run() or openMap() then puts a layer on screen, and tap() or advance() drives
 * it. HostRecorder replaces the host transport and both analytics outputs while recording,
 * gathering the calls in its two lists. The recorders are process-wide hooks that point back into
 * the fixture, so they have to be removed before it goes.
 */
#include "HeadlessFixture.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "Analytics.h"
#include "DialogStyle.h"
#include "GameApp.h"
#include "GameData.h"
#include "GameHelpers.h"
#include "HostBridge.h"
#include "MainScene.h"
#include "app/Director.h"
#include "app/View.h"
#include "event/EventDispatcher.h"
#include "io/FileUtils.h"
#include "platform/headless/Headless.h"
#include "scene/Label.h"
#include "scene/SpriteFrame.h"

using namespace engine;

namespace {
// Keeps references to the recorder's list and configuration, so it must not outlive them. A change
// to the configuration made during a test is seen by the next getOnlineConfig() call.
class RecordingUmeng : public AnalyticsPlugin {
public:
    RecordingUmeng(std::vector<AnalyticsCall>& out, std::map<std::string, std::string>& config, bool markGiven)
        : out_(out), config_(config), markGiven_(markGiven) {}
    std::string getPluginName() const override { return "AnalyticsUmeng"; }
    void setDebugMode(bool) override {}
    void startSession(const std::string&) override {}
    void stopSession() override {}
    void setCaptureExceptionEnabled(bool) override {}
    void setSessionContinueMillis(long) override {}
    void logEvent(const std::string& name, const std::map<std::string, std::string>* params) override {
        AnalyticsCall call{"umeng", name, params ? *params : std::map<std::string, std::string>{}};
        // A null map and an empty one would both be recorded as no arguments; the extra entry
        // tells them apart when a test asks for it.
        if (params && markGiven_) call.args["(map)"] = "given";
        out_.push_back(call);
    }
    std::string getOnlineConfig(const std::string& name) override {
        auto it = config_.find(name);
        return it == config_.end() ? "" : it->second;
    }

private:
    std::vector<AnalyticsCall>& out_;
    std::map<std::string, std::string>& config_;
    bool markGiven_;
};
}  // namespace

// Cuts the name out by searching for quotes instead of parsing: after the key it finds the colon,
// then the next quoted text, so {"calling_method_name":"removeAd"} gives removeAd. A message
// without the key gives an empty string. The value has to be a string without escaped quotes.
std::string hostMessageName(const std::string& json) {
    const std::string key = "\"calling_method_name\"";
    size_t k = json.find(key);
    if (k == std::string::npos) return "";
    size_t a = json.find('"', json.find(':', k + key.size()) + 1);
    size_t b = json.find('"', a + 1);
    return json.substr(a + 1, b - a - 1);
}

HostRecorder::HostRecorder() = default;
HostRecorder::~HostRecorder() = default;

// Empties the lists of an earlier recording but keeps onlineConfig, so a test may fill that
// beforehand. Host messages are stored by name unless the raw JSON is asked for.
void HostRecorder::startRecording(RecordOptions options) {
    hostMessages.clear();
    analytics.clear();
    if (options.rawHostMessages) setHostTransport([this](const std::string& json) { hostMessages.push_back(json); });
    else setHostTransport([this](const std::string& json) { hostMessages.push_back(hostMessageName(json)); });
    umeng_ = std::make_unique<RecordingUmeng>(analytics, onlineConfig, options.markGivenParams);
    g_pAnalytics = umeng_.get();
    setTalkingDataSink([this](const std::string& sdk, const std::string& call, const std::map<std::string, std::string>& args) {
        analytics.push_back({sdk, call, args});
    });
}

void HostRecorder::stopRecording() {
    setHostTransport(nullptr);
    setTalkingDataSink(nullptr);
    // The global pointer is cleared before the plugin it points to is destroyed.
    g_pAnalytics = nullptr;
    umeng_.reset();
}

std::vector<AnalyticsCall> HostRecorder::eventsNamed(const std::string& name) const {
    std::vector<AnalyticsCall> out;
    for (auto& c : analytics)
        if (c.name == name) out.push_back(c);
    return out;
}

// The paths are set first, as the lookup file is given by a bare name and has to be found through
// them.
void useTitleSearchPaths() {
    FileUtils& fu = FileUtils::getInstance();
    fu.setSearchPaths({"./", "share/Localized_en"});
    fu.loadFilenameLookupDictionaryFromFile("fileLookup.plist");
    resetLocalizedTexts();
}

void loadTitleFrames() { SpriteFrameCache::getInstance().addSpriteFramesWithFile("share/candy.plist"); }

// Describes the visible tree as one line per node, parents before children, with the class name
// and the world-space box to two decimals. Two screens can then be compared as lists of text.
std::vector<std::string> screenLooks(const Node* root) {
    std::vector<std::string> out;
    std::function<void(const Node*)> walk = [&](const Node* node) {
        // A hidden node takes its whole subtree with it, even children that are themselves marked
        // visible.
        if (!node->isVisible()) return;
        const Size s = node->getContentSize();
        const Rect r = node->getNodeToWorldTransform().applyRect(Rect(0, 0, s.width, s.height));
        char line[160];
        std::snprintf(line, sizeof line, "%s %.2f %.2f %.2f %.2f", node->getClassName(), r.getMinX(), r.getMinY(), r.size.width,
                      r.size.height);
        out.push_back(line);
        for (const Node* c : node->getChildren()) walk(c);
    };
    if (root) walk(root);
    return out;
}

// Runs to the end of the longer list, so a missing node counts as a difference: {"A"} against
// {"A", "B"} gives "node 1: (nothing) | B". An empty result means the lists are equal.
std::string firstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const std::string x = i < a.size() ? a[i] : "(nothing)", y = i < b.size() ? b[i] : "(nothing)";
        if (x != y) return "node " + std::to_string(i) + ": " + x + " | " + y;
    }
    return "";
}

// Press and release go out at the same point under one touch id, with no frame between them; tap()
// adds the frame that lets the result appear.
void touchAt(Vec2 p) {
    auto& d = EventDispatcher::getInstance();
    d.dispatchTouch(TouchPhase::Began, 1, p);
    d.dispatchTouch(TouchPhase::Ended, 1, p);
}

// Returns void because of the ASSERT inside. The platform has to start first, and the search paths
// must be set before the catalogue and the frames are loaded.
void HeadlessTest::bootPlatform(int height, const PlatformOptions& options) {
    HeadlessOptions o;
    // The override folder goes in ahead of the shipped content, so it has to be added first.
    if (!options.overrides.empty()) o.contentRoots.push_back(options.overrides);
    o.contentRoots.push_back(SPROUTLE_CONTENT_DIR);
    o.frameHeightPixels = static_cast<float>(height) * 2;
    if (options.epoch) o.epoch = *options.epoch;
    HeadlessPlatform::getInstance().start(o);
    View::getInstance().setVisibleHeightRange(GameApp::kMinVisibleHeight, GameApp::kMaxVisibleHeight);
    useTitleSearchPaths();
    MainScene::initLevels();
    if (options.requireCatalogue) {
        ASSERT_TRUE(GameData::getInstance()->catalogueError.empty()) << GameData::getInstance()->catalogueError;
    }
    loadTitleFrames();
}

void HeadlessTest::TearDown() {
    // The recording stops after the shutdown, so the hooks still have a live target for calls made
    // while the platform closes.
    HeadlessPlatform::getInstance().shutdown();
    stopRecording();
}

LevelLayer* HeadlessTest::openMap() {
    LevelLayer* map = LevelLayer::getLayer();
    EXPECT_NE(map, nullptr);
    if (!map) return nullptr;
    run(map);
    // The check-in layer can appear on top of the map once it is running; it is taken off so that
    // taps reach the map itself.
    if (Node* checkin = childNamed(map, "CheckinLayer")) checkin->removeFromParent();
    return map;
}

// A null layer is allowed and gives an empty scene. The frame at the end lets the scene take over
// before the test looks at it.
void HeadlessTest::run(Node* layer) {
    Scene* scene = Scene::create();
    if (layer) scene->addChild(layer);
    Director::getInstance().runWithScene(scene);
    frame();
}

void HeadlessTest::frame() { HeadlessPlatform::getInstance().frame(); }
void HeadlessTest::advance(double seconds) { HeadlessPlatform::getInstance().advance(seconds); }

void HeadlessTest::tap(Vec2 p) {
    touchAt(p);
    frame();
}

// Goes through the touch dispatcher at the button's centre instead of calling its handler, so
// position and touch handling are tested too.
void HeadlessTest::tapButton(ControlButton* button) {
    ASSERT_NE(button, nullptr);
    tap(centreOf(button));
}

Vec2 HeadlessTest::centreOf(const Node* node) {
    const Size& s = node->getContentSize();
    return node->convertToWorldSpace(Vec2(s.width / 2, s.height / 2));
}

Node* HeadlessTest::childNamed(const Node* parent, const std::string& name) {
    auto all = childrenNamed(parent, name);
    return all.empty() ? nullptr : all.front();
}

// Looks at direct children only and compares the class name exactly. A null parent gives an empty
// list, which lets childNamed() return null without a check of its own.
std::vector<Node*> HeadlessTest::childrenNamed(const Node* parent, const std::string& name) {
    std::vector<Node*> out;
    if (!parent) return out;
    for (Node* c : parent->getChildren())
        if (name == c->getClassName()) out.push_back(c);
    return out;
}

ControlButton* HeadlessTest::buttonIn(const Node* container, int tag) {
    if (!container) return nullptr;
    for (Node* c : container->getChildren())
        if (c->getTag() == tag)
            if (auto* b = dynamic_cast<ControlButton*>(c)) return b;
    return nullptr;
}

// Recognises a toast by its shape: a plain Node at kToastZOrder directly under the host, whose
// Label children hold the text. The exact class name keeps out other layers that share the
// z-order.
std::vector<std::string> HeadlessTest::toastsOn(const Node* host) {
    std::vector<std::string> out;
    if (!host) return out;
    for (Node* c : host->getChildren()) {
        if (c->getLocalZOrder() != kToastZOrder || std::string(c->getClassName()) != "Node") continue;
        for (Node* part : c->getChildren())
            if (auto* label = dynamic_cast<Label*>(part)) out.push_back(label->getString());
    }
    return out;
}
