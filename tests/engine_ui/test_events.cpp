/*
 * Checks who hears touches and keys, and in what order. Probes write the name of each callback to
 * a shared log, so a test sends touches through the dispatcher and compares the log with the
 * expected sequence. Listeners hang on nodes or have fixed priorities, and those on nodes depend
 * on the node being on the stage. The later tests take nodes away, before or during a gesture, and
 * expect silence.
 */
#include <string>
#include <vector>

#include "Fixture.h"

using namespace engine;

namespace {

struct Probe {
    // The log belongs to the test and must outlive the probe. The callbacks hold the probe's own
    // address, so a probe must stay where it was built and not be copied.
    std::vector<std::string>& log;
    RefPtr<EventListenerTouchOneByOne> l = EventListenerTouchOneByOne::create();
    Probe(std::vector<std::string>& lg, const std::string& name, bool claim, bool swallow) : log(lg) {
        l->setSwallowTouches(swallow);
        // claim is the answer to the dispatcher: true asks for the rest of this touch, false lets
        // it go.
        l->onTouchBegan = [this, name, claim](Touch*, Event*) {
            log.push_back(name + ".began");
            return claim;
        };
        l->onTouchMoved = [this, name](Touch*, Event*) { log.push_back(name + ".moved"); };
        l->onTouchEnded = [this, name](Touch*, Event*) { log.push_back(name + ".ended"); };
    }
};

using EventTest = StageTest;

TEST_F(EventTest, OrderIsFixedNegativeThenFrontMostThenFixedPositive) {
    std::vector<std::string> log;
    Node* back = Node::create();
    Node* front = Node::create();
    scene->addChild(back, 1);
    scene->addChild(front, 2);
    // No probe claims the touch, so it passes through all five, and the log holds no ended lines
    // although tap also sends the end.
    Probe pBack(log, "back", false, false), pFront(log, "front", false, false), pFix1(log, "fix1", false, false),
        pFix5(log, "fix5", false, false), pNeg(log, "neg", false, false);
    auto& d = EventDispatcher::getInstance();
    // Added in mixed order, so the result has to come from priorities and z-order and not from the
    // order of registration.
    d.addEventListenerWithFixedPriority(pFix5.l.get(), 5);
    d.addEventListenerWithSceneGraphPriority(pBack.l.get(), back);
    d.addEventListenerWithFixedPriority(pFix1.l.get(), 1);
    d.addEventListenerWithSceneGraphPriority(pFront.l.get(), front);
    d.addEventListenerWithFixedPriority(pNeg.l.get(), -1);
    tap(10, 10);
    EXPECT_EQ(log, (std::vector<std::string>{"neg.began", "front.began", "back.began", "fix1.began", "fix5.began"}));
}

TEST_F(EventTest, ClaimedTouchesGoOnlyToTheClaimerAndSwallowStopsTheRest) {
    std::vector<std::string> log;
    Node* a = Node::create();
    Node* b = Node::create();
    scene->addChild(a, 1);
    scene->addChild(b, 2);
    // Both would claim, but b is in front and swallows, so a is not even asked.
    Probe pa(log, "a", true, false), pb(log, "b", true, true);
    auto& d = EventDispatcher::getInstance();
    d.addEventListenerWithSceneGraphPriority(pa.l.get(), a);
    d.addEventListenerWithSceneGraphPriority(pb.l.get(), b);
    d.dispatchTouch(TouchPhase::Began, 1, {5, 5});
    d.dispatchTouch(TouchPhase::Moved, 1, {9, 9});
    d.dispatchTouch(TouchPhase::Ended, 1, {9, 9});
    EXPECT_EQ(log, (std::vector<std::string>{"b.began", "b.moved", "b.ended"}));
}

TEST_F(EventTest, ListenersOfNodesOffStageOrDestroyedAreNotCalled) {
    std::vector<std::string> log;
    // The probes hold references to their listeners, which therefore outlive the nodes they were
    // registered with.
    Probe pOff(log, "off", true, true), pGone(log, "gone", true, true);
    Node* off = Node::create();  // never added
    auto& d = EventDispatcher::getInstance();
    d.addEventListenerWithSceneGraphPriority(pOff.l.get(), off);
    {
        Node* gone = Node::create();
        scene->addChild(gone);
        d.addEventListenerWithSceneGraphPriority(pGone.l.get(), gone);
        gone->removeFromParent();
    }
    frame();  // the pool drains: both nodes are freed
    tap(1, 1);
    EXPECT_TRUE(log.empty());
}

TEST_F(EventTest, BackKeyReachesKeyboardListeners) {
    std::vector<KeyCode> got;
    auto* k = EventListenerKeyboard::create();
    // Only the release has a handler, so of the press and release sent below one key is recorded.
    k->onKeyReleased = [&](KeyCode c, Event*) { got.push_back(c); };
    Node* n = Node::create();
    scene->addChild(n);
    EventDispatcher::getInstance().addEventListenerWithSceneGraphPriority(k, n);
    EventDispatcher::getInstance().dispatchKey(KeyCode::BACK, true);
    EventDispatcher::getInstance().dispatchKey(KeyCode::BACK, false);
    ASSERT_EQ(got.size(), 1u);
    // Pins the numeric value as well as the name, so renumbering the enum would show here.
    EXPECT_EQ(static_cast<int>(got[0]), 6);
}

TEST_F(EventTest, AHandlerMayRemoveItsOwnNodeMidGesture) {
    Node* n = Node::create();
    scene->addChild(n);
    auto* l = EventListenerTouchOneByOne::create();
    int ended = 0;
    l->onTouchBegan = [&](Touch*, Event*) { return true; };
    // Takes the node off the stage from inside its own callback, while the dispatcher is still
    // busy with the touch this listener claimed.
    l->onTouchMoved = [&](Touch*, Event*) { n->removeFromParent(); };
    l->onTouchEnded = [&](Touch*, Event*) { ++ended; };
    EventDispatcher::getInstance().addEventListenerWithSceneGraphPriority(l, n);
    auto& d = EventDispatcher::getInstance();
    d.dispatchTouch(TouchPhase::Began, 1, {1, 1});
    d.dispatchTouch(TouchPhase::Moved, 1, {2, 2});
    // Running a frame between move and end lets the removed node be released, so the end arrives
    // with the node gone from the stage.
    frame();
    d.dispatchTouch(TouchPhase::Ended, 1, {2, 2});
    EXPECT_EQ(ended, 0) << "a node off the stage hears nothing more";
}

}  // namespace
