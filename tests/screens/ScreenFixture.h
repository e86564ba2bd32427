#pragma once
// The screens on the headless platform with the real built content: a map scene the way the
// title leaves it, touches in design points, and records of host messages and analytics.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "LevelLayer.h"
#include "scene/Scene.h"
#include "ui/ControlButton.h"

struct AnalyticsCall {
    std::string sdk, name;
    std::map<std::string, std::string> args;
};

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override { start(480); }
    void TearDown() override;
    // A fresh platform whose visible screen is 320 x height points; files in `overrides` (a
    // content root of the test's own) win over the built content.
    void start(int height, const std::string& overrides = "");

    // A running scene holding a new map; the check-in dialog it opens on entering is closed.
    LevelLayer* openMap();
    // A running scene holding `layer` (for dialogs over the title or the play scene).
    void run(engine::Node* layer);
    void frame();
    void advance(double seconds);

    void tap(engine::Vec2 p);
    // Down at `from`, moved in steps to `from + delta`, up there.
    void drag(engine::Vec2 from, engine::Vec2 delta);
    void tapButton(engine::ControlButton* button);
    // The centre of a node in screen points.
    static engine::Vec2 centreOf(const engine::Node* node);

    template <class T>
    static std::vector<T*> childrenOf(const engine::Node* parent) {
        std::vector<T*> out;
        if (!parent) return out;
        for (engine::Node* c : parent->getChildren())
            if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
        return out;
    }
    template <class T>
    static T* childOf(const engine::Node* parent) {
        auto all = childrenOf<T>(parent);
        return all.empty() ? nullptr : all.front();
    }
public:
    // The child whose class name is `name` (dialogs of other areas are found by name).
    static engine::Node* childNamed(const engine::Node* parent, const std::string& name);

protected:
    static engine::ControlButton* buttonIn(const engine::Node* container, int tag);

    // Host messages sent, by name, in order.
    std::vector<std::string> hostMessages;
    std::vector<AnalyticsCall> analytics;
    std::vector<AnalyticsCall> eventsNamed(const std::string& name) const;
    // Effects played since the last call.
    std::vector<std::string> takeEffects();

    engine::Size screen;
};

// The road a screen takes when coins are short: the first dialog of the chain on the map at its
// z-order, or (once the coin dialogs hand over) the check-in dialog at the end of it.
void expectCoinRoad(const engine::Node* map, const std::string& firstDialog, int z);
