/*
 * Starts the headless platform, runs a scene, advances half a second and checks that a timer due
 * exactly then has fired once.
 */
#include <gtest/gtest.h>

#include "app/Director.h"
#include "platform/headless/Headless.h"
#include "scene/Node.h"

using namespace engine;

TEST(Smoke, HeadlessFrameRunsActionsAndTimers) {
    HeadlessPlatform::getInstance().start({});
    Scene* s = Scene::create();
    Director::getInstance().runWithScene(s);
    int fired = 0;
    s->scheduleOnce([&](float) { ++fired; }, 0.5f, "once");
    HeadlessPlatform::getInstance().advance(0.5);
    EXPECT_EQ(fired, 1);
    HeadlessPlatform::getInstance().shutdown();
}
