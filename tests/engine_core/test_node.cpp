/*
 * Drives the scene graph through the Stage fixture: child order, transforms, entering and leaving
 * the stage, actions, colour cascade and timers. A test usually hangs nodes under the fixture's
 * scene with addNode, changes them and compares what the tree reports. Probe nodes write their
 * events to the shared log, which is cleared before the step being measured. Tests about time step
 * it with frames(n), and their numbers rest on 60 frames to the second. Lifetime tests empty the
 * autorelease pool first, so that the tree holds the last reference.
 */
#include <cmath>

#include "Fixture.h"
#include "action/Action.h"
#include "base/Scheduler.h"

using namespace engine;
using coretest::Probe;
using coretest::Stage;

namespace {
// Joins the names in list order, so one string comparison checks a whole ordering. This reads
// clearly only while each name is a single letter.
std::string names(const std::vector<Node*>& nodes) {
    std::string s;
    for (Node* n : nodes) s += n->getName();
    return s;
}
// Transforms go through float scaling and trigonometry, so points are compared within a tolerance
// and not exactly.
void expectNear(Vec2 got, Vec2 want, float tol = 1e-3f) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
}
}  // namespace

TEST_F(Stage, ChildrenSortByZThenArrivalAndReorderGoesLastAmongEquals) {
    Node* parent = addNode();
    // Sorted by z and then by arrival, b and e come first at -1, a and d follow at 0, and c is
    // last at 2: "beadc".
    const std::pair<int, const char*> adds[] = {{0, "a"}, {-1, "b"}, {2, "c"}, {0, "d"}, {-1, "e"}};
    for (auto [z, name] : adds) {
        Node* n = Node::create();
        n->setName(name);
        parent->addChild(n, z);
    }
    EXPECT_EQ(names(parent->getChildren()), "beadc");
    parent->getChildByName("a")->setLocalZOrder(0);  // same z: no move
    EXPECT_EQ(names(parent->getChildren()), "beadc");
    // Unlike setLocalZOrder, reorderChild counts as a new arrival even when z is unchanged, so a
    // moves behind d.
    parent->reorderChild(parent->getChildByName("a"), 0);
    EXPECT_EQ(names(parent->getChildren()), "bedac");
    parent->getChildByName("c")->setLocalZOrder(-5);
    EXPECT_EQ(names(parent->getChildren()), "cbeda");
}

TEST_F(Stage, TagsFindAndRemoveTheFirstInOrder) {
    Node* parent = addNode();
    Node* x = Node::create();
    Node* y = Node::create();
    parent->addChild(x, 1, 7);
    parent->addChild(y, 0, 7);
    EXPECT_EQ(parent->getChildByTag(7), y);  // y sorts first
    EXPECT_EQ(parent->getChildByTag(8), nullptr);
    // Only the first match goes. x carries the same tag and must still be found afterwards.
    parent->removeChildByTag(7);
    EXPECT_EQ(parent->getChildByTag(7), x);
    EXPECT_EQ(parent->getChildrenCount(), 1u);
    EXPECT_EQ(x->getParent(), parent);
}

TEST_F(Stage, AddingAChildThatHasAParentIsRefused) {
    Node* a = addNode();
    Node* b = addNode();
    Node* c = Node::create();
    a->addChild(c);
    // The second addChild must change neither parent: c stays with a, and b stays empty.
    b->addChild(c);
    EXPECT_EQ(c->getParent(), a);
    EXPECT_EQ(b->getChildrenCount(), 0u);
    // A node can't become its own child either, so the count of 1 is still just c.
    a->addChild(a);
    EXPECT_EQ(a->getChildrenCount(), 1u);
}

TEST_F(Stage, VisitDrawsNegativeZFirstThenSelfThenTheRest) {
    Probe* root = Probe::create("r", &log);
    scene->addChild(root);
    root->addChild(Probe::create("p1", &log), 1);
    root->addChild(Probe::create("m1", &log), -1);
    Probe* z0 = Probe::create("z0", &log);
    root->addChild(z0, 0);
    z0->addChild(Probe::create("z0m", &log), -3);
    root->addChild(Probe::create("hidden", &log), 0);
    root->getChildByName("hidden")->setVisible(false);
    // Joining the scene has already logged enter events, and only the draw calls are to be
    // compared.
    log.clear();
    Director::getInstance().drawScene();
    // The rule applies at each level: m1 is negative and precedes r, then z0m precedes its own
    // parent z0, and p1 at z 1 ends the list. The hidden node leaves no entry.
    const std::vector<std::string> want = {"m1:draw", "r:draw", "z0m:draw", "z0:draw", "p1:draw"};
    EXPECT_EQ(log, want);
}

