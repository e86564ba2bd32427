/*
 * Starts the headless engine for each test with an empty running scene, and lets time pass only
 * when frames() is called. Nodes are added under that scene and dropped again by the shutdown in
 * TearDown. Probe nodes write their draws and life-cycle steps as "name:event" into a log the test
 * supplies, so a test can compare the order of events as plain strings.
 */
#pragma once
// A headless engine with one running scene; frames are stepped by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Director.h"
#include "platform/headless/Headless.h"
#include "scene/Node.h"
#include "scene/Scene.h"

namespace coretest {

class Stage : public ::testing::Test {
protected:
    void SetUp() override {
        engine::HeadlessPlatform::getInstance().start({});
        scene = engine::Scene::create();
        engine::Director::getInstance().runWithScene(scene);
    }
    void TearDown() override { engine::HeadlessPlatform::getInstance().shutdown(); }
    void frames(unsigned n) {
        for (unsigned i = 0; i < n; ++i) engine::HeadlessPlatform::getInstance().frame();
    }
    unsigned frameNo() const { return static_cast<unsigned>(engine::Director::getInstance().getTotalFrames()); }
    engine::Node* addNode() {
        engine::Node* n = engine::Node::create();
        scene->addChild(n);
        return n;
    }
    engine::Scene* scene = nullptr;
    std::vector<std::string> log;  // outlives the nodes, which may go only at TearDown
};

// Records its draws and life-cycle calls into a shared log.
class Probe : public engine::Node {
public:
    static Probe* create(std::string name, std::vector<std::string>* log) {
        auto* p = new Probe();
        p->setName(name);
        p->log_ = log;
        p->autorelease();
        return p;
    }
    void draw(engine::Renderer&, const engine::AffineTransform&) override { note("draw"); }
    // Noted after the base call, while onExit and cleanup note before theirs, so what the base
    // call sets off in children is logged inside that bracket.
    void onEnter() override {
        Node::onEnter();
        note("enter");
    }
    void onExit() override {
        note("exit");
        Node::onExit();
    }
    void cleanup() override {
        note("cleanup");
        Node::cleanup();
    }
    // Still writes to the log, so the vector must outlive the node.
    ~Probe() override { note("gone"); }

private:
    void note(const char* what) {
        if (log_) log_->push_back(getName() + ":" + what);
    }
    std::vector<std::string>* log_ = nullptr;
};

}  // namespace coretest
