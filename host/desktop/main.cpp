// build/bin/sproutle: the game on the desktop.
#include <SDL2/SDL_messagebox.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "DesktopOptions.h"
#include "GameData.h"
#include "GameScene.h"
#include "InProcessHost.h"
#include "JsonLinesAnalytics.h"
#include "NativeEntry.h"
#include "Settings.h"
#include "app/Application.h"
#include "app/Audio.h"
#include "app/Director.h"
#include "base/Log.h"
#include "io/FileUtils.h"
#include "io/Store.h"
#include "platform/sdl/SdlPlatform.h"

namespace {

constexpr const char* kTag = "desktop";

std::string programPath(const char* argv0) {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(argv0) : p.string();
}

// Fixed 1/60 s steps: a screenshot after N seconds shows the same moment however fast this machine
// is. Offscreen they run as fast as they can; in a window they keep to the real clock, so a person
// (or a script) can play meanwhile.
void runFor(double seconds, bool realTime, const DesktopOptions& opt) {
    auto& platform = engine::SdlPlatform::getInstance();
    const double step = 1.0 / 60;
    // At least one frame: a scene replaced at start-up takes over in the first one.
    const int frames = std::max(1, static_cast<int>(seconds / step + 0.5));
    const int resizeFrame = opt.resizeAt >= 0 ? static_cast<int>(opt.resizeAt / step + 0.5) : -1;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        if (i == resizeFrame) {
            std::string error;
            if (!platform.resizeWindow(opt.resizeWidth, opt.resizeHeight, error))
                std::fprintf(stderr, "sproutle: --resize: %s\n", error.c_str());
        }
        if (!platform.pumpEvents() || engine::Director::getInstance().isEnded()) return;
        platform.frame(step);
        if (realTime) std::this_thread::sleep_until(start + std::chrono::duration<double>(step * (i + 1)));
    }
}

}  // namespace

int main(int argc, char** argv) {
    DesktopOptions opt;
    std::string error;
    if (!parseDesktopOptions(argc, argv, opt, error)) {
        std::fprintf(stderr, "sproutle: %s\n%s", error.c_str(), desktopUsage());
        return 2;
    }
    if (opt.help) {
        std::fputs(desktopUsage(), stdout);
        return 0;
    }

    const std::string content = opt.contentDir.empty() ? defaultContentDir(programPath(argv[0])) : opt.contentDir;
    if (!std::filesystem::is_directory(content)) {
        std::fprintf(stderr, "sproutle: no content folder at %s (use --content DIR)\n", content.c_str());
        return 1;
    }
    const std::string data =
        opt.dataDir.empty() ? defaultDataDir(std::getenv("XDG_DATA_HOME"), std::getenv("HOME")) : opt.dataDir;
    std::error_code ec;
    std::filesystem::create_directories(data, ec);
    if (!std::filesystem::is_directory(data)) {
        std::fprintf(stderr, "sproutle: cannot make the data folder %s\n", data.c_str());
        return 1;
    }

    engine::SdlOptions sdl;
    sdl.offscreen = opt.offscreen;
    sdl.showFps = opt.fps;
    sdl.widthPixels = opt.width;
    sdl.heightPixels = opt.height;
    // Offscreen runs are for pictures: no sound device is tried.
    sdl.audio = !opt.offscreen;
    auto& platform = engine::SdlPlatform::getInstance();
    if (!platform.start(sdl, error)) {
        std::fprintf(stderr, "sproutle: %s\n", error.c_str());
        return 1;
    }

    auto& files = engine::FileUtils::getInstance();
    files.setContentRoots({content});
    files.setWritablePath(data);
    if (!engine::Store::open(data)) {
        const auto& opened = engine::Store::lastOpen();
        if (opened.state == engine::Store::OpenState::InUse) {
            // Two games on one folder would each overwrite the other's progress: this one ends.
            const std::string text = opened.message + ".\nClose it first, or start this one with --data DIR.";
            std::fprintf(stderr, "sproutle: %s\n", text.c_str());
            if (!opt.offscreen) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Sproutle", text.c_str(), nullptr);
            platform.shutdown();
            return 1;
        }
        ENGINE_LOGW(kTag, "the player store in %s cannot be kept: progress lasts only for this run", data.c_str());
    }

    const std::string settingsFile = engine::joinPath(content, "settings.plist");
    if (std::filesystem::exists(settingsFile)) Settings::get().loadFromFile(settingsFile);
    // No banner advert on the desktop: the game takes the strip a phone keeps for it.
    Settings::get().hostShowsBanner = false;
    // The log stays inside the data folder whatever the settings say.
    std::string analyticsLog = Settings::get().analyticsLogPath;
    if (analyticsLog.empty() || engine::isAbsolutePath(analyticsLog) || !engine::FileUtils::isSafeRelativeName(analyticsLog)) {
        ENGINE_LOGW(kTag, "settings.plist: analytics_log '%s' is not a file name inside the data folder; using analytics.log",
                    analyticsLog.c_str());
        analyticsLog = "analytics.log";
    }
    if (!hostcommon::installJsonLinesAnalytics(engine::joinPath(data, analyticsLog), error))
        ENGINE_LOGW(kTag, "%s: analytics are not logged", error.c_str());

    SproutleHostEnv env{nullptr};
    sproutle_native_init(&env);
    engine::Application* app = engine::Application::getInstance();
    if (!app) {
        std::fprintf(stderr, "sproutle: the game made no application object\n");
        platform.shutdown();
        return 1;
    }
    const std::string lang =
        opt.lang.empty() ? languageFromLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG")) : opt.lang;
    app->setCurrentLanguage(lang == "zh" ? engine::LanguageType::CHINESE : engine::LanguageType::ENGLISH, lang);
    hostcommon::installInProcessHost();

    if (!app->applicationDidFinishLaunching()) {
        std::fprintf(stderr, "sproutle: the game did not start\n");
        platform.shutdown();
        return 1;
    }
    if (opt.level > 0) {
        GameData::getInstance()->setCurrentLevel(opt.level);
        engine::Director::getInstance().replaceScene(GameScene::scene());
    }

    int rc = 0;
    if (opt.after >= 0) {
        runFor(opt.after, !opt.offscreen, opt);
        if (opt.fps) {
            // No title bar offscreen: the last frame's figures go to the output instead.
            const engine::FrameCounters& c = engine::Director::getInstance().getRenderer().lastFrame();
            std::printf(
                "frame %lu: %u draw calls, %u quads, %u texture switches, %u stencil ops, %u shades, overdraw %.2f screens\n",
                engine::Director::getInstance().getTotalFrames(), c.drawCalls, c.quads, c.textureSwitches, c.stencilOps, c.shades,
                c.overdraw);
        }
        if (!opt.screenshot.empty()) {
            if (engine::saveScreenshotPNG(opt.screenshot, error)) {
                std::printf("%s\n", opt.screenshot.c_str());
            } else {
                std::fprintf(stderr, "sproutle: %s\n", error.c_str());
                rc = 1;
            }
        }
    } else {
        // A resize asked for on the command line happens on its time, then the game runs on.
        if (opt.resizeAt >= 0) runFor(opt.resizeAt + 1.0 / 60, true, opt);
        platform.run();
    }

    hostcommon::closeJsonLinesAnalytics();
    engine::Director::getInstance().reset();
    platform.shutdown();
    engine::Store::useInMemory();  // closes the player's store file
    return rc;
}