// One placement of a node and one point seen from both sides: local in the node's own space, world
// where that point must land. Each row is checked in both directions.
struct TransformCase {
    Vec2 position, anchor;
    Size size;
    float scaleX, scaleY, rotation;
    bool ignoreAnchor;
    Vec2 local, world;
};

TEST_F(Stage, NodeToWorldFollowsAnchorScaleAndClockwiseRotation) {
    // World is position + rotate(scale * (local - anchor * size)). In the third row the anchor
    // lies at (10, 5), so (20, 10) is (10, 5) away from it, doubled to (20, 10), and lands on
    // (120, 60). With the quarter turn the same offset becomes (10, -20), giving (110, 30). In the
    // last row scaling still works around the anchor point (50, 50), so the origin moves out to
    // (-50, -50).
    const TransformCase cases[] = {
        {{100, 50}, {0, 0}, {20, 10}, 1, 1, 0, false, {0, 0}, {100, 50}},
        {{100, 50}, {0.5f, 0.5f}, {20, 10}, 1, 1, 0, false, {0, 0}, {90, 45}},
        {{100, 50}, {0.5f, 0.5f}, {20, 10}, 2, 2, 0, false, {20, 10}, {120, 60}},
        // 90 degrees clockwise: (x, y) -> (y, -x) around the anchor
        {{100, 50}, {0.5f, 0.5f}, {20, 10}, 2, 2, 90, false, {20, 10}, {110, 30}},
        {{100, 50}, {1, 0}, {20, 10}, 1, 3, 0, false, {0, 1}, {80, 53}},
        // Ignoring the anchor puts the origin at the position, whatever the anchor.
        {{5, 5}, {0.5f, 0.5f}, {320, 480}, 1, 1, 0, true, {0, 0}, {5, 5}},
        {{0, 0}, {0.5f, 0.5f}, {100, 100}, 2, 2, 0, true, {0, 0}, {-50, -50}},
    };
    for (const auto& c : cases) {
        Node* n = addNode();
        n->setPosition(c.position);
        n->setAnchorPoint(c.anchor);
        n->setContentSize(c.size);
        n->setScale(c.scaleX, c.scaleY);
        n->setRotation(c.rotation);
        n->setIgnoreAnchorPointForPosition(c.ignoreAnchor);
        expectNear(n->convertToWorldSpace(c.local), c.world);
        expectNear(n->convertToNodeSpace(c.world), c.local);
    }
}

TEST_F(Stage, TransformsChainThroughParentsAndAnchorRelativeConversions) {
    Node* parent = addNode();
    parent->setPosition(10, 10);
    parent->setScale(0.5f);
    Node* child = Node::create();
    child->setContentSize(Size(40, 20));
    child->setAnchorPoint(Vec2::ANCHOR_MIDDLE);
    child->setPosition(100, 100);
    parent->addChild(child);
    // The middle anchor of a 40 x 20 child at (100, 100) puts its origin at (80, 90) in the
    // parent. The parent halves that and adds 10, giving (50, 55).
    expectNear(child->convertToWorldSpace(Vec2(0, 0)), Vec2(10 + 0.5f * 80, 10 + 0.5f * 90));
    // The AR calls measure from the anchor, so (0, 0) means the child's position: 10 + 0.5 * 100 =
    // 60.
    expectNear(child->convertToWorldSpaceAR(Vec2(0, 0)), Vec2(60, 60));
    expectNear(child->convertToNodeSpaceAR(Vec2(60, 60)), Vec2(0, 0));
    // The box is in the parent's space, so the parent's own scale and position don't enter into
    // it.
    Rect box = child->getBoundingBox();
    EXPECT_EQ(box.origin, Vec2(80, 90));
    EXPECT_EQ(box.size, Size(40, 20));
    child->setPosition(0, 0);  // the cached transform follows changes
    expectNear(child->convertToWorldSpaceAR(Vec2(0, 0)), Vec2(10, 10));
}

TEST_F(Stage, EnterExitAndCleanupReachTheWholeSubtree) {
    Probe* a = Probe::create("a", &log);
    a->addChild(Probe::create("b", &log));
    EXPECT_TRUE(log.empty());  // not on the stage yet
    scene->addChild(a);
    // Children enter before their parent, while on the way out below the parent comes first.
    // Cleanup starts only after the whole subtree has exited.
    EXPECT_EQ(log, (std::vector<std::string>{"b:enter", "a:enter"}));
    EXPECT_TRUE(a->getChildByName("b")->isRunning());
    log.clear();
    a->removeFromParent();
    EXPECT_EQ(log, (std::vector<std::string>{"a:exit", "b:exit", "a:cleanup", "b:cleanup"}));
    log.clear();
    frames(1);  // the pool's reference goes with the frame
    EXPECT_EQ(log, (std::vector<std::string>{"a:gone", "b:gone"}));
}

