// sproutle.js + sproutle.wasm: the game in a web page (host/web/site/index.html loads it).
// The page unpacks the content into /content and mounts the player's IndexedDB folder at /data
// before this runs. With "?driver" in the address the page is a test bench instead:
// window.sproutle.command(line) answers exactly as sproutle-driver does, on a game drawn on the
// page and touched for real.
#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Driver.h"
#include "InProcessHost.h"
#include "JsonLinesAnalytics.h"
#include "NativeEntry.h"
#include "Settings.h"
#include "app/Application.h"
#include "app/Director.h"
#include "base/Log.h"
#include "io/FileUtils.h"
#include "io/Store.h"
#include "platform/headless/Headless.h"
#include "platform/web/WebPlatform.h"

namespace {

constexpr const char* kTag = "webhost";
constexpr const char* kContent = "/content";
constexpr const char* kData = "/data";

std::unique_ptr<Driver> driver;

// A query parameter of the page's address, "" when absent; `present` tells "?driver" from nothing.
std::string queryValue(const char* name, bool* present = nullptr) {
    char* v = reinterpret_cast<char*>(EM_ASM_INT(
        {
            var p = new URLSearchParams(location.search);
            var n = UTF8ToString($0);
            if (!p.has(n)) return 0;
            var s = p.get(n);
            var len = lengthBytesUTF8(s) + 1;
            var out = _malloc(len);
            stringToUTF8(s, out, len);
            return out;
        },
        name));
    if (present) *present = v != nullptr;
    std::string out = v ? v : "";
    std::free(v);
    return out;
}

std::string browserLanguage() {
    char* v = reinterpret_cast<char*>(EM_ASM_INT({
        var s = (navigator.language || 'en').toLowerCase();
        var len = lengthBytesUTF8(s) + 1;
        var out = _malloc(len);
        stringToUTF8(s, out, len);
        return out;
    }));
    std::string out = v ? v : "en";
    std::free(v);
    return out.rfind("zh", 0) == 0 ? "zh" : "en";
}

// The game tells the player (the store's write-failure listener); the page logs the reason.
void reportStorageFailure(const std::string& reason) {
    EM_ASM(
        {
            if (Module['onStorageFailure']) Module['onStorageFailure'](UTF8ToString($0));
        },
        reason.c_str());
}

void loadSettings() {
    const std::string file = engine::joinPath(kContent, "settings.plist");
    if (std::filesystem::exists(file)) Settings::get().loadFromFile(file);
    // No banner advert in the browser either: the game takes the strip a phone keeps for it.
    Settings::get().hostShowsBanner = false;
}

bool startDriver(const std::string& lang) {
    DriverOptions o;
    o.contentRoots = {kContent};
    o.dataDir = kData;
    o.lang = lang;
    o.hosted = true;
    const std::string seed = queryValue("seed"), clock = queryValue("clock");
    if (!seed.empty()) o.seed = std::strtoull(seed.c_str(), nullptr, 10);
    if (!clock.empty()) o.clock = std::strtoll(clock.c_str(), nullptr, 10);
    driver = std::make_unique<Driver>(o);
    if (driver->startFailed()) {
        ENGINE_LOGE(kTag, "driver: %s", driver->startError().c_str());
        return false;
    }
    engine::WebOptions w;
    w.audio = false;                 // sounds are recorded for the dump, as the driver does
    w.preserveDrawingBuffer = true;  // tests read the canvas between frames
    std::string error;
    auto& platform = engine::WebPlatform::getInstance();
    if (!platform.start(w, error)) {
        ENGINE_LOGE(kTag, "%s", error.c_str());
        return false;
    }
    platform.keepDataIn(kData, reportStorageFailure);
    // Whole 1/60 s frames on the driver's virtual clock, at the pace of real time.
    static double owed = 0;
    platform.run([](double dt) {
        owed += dt;
        for (int i = 0; i < 4 && owed >= engine::HeadlessPlatform::kFrame; ++i) {
            engine::HeadlessPlatform::getInstance().frame();
            owed -= engine::HeadlessPlatform::kFrame;
        }
        if (owed > engine::HeadlessPlatform::kFrame) owed = 0;  // a stall is not made up
    });
    // JavaScript below: clang-format would break its operators.
    // clang-format off
    EM_ASM({
        window.sproutle = {
            command: function(line) { return Module.ccall('sproutle_web_command', 'string', ['string'], [line]); }
        };
        if (Module['onReady']) Module['onReady']();
    });
    return true;
}
// clang-format on

bool startGame(const std::string& lang) {
    engine::WebOptions w;
    std::string error;
    auto& platform = engine::WebPlatform::getInstance();
    if (!platform.start(w, error)) {
        ENGINE_LOGE(kTag, "%s", error.c_str());
        return false;
    }
    auto& files = engine::FileUtils::getInstance();
    files.setContentRoots({kContent});
    files.setWritablePath(kData);
    if (!engine::Store::open(kData))
        ENGINE_LOGW(kTag, "the player store cannot be kept in this browser: progress lasts only for this visit");
    platform.keepDataIn(kData, reportStorageFailure);
    loadSettings();
    // The analytics log goes to the browser's console, one JSON line per call.
    if (!hostcommon::installJsonLinesAnalytics("/dev/stdout", error))
        ENGINE_LOGW(kTag, "%s: analytics are not logged", error.c_str());

    SproutleHostEnv env{nullptr};
    sproutle_native_init(&env);
    engine::Application* app = engine::Application::getInstance();
    if (!app) {
        ENGINE_LOGE(kTag, "the game made no application object");
        return false;
    }
    app->setCurrentLanguage(lang == "zh" ? engine::LanguageType::CHINESE : engine::LanguageType::ENGLISH, lang);
    hostcommon::installInProcessHost();
    if (!app->applicationDidFinishLaunching()) {
        ENGINE_LOGE(kTag, "the game did not start");
        return false;
    }
    platform.run();
    EM_ASM({
        if (Module['onReady']) Module['onReady']();
    });
    return true;
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE const char* sproutle_web_command(const char* line) {
    static std::string answer;
    // The frames a command runs (settle, wait) are not drawn: the page draws its own next
    // frame, and a software GL would otherwise fall seconds behind.
    auto& director = engine::Director::getInstance();
    director.setDrawEnabled(false);
    answer = driver ? driver->handle(line ? line : "") : "{\"ok\":false,\"error\":\"the page was not opened with ?driver\"}";
    director.setDrawEnabled(true);
    engine::WebPlatform::getInstance().syncDataIfChanged();
    return answer.c_str();
}

// For the browser test's figures: the last frame's run time and renderer counters.
extern "C" EMSCRIPTEN_KEEPALIVE const char* sproutle_web_stats() {
    static char text[240];
    const engine::FrameCounters& c = engine::Director::getInstance().getRenderer().lastFrame();
    std::snprintf(text, sizeof text, "{\"frames\":%lu,\"frameMs\":%.3f,\"drawCalls\":%u,\"quads\":%u,\"textureSwitches\":%u}",
                  engine::WebPlatform::getInstance().framesRun(), engine::WebPlatform::getInstance().lastFrameMilliseconds(),
                  c.drawCalls, c.quads, c.textureSwitches);
    return text;
}

int main() {
    bool driverMode = false;
    queryValue("driver", &driverMode);
    std::string lang = queryValue("lang");
    if (lang != "en" && lang != "zh") lang = browserLanguage();
    const bool started = driverMode ? startDriver(lang) : startGame(lang);
    if (!started)
        EM_ASM({
            if (Module['onStartFailed']) Module['onStartFailed']();
        });
    return 0;
}
