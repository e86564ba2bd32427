/*
 * Boots the headless platform for a screen test, sends its drags through the event dispatcher and
 * reads back what followed, such as effects played or dialogs on the map. start() has to come
 * first, since it sets the visible size and begins the recording.
 */
#include "ScreenFixture.h"

#include "app/Director.h"
#include "event/EventDispatcher.h"
#include "platform/headless/Headless.h"

using namespace engine;

void ScreenTest::start(int height, const std::string& overrides) {
    PlatformOptions o;
    o.overrides = overrides;
    o.requireCatalogue = true;
    bootPlatform(height, o);
    // A fatal failure in bootPlatform leaves only that function, so it is checked here before the
    // director is asked for a size.
    if (HasFatalFailure()) return;
    screen = Director::getInstance().getVisibleSize();
    startRecording();
}

void ScreenTest::drag(Vec2 from, Vec2 delta) {
    auto& d = EventDispatcher::getInstance();
    d.dispatchTouch(TouchPhase::Began, 1, from);
    // A delta of (-80, 0) arrives as -20, -40, -60 and -80, so the last move is already where the
    // touch lifts.
    for (int i = 1; i <= 4; ++i) d.dispatchTouch(TouchPhase::Moved, 1, from + delta * (static_cast<float>(i) / 4));
    d.dispatchTouch(TouchPhase::Ended, 1, from + delta);
    frame();
}

ControlButton* ScreenTest::buttonIn(const Node* container, int tag) {
    return container ? dynamic_cast<ControlButton*>(container->getChildByTag(tag)) : nullptr;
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
    EXPECT_EQ(checkin->getLocalZOrder(), BaseLayer::kDialogZOrder);
}