TEST_F(Stage, ActionsAndTimersWaitOffStageAndResumeOnEnter) {
    Node* n = Node::create();
    // This reference keeps the node alive while no parent owns it and frames empty the pool. The
    // release at the end matches it.
    n->retain();
    int ticks = 0;
    // A zero interval fires on each frame, so ticks counts the frames during which the node was
    // running.
    n->schedule([&](float) { ++ticks; }, 0, "tick");
    n->runAction(MoveBy::create(1, Vec2(60, 0)));
    frames(10);
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(n->getPositionX(), 0);
    scene->addChild(n);
    frames(30);
    EXPECT_EQ(ticks, 30);
    EXPECT_NEAR(n->getPositionX(), 30, 1e-3);
    n->removeFromParentAndCleanup(false);  // kept: paused, not stopped
    frames(10);
    EXPECT_EQ(ticks, 30);
    EXPECT_EQ(n->getNumberOfRunningActions(), 1u);
    scene->addChild(n);
    // Entering the scene has just resumed the node. Pausing it by hand must hold it still even
    // though it is on the stage.
    n->pause();
    frames(5);
    EXPECT_EQ(ticks, 30);
    n->resume();
    // Together with the first 30 frames this makes the full second, so the move has ended and x is
    // exactly 60.
    frames(30);
    EXPECT_EQ(ticks, 60);
    EXPECT_EQ(n->getPositionX(), 60);
    n->removeFromParent();  // with cleanup
    EXPECT_FALSE(n->isScheduled("tick"));
    EXPECT_EQ(n->getNumberOfRunningActions(), 0u);
    n->release();
}

TEST_F(Stage, OpacityAndColourCascadeUnlessSwitchedOff) {
    Node* parent = addNode();
    Node* child = Node::create();
    child->setOpacity(128);
    child->setColor(Color3B(255, 128, 0));
    parent->addChild(child);
    parent->setOpacity(128);
    parent->setColor(Color3B(128, 255, 255));
    // The displayed value is the node's own times the parent's over 255: 128 * 128 / 255 is 64.
    // The same sum per channel turns red 255 under 128 into 128.
    EXPECT_EQ(child->getDisplayedOpacity(), 64);
    EXPECT_EQ(child->getDisplayedColor(), Color3B(128, 128, 0));
    EXPECT_EQ(child->getOpacity(), 128);
    // The switch sits on the parent, and turning it off shows the child's own values again at
    // once.
    parent->setCascadeOpacityEnabled(false);
    parent->setCascadeColorEnabled(false);
    EXPECT_EQ(child->getDisplayedOpacity(), 128);
    EXPECT_EQ(child->getDisplayedColor(), Color3B(255, 128, 0));
    Node* late = Node::create();
    parent->setCascadeOpacityEnabled(true);
    // The parent's opacity was set before late arrived, so adding a child must also pass the
    // cascade on to it.
    parent->addChild(late);
    EXPECT_EQ(late->getDisplayedOpacity(), 128);
}

TEST_F(Stage, RemovingChildrenWhileWalkingTheListIsSafe) {
    Node* parent = addNode();
    std::vector<WeakPtr<Node>> weak;
    for (int i = 0; i < 20; ++i) {
        Node* c = Node::create();
        parent->addChild(c, i % 3);
        weak.emplace_back(c);
    }
    // Now the parent holds the only strong references, so each removal in the loop really destroys
    // the node being visited.
    AutoreleasePool::getInstance().clear();
    int seen = 0;
    // The walk must cover the 20 children present at its start, skipping none and not visiting the
    // new ones. Each pass removes one and adds one, which leaves 20.
    for (Node* c : parent->getChildren()) {
        ++seen;
        c->removeFromParent();
        parent->addChild(Node::create());  // growing the list meanwhile too
    }
    EXPECT_EQ(seen, 20);
    EXPECT_EQ(parent->getChildrenCount(), 20u);
    for (auto& w : weak) EXPECT_TRUE(w.expired());
    frames(1);
}

TEST_F(Stage, ChildRemovingASiblingDuringExitIsSafe) {
    Node* parent = addNode();
    // Takes its sibling out of the parent while the parent is still passing the exit on to its
    // children.
    struct Remover : Node {
        Node* victim = nullptr;
        void onExit() override {
            if (victim) victim->removeFromParent();
            Node::onExit();
        }
    };
    auto* r = new Remover();
    r->autorelease();
    Node* victim = Node::create();
    parent->addChild(r);
    parent->addChild(victim);
    r->victim = victim;
    WeakPtr<Node> w(victim);
    // With the pool emptied the tree alone owns the victim, so it can be destroyed in the middle
    // of the parent's walk.
    AutoreleasePool::getInstance().clear();
    parent->removeFromParent();
    EXPECT_TRUE(w.expired());
}

