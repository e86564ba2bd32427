/*
 * Starts the headless platform with a fresh scene for each test and shuts it down afterwards, so
 * nothing on the stage carries over. Tests step time with frame and send touches straight to the
 * dispatcher.
 */
#pragma once
#include <gtest/gtest.h>

#include "app/Director.h"
#include "event/EventDispatcher.h"
#include "platform/headless/Headless.h"
#include "scene/Scene.h"

// A running scene on the headless platform, and taps in design points.
class StageTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::HeadlessOptions o;
        engine::HeadlessPlatform::getInstance().start(o);
        scene = engine::Scene::create();
        engine::Director::getInstance().runWithScene(scene);
        // The first frame lets the scene take the stage before the test body runs.
        frame();
    }
    void TearDown() override { engine::HeadlessPlatform::getInstance().shutdown(); }
    void frame() { engine::HeadlessPlatform::getInstance().frame(); }
    void tap(float x, float y, int id = 1) {
        auto& d = engine::EventDispatcher::getInstance();
        d.dispatchTouch(engine::TouchPhase::Began, id, {x, y});
        d.dispatchTouch(engine::TouchPhase::Ended, id, {x, y});
    }
    engine::Scene* scene = nullptr;
};
