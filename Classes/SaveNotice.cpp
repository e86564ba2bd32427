#include "SaveNotice.h"

#include <atomic>
#include <memory>

#include "DialogStyle.h"
#include "GameHelpers.h"
#include "app/Director.h"
#include "base/Clock.h"
#include "io/Store.h"
#include "scene/Label.h"

namespace {
constexpr float kToastSeconds = 2.5f;
// A burst of failures (one win writes several keys) makes one message, and a store that keeps
// failing does not cover the screen: at most one every so many seconds of play.
constexpr double kQuietSeconds = 20;

std::atomic<bool> queued{false};
double lastShown = -1e9;
bool announcedNotSaving = false;

void showOnRunningScene(const char* key) {
    engine::Scene* scene = engine::Director::getInstance().getRunningScene();
    if (scene) addToast(scene, localizedText(key), kToastSeconds);
}
}  // namespace

void showProgressNotSaved(bool answersPlayer) {
    const double now = engine::Clock::get().gameTime();
    if (!answersPlayer && now >= lastShown && now - lastShown < kQuietSeconds) return;
    // Told once already at launch that nothing is kept: every later write fails the same way.
    if (announcedNotSaving && !engine::Store::get().isPersistent()) return;
    lastShown = now;
    showOnRunningScene("progress_not_saved");
}

void installSaveNotice() {
    engine::Store::setWriteFailureListener([](const std::string&) {
        if (queued.exchange(true)) return;
        // Held by the queued notice: a queue dropped unrun (the director's reset) lets the next
        // failure queue again instead of silencing every later one.
        struct Held {
            ~Held() { queued = false; }
        };
        engine::Director::getInstance().runOnGameThread([held = std::make_shared<Held>()] {
            queued = false;
            showProgressNotSaved();
        });
    });
}

void announceStoreState() {
    const auto& report = engine::Store::lastOpen();
    announcedNotSaving = false;
    if (report.message.empty()) return;  // a store made for tests or tools, or all well
    if (report.state == engine::Store::OpenState::NotSaving) {
        announcedNotSaving = true;
        engine::Director::getInstance().runOnGameThread([] { showOnRunningScene("progress_not_saving"); });
        // Said once; marked for the whole run, on every screen.
        engine::Label* mark =
            engine::Label::createWithSystemFont(localizedText("progress_not_saving_mark"), "Helvetica", 11, engine::Size::ZERO,
                                                engine::TextHAlignment::LEFT, engine::TextVAlignment::CENTER);
        if (mark) {
            // The bottom-left corner is free on every screen (the play scene's bar sits higher).
            mark->setAnchorPoint(engine::Vec2(0, 0));
            mark->setPosition(4, 3);
            mark->setColor(engine::Color3B(200, 30, 30));
            engine::Director::getInstance().setOverlay(mark);
        }
    } else if (report.state == engine::Store::OpenState::Recovered) {
        engine::Director::getInstance().runOnGameThread([] { showOnRunningScene("progress_set_aside"); });
    }
}
