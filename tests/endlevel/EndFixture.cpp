#include "EndFixture.h"

#include <memory>

#include "Analytics.h"
#include "GameData.h"
#include "GameHelpers.h"
#include "HostBridge.h"
#include "event/EventDispatcher.h"
#include "io/FileUtils.h"
#include "platform/headless/Headless.h"
#include "scene/SpriteFrame.h"

using namespace engine;

const std::vector<std::string> kOneMatch = {"88888888", "88888888", "88888113", "88888881",
                                            "88888888", "11288888", "88188888", "88888888"};

namespace {
class RecordingUmeng : public AnalyticsPlugin {
public:
    RecordingUmeng(std::vector<Recorded>& out, std::map<std::string, std::string>& config) : out_(out), config_(config) {}
    std::string getPluginName() const override { return "AnalyticsUmeng"; }
    void setDebugMode(bool) override {}
    void startSession(const std::string&) override {}
    void stopSession() override {}
    void setCaptureExceptionEnabled(bool) override {}
    void setSessionContinueMillis(long) override {}
    void logEvent(const std::string& name, const std::map<std::string, std::string>* params) override {
        out_.push_back({"umeng", name, params ? *params : std::map<std::string, std::string>{}});
    }
    std::string getOnlineConfig(const std::string& name) override {
        auto it = config_.find(name);
        return it == config_.end() ? "" : it->second;
    }

private:
    std::vector<Recorded>& out_;
    std::map<std::string, std::string>& config_;
};

std::unique_ptr<RecordingUmeng> umeng;

std::string messageName(const std::string& json) {
    const std::string key = "\"calling_method_name\"";
    size_t k = json.find(key);
    if (k == std::string::npos) return "";
    size_t a = json.find('"', json.find(':', k + key.size()) + 1);
    size_t b = json.find('"', a + 1);
    return json.substr(a + 1, b - a - 1);
}
}  // namespace

void EndTest::SetUp() {
    BoardTest::SetUp();
    FileUtils& fu = FileUtils::getInstance();
    fu.setContentRoots({root, SPROUTLE_CONTENT_DIR});
    fu.setSearchPaths({"./", "share/Localized_en"});
    fu.loadFilenameLookupDictionaryFromFile("fileLookup.plist");
    resetLocalizedTexts();
    SpriteFrameCache::getInstance().addSpriteFramesWithFile("share/candy.plist");

    GameData* data = GameData::getInstance();
    data->setCoinsCount(0);
    data->setLifeCount(5);
    data->setAdRemoved(false);
    for (int b = 1; b <= 4; ++b) data->setIsBoostHave(b, false);
    GameScene::levelFinishCount = 0;
    umeng = std::make_unique<RecordingUmeng>(calls, onlineConfig);
    g_pAnalytics = umeng.get();
    setTalkingDataSink([this](const std::string& sdk, const std::string& call, const std::map<std::string, std::string>& args) {
        calls.push_back({sdk, call, args});
    });
    setHostTransport([this](const std::string& json) { hostMessages.push_back(messageName(json)); });
}

void EndTest::TearDown() {
    setHostTransport(nullptr);
    setTalkingDataSink(nullptr);
    g_pAnalytics = nullptr;
    umeng.reset();
    BoardTest::TearDown();
}

void EndTest::play(int level, const std::vector<std::string>& candy, const LevelText& info, bool withGuide) {
    MapText m;
    m.title = allCells();
    m.start = producersOnTop();
    m.candy = candy;
    ASSERT_TRUE(load(m, info, level));
    ASSERT_TRUE(scene->isSetupDone()) << scene->getSetupError();
    GameData::getInstance()->setInt("gl", withGuide ? 0 : 2000);
    finishIntro();
    settle();
}

void EndTest::run(double seconds) { advance(seconds); }

ControlButton* EndTest::propButton(int n) const {
    Node* panel = scene->layerBottom ? scene->layerBottom->getChildByTag(n) : nullptr;
    return panel ? dynamic_cast<ControlButton*>(panel->getChildByTag(n)) : nullptr;
}

void EndTest::tapPoint(Vec2 p) {
    auto& d = EventDispatcher::getInstance();
    d.dispatchTouch(TouchPhase::Began, 1, p);
    d.dispatchTouch(TouchPhase::Ended, 1, p);
}

void EndTest::tapButton(ControlButton* button) {
    ASSERT_NE(button, nullptr);
    const Size& s = button->getContentSize();
    tapPoint(button->convertToWorldSpace(Vec2(s.width / 2, s.height / 2)));
}

std::vector<Recorded> EndTest::named(const std::string& name) const {
    std::vector<Recorded> out;
    for (auto& c : calls)
        if (c.name == name) out.push_back(c);
    return out;
}
