#include "EconomyFixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Analytics.h"
#include "GameData.h"
#include "GameHelpers.h"
#include "HostBridge.h"
#include "MainScene.h"
#include "Settings.h"
#include "app/Director.h"
#include "event/EventDispatcher.h"
#include "io/FileUtils.h"
#include "io/HttpClient.h"
#include "platform/headless/Headless.h"
#include "scene/Label.h"
#include "scene/SpriteFrame.h"

extern char** environ;

using namespace engine;

namespace {
#ifdef SPROUTLE_SERVER_BIN
const char* kServerBin = SPROUTLE_SERVER_BIN;
#else
const char* kServerBin = nullptr;
#endif

// Runs `args` (args[0] is the program) with standard error into `logFile`; the child's pid or -1.
pid_t spawn(const std::vector<std::string>& args, const std::string& logFile) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class RecordingUmeng : public AnalyticsPlugin {
public:
    RecordingUmeng(std::vector<AnalyticsCall>& out, std::map<std::string, std::string>& config) : out_(out), config_(config) {}
    std::string getPluginName() const override { return "AnalyticsUmeng"; }
    void setDebugMode(bool) override {}
    void startSession(const std::string&) override {}
    void stopSession() override {}
    void setCaptureExceptionEnabled(bool) override {}
    void setSessionContinueMillis(long) override {}
    void logEvent(const std::string& name, const std::map<std::string, std::string>* params) override {
        AnalyticsCall call{"umeng", name, params ? *params : std::map<std::string, std::string>{}};
        if (params) call.args["(map)"] = "given";
        out_.push_back(call);
    }
    std::string getOnlineConfig(const std::string& name) override {
        auto it = config_.find(name);
        return it == config_.end() ? "" : it->second;
    }

private:
    std::vector<AnalyticsCall>& out_;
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

ServiceProcess::ServiceProcess() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "sproutle-economy-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) dir_ = buf.data();
}

ServiceProcess::~ServiceProcess() {
    stop();
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

bool ServiceProcess::start(int port) {
    if (!kServerBin) {
        error_ = "the web service was not built";
        return false;
    }
    if (running()) return true;
    const std::string portFile = dir_ + "/port";
    std::filesystem::remove(portFile);
    pid_ = spawn({kServerBin, "--db", dir_ + "/service.db", "--port", std::to_string(port), "--port-file", portFile,
                  "--sync-full", "off", "--access-log", "off", "--threads", "2", "--redeem-burst", "1000",
                  "--redeem-per-minute", "1000", "--create-burst", "1000", "--create-per-minute", "1000"},
                 dir_ + "/service.log");
    if (pid_ <= 0) {
        error_ = "could not start " + std::string(kServerBin);
        return false;
    }
    for (int i = 0; i < 500; ++i) {
        std::string text = readFile(portFile);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        if (!text.empty() && std::atoi(text.c_str()) > 0) {
            port_ = std::atoi(text.c_str());
            return true;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = "the web service ended at start: " + readFile(dir_ + "/service.log");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error_ = "the web service did not report its port";
    stop();
    return false;
}

void ServiceProcess::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 250; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::string ServiceProcess::base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

bool ServiceProcess::addCoupon(const std::string& code, int coins, int uses) {
    if (!kServerBin) return false;
    pid_t pid = spawn({kServerBin, "add-coupon", code, std::to_string(coins), std::to_string(uses), "--db", dir_ + "/service.db"},
                      dir_ + "/cli.log");
    if (pid <= 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void EconomyTest::startPlatform(int height, const std::string& overrides) {
    HeadlessOptions o;
    o.frameHeightPixels = static_cast<float>(height) * 2;
    if (!overrides.empty()) o.contentRoots.push_back(overrides);
    o.contentRoots.push_back(SPROUTLE_CONTENT_DIR);
    o.epoch = 1800000000;
    HeadlessPlatform::getInstance().start(o);
    FileUtils& fu = FileUtils::getInstance();
    fu.setSearchPaths({"./", "share/Localized_en"});
    fu.loadFilenameLookupDictionaryFromFile("fileLookup.plist");
    resetLocalizedTexts();
    MainScene::initLevels();
    SpriteFrameCache::getInstance().addSpriteFramesWithFile("share/candy.plist");
    // Nothing answers here until a test starts the service.
    Settings::get().webServiceBase = "http://127.0.0.1:9/";

    setHostTransport([this](const std::string& json) { hostMessages.push_back(json); });
    umeng = std::make_unique<RecordingUmeng>(analytics, onlineConfig);
    g_pAnalytics = umeng.get();
    setTalkingDataSink([this](const std::string& sdk, const std::string& call, const std::map<std::string, std::string>& args) {
        analytics.push_back({sdk, call, args});
    });
}

void EconomyTest::TearDown() {
    HttpClient::getInstance().shutdown();
    HttpClient::getInstance().setTransport(createCurlTransport());
    HeadlessPlatform::getInstance().shutdown();
    setHostTransport(nullptr);
    setTalkingDataSink(nullptr);
    g_pAnalytics = nullptr;
    umeng.reset();
    service.stop();
}

void EconomyTest::startService() {
    ASSERT_TRUE(service.start()) << service.error();
    Settings::get().webServiceBase = service.base();
}

LevelLayer* EconomyTest::openMap() {
    LevelLayer* map = LevelLayer::getLayer();
    EXPECT_NE(map, nullptr);
    if (!map) return nullptr;
    run(map);
    if (Node* checkin = childNamed(map, "CheckinLayer")) checkin->removeFromParent();
    return map;
}

void EconomyTest::run(Node* layer) {
    Scene* scene = Scene::create();
    if (layer) scene->addChild(layer);
    Director::getInstance().runWithScene(scene);
    frame();
}

void EconomyTest::frame() { HeadlessPlatform::getInstance().frame(); }
void EconomyTest::advance(double seconds) { HeadlessPlatform::getInstance().advance(seconds); }

bool EconomyTest::waitForReplies(double seconds) {
    // Replies come from another process: give it real time as well as frames.
    const int frames = static_cast<int>(seconds * 60);
    for (int i = 0; i < frames; ++i) {
        if (HttpClient::getInstance().pendingRequests() == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        frame();
    }
    return HttpClient::getInstance().pendingRequests() == 0;
}

void EconomyTest::tap(Vec2 p) {
    auto& d = EventDispatcher::getInstance();
    d.dispatchTouch(TouchPhase::Began, 1, p);
    d.dispatchTouch(TouchPhase::Ended, 1, p);
    frame();
}

void EconomyTest::tapButton(ControlButton* button) {
    ASSERT_NE(button, nullptr);
    tap(centreOf(button));
}

Vec2 EconomyTest::centreOf(const Node* node) {
    const Size& s = node->getContentSize();
    return node->convertToWorldSpace(Vec2(s.width / 2, s.height / 2));
}

Node* EconomyTest::childNamed(const Node* parent, const std::string& name) {
    auto all = childrenNamed(parent, name);
    return all.empty() ? nullptr : all.front();
}

std::vector<Node*> EconomyTest::childrenNamed(const Node* parent, const std::string& name) {
    std::vector<Node*> out;
    if (!parent) return out;
    for (Node* c : parent->getChildren())
        if (name == c->getClassName()) out.push_back(c);
    return out;
}

ControlButton* EconomyTest::buttonIn(const Node* container, int tag) {
    if (!container) return nullptr;
    for (Node* c : container->getChildren())
        if (c->getTag() == tag)
            if (auto* b = dynamic_cast<ControlButton*>(c)) return b;
    return nullptr;
}

std::vector<std::string> EconomyTest::toastsOn(const Node* host) {
    std::vector<std::string> out;
    if (!host) return out;
    for (Node* c : host->getChildren()) {
        if (c->getLocalZOrder() != 1000 || std::string(c->getClassName()) != "Node") continue;
        for (Node* part : c->getChildren())
            if (auto* label = dynamic_cast<Label*>(part)) out.push_back(label->getString());
    }
    return out;
}

std::vector<AnalyticsCall> EconomyTest::eventsNamed(const std::string& name) const {
    std::vector<AnalyticsCall> out;
    for (auto& c : analytics)
        if (c.name == name) out.push_back(c);
    return out;
}

std::vector<std::string> EconomyTest::hostMessageNames() const {
    std::vector<std::string> out;
    for (const std::string& m : hostMessages) out.push_back(messageName(m));
    return out;
}