TEST_F(Stage, VisibleOnScreenNeedsEveryAncestorAndTheRunningScene) {
    Node* parent = addNode();
    Node* child = Node::create();
    parent->addChild(child);
    EXPECT_TRUE(child->isVisibleOnScreen());
    EXPECT_EQ(child->getScene(), scene);
    parent->setVisible(false);
    EXPECT_FALSE(child->isVisibleOnScreen());
    // Nobody hid this node. It counts as not visible because it isn't in the running scene.
    Node* loose = Node::create();
    EXPECT_FALSE(loose->isVisibleOnScreen());
    EXPECT_EQ(loose->getScene(), nullptr);
}

// One schedule call and the frames it must fire on. repeat counts the firings after the first, so
// repeat 2 means three in all. A delay takes the place of the first interval and is not added to
// it.
struct TimerCase {
    float interval;
    unsigned repeat;
    float delay;
    std::vector<unsigned> frames;  // frames (from 1) on which it fires, within 120
};

TEST_F(Stage, TimersFireOnTheFrameTheirTimeIsReached) {
    // At 60 frames a second, 0.1 s with a 0.5 s delay and one repeat fires at frame 30 and again
    // six frames later at 36.
    const TimerCase cases[] = {
        {0, kRepeatForever, 0, {}},  // every frame: checked by count below
        {0.5f, 2, 0, {30, 60, 90}},
        {0.25f, 0, 1.0f, {60}},
        {0.1f, 1, 0.5f, {30, 36}},
        {0, 0, 0, {1}},
        {0, 2, 0, {1, 2, 3}},
        {1.0f / 60, 3, 0, {1, 2, 3, 4}},
        {0.5f, kRepeatForever, 0.25f, {15, 45, 75, 105}},
    };
    for (const auto& c : cases) {
        Node* n = addNode();
        std::vector<unsigned> fired;
        const unsigned start = frameNo();
        // frameNo still equals start during the first frame after scheduling, so the + 1 numbers
        // that frame 1.
        n->schedule([&](float) { fired.push_back(frameNo() - start + 1); }, c.interval, c.repeat, c.delay, "t");
        frames(120);
        if (c.frames.empty()) EXPECT_EQ(fired.size(), 120u);
        else EXPECT_EQ(fired, c.frames) << "interval " << c.interval << " repeat " << c.repeat << " delay " << c.delay;
        // Each finite timer has had its last firing within 120 frames and must have removed
        // itself.
        EXPECT_EQ(n->isScheduled("t"), c.repeat == kRepeatForever);
        // The callback writes to fired, which ends with this pass, so the timer must be gone
        // before the next one runs frames.
        n->removeFromParent();
    }
}

TEST_F(Stage, TimerCallbacksMayUnscheduleRescheduleOrDestroyTheirNode) {
    Node* n = addNode();
    int a = 0, b = 0;
    n->schedule(
        [&](float) {
            ++a;
            n->unschedule("a");
        },
        0, "a");
    n->scheduleOnce(
        [&](float) {
            ++b;
            // Same key again from inside its own callback: the new timing replaces the old.
            n->scheduleOnce([&](float) { b += 10; }, 0.5f, "b");
        },
        0.25f, "b");
    // 15 frames are 0.25 s, when b fires first. The timer set inside it needs 0.5 s, the next 30
    // frames, and adds 10 to make 11.
    frames(15);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    frames(30);
    EXPECT_EQ(b, 11);
    EXPECT_FALSE(n->isScheduled("b"));

    Node* doomed = addNode();
    WeakPtr<Node> w(doomed);
    int later = 0;
    doomed->schedule([doomed](float) { doomed->removeFromParent(); }, 0, "die");
    doomed->schedule([&](float) { ++later; }, 0, "after");
    frames(2);
    EXPECT_TRUE(w.expired());
    EXPECT_EQ(later, 0);  // the node went before its second timer's turn
    // The count covers the whole scheduler: both timers of n have ended, and those of doomed went
    // with their node.
    EXPECT_EQ(Scheduler::getInstance().timerCount(), 0u);
}

TEST_F(Stage, PendingFiniteTimersCountOnlyUnpausedOnes) {
    Node* n = addNode();
    n->scheduleOnce([](float) {}, 1, "once");
    n->schedule([](float) {}, 1, "forever");
    // A timer that repeats forever is never counted as pending, or waiting for the count to reach
    // zero would not end.
    EXPECT_EQ(Scheduler::getInstance().pendingFiniteTimers(), 1u);
    n->pause();
    EXPECT_EQ(Scheduler::getInstance().pendingFiniteTimers(), 0u);
    EXPECT_TRUE(Scheduler::getInstance().isTargetPaused(n));
    // Pausing hides timers from the pending count but doesn't remove them.
    EXPECT_EQ(Scheduler::getInstance().timerCount(), 2u);
}
