#include "ScreenFixture.h"

#include <cstring>

#include "Analytics.h"
#include "GameData.h"
#include "GameHelpers.h"
#include "HostBridge.h"
#include "MainScene.h"
#include "app/Director.h"
#include "event/EventDispatcher.h"
#include "io/FileUtils.h"
#include "platform/headless/Headless.h"
#include "scene/SpriteFrame.h"

using namespace engine;

namespace {
class RecordingUmeng : public AnalyticsPlugin {
public:
    explicit RecordingUmeng(std::vector<AnalyticsCall>& out) : out_(out) {}
    std::string getPluginName() const override { return "AnalyticsUmeng"; }
    void setDebugMode(bool) override {}
    void startSession(const std::string&) override {}
    void stopSession() override {}
    void setCaptureExceptionEnabled(bool) override {}
    void setSessionContinueMillis(long) override {}
    void logEvent(const std::string& name, const std::map<std::string, std::string>* params) override {
        out_.push_back({"umeng", name, params ? *params : std::map<std::string, std::string>{}});
    }
    std::string getOnlineConfig(const std::string&) override { return ""; }

private:
    std::vector<AnalyticsCall>& out_;
};

std::unique_ptr<RecordingUmeng> umeng;

// The "calling_method_name" of a host message.
std::string messageName(const std::string& json) {
    const std::string key = "\"calling_method_name\"";
    size_t k = json.find(key);
    if (k == std::string::npos) return "";
    size_t a = json.find('"', json.find(':', k + key.size()) + 1);
    size_t b = json.find('"', a + 1);
    return json.substr(a + 1, b - a - 1);
}
}  // namespace

void ScreenTest::start(int height, const std::string& overrides) {
    HeadlessOptions o;
    if (!overrides.empty()) o.contentRoots.push_back(overrides);
    o.contentRoots.push_back(SPROUTLE_CONTENT_DIR);
    o.frameHeightPixels = static_cast<float>(height) * 2;
    HeadlessPlatform::getInstance().start(o);
    FileUtils& fu = FileUtils::getInstance();
    fu.setSearchPaths({"./", "share/Localized_en"});
    fu.loadFilenameLookupDictionaryFromFile("fileLookup.plist");
    resetLocalizedTexts();
    MainScene::initLevels();
    ASSERT_TRUE(GameData::getInstance()->catalogueError.empty()) << GameData::getInstance()->catalogueError;
    // What the title leaves behind for every later screen.
    SpriteFrameCache::getInstance().addSpriteFramesWithFile("share/candy.plist");
    screen = Director::getInstance().getVisibleSize();

    hostMessages.clear();
    analytics.clear();
    setHostTransport([this](const std::string& json) { hostMessages.push_back(messageName(json)); });
    umeng = std::make_unique<RecordingUmeng>(analytics);
    g_pAnalytics = umeng.get();
    setTalkingDataSink([this](const std::string& sdk, const std::string& call, const std::map<std::string, std::string>& args) {
        analytics.push_back({sdk, call, args});
    });
}

void ScreenTest::TearDown() {
    HeadlessPlatform::getInstance().shutdown();
    setHostTransport(nullptr);
    setTalkingDataSink(nullptr);
    g_pAnalytics = nullptr;
    umeng.reset();
}

LevelLayer* ScreenTest::openMap() {
    LevelLayer* map = LevelLayer::getLayer();
    EXPECT_NE(map, nullptr);
    if (!map) return nullptr;
    run(map);
    if (Node* checkin = childNamed(map, "CheckinLayer")) checkin->removeFromParent();
    return map;
}

void ScreenTest::run(Node* layer) {
    Scene* scene = Scene::create();
    if (layer) scene->addChild(layer);
    Director::getInstance().runWithScene(scene);
    frame();
}

void ScreenTest::frame() { HeadlessPlatform::getInstance().frame(); }
void ScreenTest::advance(double seconds) { HeadlessPlatform::getInstance().advance(seconds); }

void ScreenTest::tap(Vec2 p) {
    auto& d = EventDispatcher::getInstance();
    d.dispatchTouch(TouchPhase::Began, 1, p);
    d.dispatchTouch(TouchPhase::Ended, 1, p);
    frame();
}

void ScreenTest::drag(Vec2 from, Vec2 delta) {
    auto& d = EventDispatcher::getInstance();
    d.dispatchTouch(TouchPhase::Began, 1, from);
    for (int i = 1; i <= 4; ++i) d.dispatchTouch(TouchPhase::Moved, 1, from + delta * (static_cast<float>(i) / 4));
    d.dispatchTouch(TouchPhase::Ended, 1, from + delta);
    frame();
}

void ScreenTest::tapButton(ControlButton* button) {
    ASSERT_NE(button, nullptr);
    tap(centreOf(button));
}

Vec2 ScreenTest::centreOf(const Node* node) {
    const Size& s = node->getContentSize();
    return node->convertToWorldSpace(Vec2(s.width / 2, s.height / 2));
}

Node* ScreenTest::childNamed(const Node* parent, const std::string& name) {
    if (!parent) return nullptr;
    for (Node* c : parent->getChildren())
        if (name == c->getClassName()) return c;
    return nullptr;
}

ControlButton* ScreenTest::buttonIn(const Node* container, int tag) {
    return container ? dynamic_cast<ControlButton*>(container->getChildByTag(tag)) : nullptr;
}

std::vector<AnalyticsCall> ScreenTest::eventsNamed(const std::string& name) const {
    std::vector<AnalyticsCall> out;
    for (auto& c : analytics)
        if (c.name == name) out.push_back(c);
    return out;
}

std::vector<std::string> ScreenTest::takeEffects() {
    std::vector<std::string> out;
    for (auto& e : HeadlessPlatform::getInstance().audio().takeEffects()) out.push_back(e.file);
    return out;
}

void expectCoinRoad(const Node* map, const std::string& firstDialog, int z) {
    ASSERT_NE(map, nullptr);
    const Node* first = ScreenTest::childNamed(map, firstDialog);
    if (first) {
        EXPECT_EQ(first->getLocalZOrder(), z) << firstDialog;
        return;
    }
    const Node* checkin = ScreenTest::childNamed(map, "CheckinLayer");
    ASSERT_NE(checkin, nullptr) << "neither " << firstDialog << " nor the check-in dialog it leads to opened";
    EXPECT_EQ(checkin->getLocalZOrder(), 200);
}
