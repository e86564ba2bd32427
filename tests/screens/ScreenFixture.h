#pragma once
// The screens on the headless platform with the real built content: a map scene the way the
// title leaves it, touches in design points, and records of host messages and analytics.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BaseLayer.h"
#include "HeadlessFixture.h"

class ScreenTest : public HeadlessTest {
protected:
    void SetUp() override { start(480); }
    // A fresh platform whose visible screen is 320 x height points; files in `overrides` (a
    // content root of the test's own) win over the built content.
    void start(int height, const std::string& overrides = "");

    // Down at `from`, moved in steps to `from + delta`, up there.
    void drag(engine::Vec2 from, engine::Vec2 delta);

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
    // The child tagged `tag`, when it is a button.
    static engine::ControlButton* buttonIn(const engine::Node* container, int tag);

    // Effects played since the last call.
    std::vector<std::string> takeEffects();

    engine::Size screen;
};

// The road a screen takes when coins are short: the first dialog of the chain on the map at its
// z-order, or (once the coin dialogs hand over) the check-in dialog at the end of it.
void expectCoinRoad(const engine::Node* map, const std::string& firstDialog, int z);
