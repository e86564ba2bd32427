/*
 * Runs actions on nodes in a stage stepped by hand and checks both the frame on which they end and
 * the value they leave behind. A frame lasts 1/60 s, so 0.25 s is 15 frames and 0.1 s is 6.
 * Callbacks fire inside a frame, before the total frame count goes up, which is why they record
 * frameNo() + 1. End values are mostly compared with ==, since an action is expected to land on
 * its target without rounding residue.
 */
#include <functional>

#include "Fixture.h"
#include "action/Action.h"
#include "action/ActionManager.h"
#include "scene/ClippingNode.h"
#include "scene/Sprite.h"
#include "scene/Texture.h"

using namespace engine;
using coretest::Stage;

namespace {
// One action with its expected result. make is a factory, so the action is created only when its
// turn comes, and endFrame counts from 1 for the first frame after runAction.
struct EndCase {
    const char* name;
    std::function<Action*()> make;
    std::function<bool(Node*)> atEnd;  // exact end state
    unsigned endFrame;
};
}  // namespace

// Every action ends on the frame that reaches its duration, exactly on its end value.
TEST_F(Stage, EveryActionEndsOnTimeExactlyOnItsEndValue) {
    const float d = 0.25f;  // 15 frames
    const Vec2 to(123.4f, -56.7f);
    // Relative actions build on the start state set in the loop: RotateBy 33.3 ends at 10 + 33.3,
    // ScaleBy 3 at 1.5 * 3, JumpBy at (15, 20) with no trace of its height. RotateTo must read
    // 350, not the equal angle -10. Repeat adds 10 degrees five times to reach 60 and gets a small
    // tolerance, as rounding may add up over the rounds. Instant and zero-length actions end on
    // frame 1, and 10 s takes 600 frames.
    const EndCase cases[] = {
        {"MoveTo", [&] { return MoveTo::create(d, to); }, [&](Node* n) { return n->getPosition() == to; }, 15},
        {"MoveBy", [&] { return MoveBy::create(d, Vec2(0.1f, 0.2f)); },
         [](Node* n) { return n->getPosition() == Vec2(10, 20) + Vec2(0.1f, 0.2f); }, 15},
        {"JumpTo", [&] { return JumpTo::create(d, to, 40, 3); }, [&](Node* n) { return n->getPosition() == to; }, 15},
        {"JumpBy", [&] { return JumpBy::create(d, Vec2(5, 0), 40, 2); }, [](Node* n) { return n->getPosition() == Vec2(15, 20); },
         15},
        {"ScaleTo", [&] { return ScaleTo::create(d, 1.3f, 0.7f); },
         [](Node* n) { return n->getScaleX() == 1.3f && n->getScaleY() == 0.7f; }, 15},
        {"ScaleBy", [&] { return ScaleBy::create(d, 3); }, [](Node* n) { return n->getScaleX() == 1.5f * 3; }, 15},
        {"RotateBy", [&] { return RotateBy::create(d, 33.3f); }, [](Node* n) { return n->getRotation() == 10 + 33.3f; }, 15},
        {"RotateTo", [&] { return RotateTo::create(d, 350); }, [](Node* n) { return n->getRotation() == 350; }, 15},
        {"FadeTo", [&] { return FadeTo::create(d, 77); }, [](Node* n) { return n->getOpacity() == 77; }, 15},
        {"FadeOut", [&] { return FadeOut::create(d); }, [](Node* n) { return n->getOpacity() == 0; }, 15},
        {"FadeIn", [&] { return FadeIn::create(d); }, [](Node* n) { return n->getOpacity() == 255; }, 15},
        {"TintTo", [&] { return TintTo::create(d, 1, 2, 3); }, [](Node* n) { return n->getColor() == Color3B(1, 2, 3); }, 15},
        {"Blink", [&] { return Blink::create(d, 3); }, [](Node* n) { return n->isVisible(); }, 15},
        {"DelayTime", [&] { return DelayTime::create(d); }, [](Node* n) { return n->getPosition() == Vec2(10, 20); }, 15},
        {"Sequence", [&] { return Sequence::create(MoveBy::create(d / 2, Vec2(1, 0)), MoveBy::create(d / 2, Vec2(0, 1))); },
         [](Node* n) { return n->getPosition() == Vec2(11, 21); }, 15},
        {"Spawn", [&] { return Spawn::create(MoveTo::create(d, to), FadeTo::create(d / 5, 9)); },
         [&](Node* n) { return n->getPosition() == to && n->getOpacity() == 9; }, 15},
        {"Repeat", [&] { return Repeat::create(RotateBy::create(d / 5, 10), 5); },
         [](Node* n) { return std::abs(n->getRotation() - 60) < 1e-4f; }, 15},
        {"EaseBackOut", [&] { return EaseBackOut::create(MoveTo::create(d, to)); },
         [&](Node* n) { return n->getPosition() == to; }, 15},
        {"EaseElasticOut", [&] { return EaseElasticOut::create(ScaleTo::create(d, 2)); },
         [](Node* n) { return n->getScale() == 2; }, 15},
        {"Place", [&] { return Place::create(to); }, [&](Node* n) { return n->getPosition() == to; }, 1},
        {"Hide", [] { return Hide::create(); }, [](Node* n) { return !n->isVisible(); }, 1},
        {"MoveTo zero", [&] { return MoveTo::create(0, to); }, [&](Node* n) { return n->getPosition() == to; }, 1},
        {"Sequence of instants", [&] { return Sequence::create(Hide::create(), Show::create(), Place::create(to)); },
         [&](Node* n) { return n->isVisible() && n->getPosition() == to; }, 1},
        {"long MoveTo", [&] { return MoveTo::create(10, to); }, [&](Node* n) { return n->getPosition() == to; }, 600},
    };
    for (const auto& c : cases) {
        Node* n = addNode();
        // Every property starts away from the end values in the table, so an action that did
        // nothing would be caught.
        n->setPosition(10, 20);
        n->setScale(1.5f);
        n->setRotation(10);
        n->setOpacity(200);
        n->setColor(Color3B(200, 100, 50));
        n->runAction(c.make());
        unsigned ended = 0;
        // Runs up to five frames past the expected end, so an action that is a little late reports
        // its real frame; one that does not end in that time leaves ended at 0.
        for (unsigned f = 1; f <= c.endFrame + 5 && !ended; ++f) {
            frames(1);
            if (n->getNumberOfRunningActions() == 0) ended = f;
            // One frame before the end the target must not be reached yet. DelayTime changes
            // nothing and Blink may happen to be visible at that moment, so both are exempt.
            if (f == c.endFrame - 1 && c.endFrame > 1 && std::string(c.name) != "DelayTime" && std::string(c.name) != "Blink") {
                EXPECT_FALSE(c.atEnd(n)) << c.name << " already at its end one frame early";
            }
        }
        EXPECT_EQ(ended, c.endFrame) << c.name;
        EXPECT_TRUE(c.atEnd(n)) << c.name;
        n->removeFromParent();
    }
}

// Wraps a one-second move from 0 to 100 in each ease, so the x position is the eased progress
// times 100. update() is called directly with a progress value and no frame is run.
TEST_F(Stage, EasesStartAndEndExactlyAndBendInTheMiddle) {
    struct EaseCase {
        const char* name;
        std::function<ActionInterval*(ActionInterval*)> wrap;
        float at, lo, hi;  // value at time `at` lies in [lo, hi]
    };
    // The rate-based rows are exact: In with rate 3 gives 0.5^3 = 0.125, Out with rate 2 gives
    // 0.25^(1/2) = 0.5, and InOut with rate 2 gives half of 0.5^2 = 0.125. SineIn at 0.5 is 1 -
    // cos(45°), about 0.293. Values below 0 or above 1 are intended for the Back and Elastic
    // eases.
    const EaseCase cases[] = {
        {"SineIn", [](ActionInterval* a) { return EaseSineIn::create(a); }, 0.5f, 0.28f, 0.30f},
        {"SineOut", [](ActionInterval* a) { return EaseSineOut::create(a); }, 0.5f, 0.70f, 0.71f},
        {"SineInOut", [](ActionInterval* a) { return EaseSineInOut::create(a); }, 0.25f, 0.14f, 0.15f},
        {"BackIn", [](ActionInterval* a) { return EaseBackIn::create(a); }, 0.2f, -0.1f, -0.01f},  // pulls back
        {"BackOut", [](ActionInterval* a) { return EaseBackOut::create(a); }, 0.8f, 1.01f, 1.1f},  // overshoots
        {"BackInOut", [](ActionInterval* a) { return EaseBackInOut::create(a); }, 0.5f, 0.49f, 0.51f},
        {"ExponentialIn", [](ActionInterval* a) { return EaseExponentialIn::create(a); }, 0.5f, 0.03f, 0.032f},
        {"ExponentialOut", [](ActionInterval* a) { return EaseExponentialOut::create(a); }, 0.5f, 0.968f, 0.97f},
        {"ExponentialInOut", [](ActionInterval* a) { return EaseExponentialInOut::create(a); }, 0.25f, 0.015f, 0.017f},
        {"BounceOut", [](ActionInterval* a) { return EaseBounceOut::create(a); }, 0.5f, 0.76f, 0.77f},
        {"ElasticOut", [](ActionInterval* a) { return EaseElasticOut::create(a); }, 0.1f, 1.1f, 1.3f},
        {"In rate 3", [](ActionInterval* a) { return EaseIn::create(a, 3); }, 0.5f, 0.125f, 0.125f},
        {"Out rate 2", [](ActionInterval* a) { return EaseOut::create(a, 2); }, 0.25f, 0.5f, 0.5f},
        {"InOut rate 2", [](ActionInterval* a) { return EaseInOut::create(a, 2); }, 0.25f, 0.125f, 0.125f},
    };
    for (const auto& c : cases) {
        Node* n = addNode();
        ActionInterval* e = c.wrap(MoveTo::create(1, Vec2(100, 0)));
        // The action is not handed to a node that would keep it, so the test holds its own
        // reference until release() below.
        e->retain();
        e->startWithTarget(n);
        e->update(0);
        EXPECT_EQ(n->getPositionX(), 0) << c.name;
        e->update(c.at);
        // The slack of 1e-3 lets rows with equal lo and hi pass despite float rounding.
        EXPECT_GE(n->getPositionX(), c.lo * 100 - 1e-3f) << c.name;
        EXPECT_LE(n->getPositionX(), c.hi * 100 + 1e-3f) << c.name;
        e->update(1);
        EXPECT_EQ(n->getPositionX(), 100) << c.name;
        EXPECT_EQ(e->clone()->getDuration(), 1) << c.name;
        e->release();
    }
}

// Checks that a callback placed after a move runs in the very frame that completes it, with the
// node already at its target, and not one frame later.
TEST_F(Stage, CallFuncAtTheEndOfASequenceFiresOnTheFrameTheMoveLands) {
    Node* n = addNode();
    const Vec2 to(50, 60);
    std::vector<std::string> log;
    auto note = [&](const char* what) {
        // what is copied because note() has long returned when the callback runs; the log, the
        // node and the target outlive the sequence and are held by reference.
        return CallFunc::create([&, what] {
            // Writes the name, the frame, and + or - for whether the node stands on the target at
            // that moment.
            log.push_back(std::string(what) + "@" + std::to_string(frameNo() + 1) + (n->getPosition() == to ? "+" : "-"));
        });
    };
    n->runAction(
        Sequence::create(note("start"), MoveTo::create(0.25f, to), note("landed"), DelayTime::create(0.1f), note("later")));
    frames(30);
    // "start" takes no time and fires on frame 1 before the node has moved; the move lands on
    // frame 15, and 0.1 s more makes 21.
    EXPECT_EQ(log, (std::vector<std::string>{"start@1-", "landed@15+", "later@21+"}));
}

TEST_F(Stage, RepeatAndRepeatForeverKeepExactRounds) {
    Node* n = addNode();
    std::vector<unsigned> rounds, forever;
    // Callbacks report frames relative to this point, so the result does not depend on how many
    // frames ran before.
    const unsigned base = frameNo();
    n->runAction(Repeat::create(
        Sequence::create(DelayTime::create(0.5f), CallFunc::create([&] { rounds.push_back(frameNo() - base + 1); })), 3));
    Action* f = n->runAction(RepeatForever::create(
        Sequence::create(DelayTime::create(0.25f), CallFunc::create([&] { forever.push_back(frameNo() - base + 1); }))));
    frames(120);
    // Three rounds of 30 frames and then silence, while the endless one fires every 15 frames up
    // to the last. Any time lost between rounds would shift the later entries.
    EXPECT_EQ(rounds, (std::vector<unsigned>{30, 60, 90}));
    EXPECT_EQ(forever, (std::vector<unsigned>{15, 30, 45, 60, 75, 90, 105, 120}));
    EXPECT_EQ(n->getNumberOfRunningActions(), 1u);
    EXPECT_FALSE(f->isFinite());
    // The endless action is still running but does not count as finite, so the number is 0
    // although the node has one action.
    EXPECT_EQ(ActionManager::getInstance().runningFiniteActions(), 0u);
}

// Both moves change the same position and have to add up instead of overwriting each other.
TEST_F(Stage, SpawnRunsItsPartsSideBySide) {
    Node* n = addNode();
    unsigned calledAt = 0;
    n->runAction(Spawn::create(MoveBy::create(0.5f, Vec2(30, 0)), MoveBy::create(0.25f, Vec2(0, 30)),
                               Sequence::create(DelayTime::create(0.1f), CallFunc::create([&] { calledAt = frameNo() + 1; }))));
    // After 0.25 s the short move is complete, so y is exactly 30. The long one is halfway, and
    // its x of 15 is an intermediate value that is compared with a tolerance.
    frames(15);
    EXPECT_EQ(n->getPosition().y, 30);  // moves stack
    EXPECT_NEAR(n->getPosition().x, 15, 1e-3);
    EXPECT_EQ(calledAt, 6u);
    frames(15);
    EXPECT_EQ(n->getPosition(), Vec2(30, 30));
    EXPECT_EQ(n->getNumberOfRunningActions(), 0u);
}

// Four actions run on one node: two with tag 1, one with tag 2 and an endless one. They are
// stopped step by step while the counts are followed.
TEST_F(Stage, StopByTagStopAllAndCounts) {
    Node* n = addNode();
    auto tagged = [](int tag) {
        Action* a = MoveBy::create(1, Vec2(1, 0));
        a->setTag(tag);
        return a;
    };
    n->runAction(tagged(1));
    n->runAction(tagged(1));
    Action* two = n->runAction(tagged(2));
    n->runAction(RepeatForever::create(RotateBy::create(1, 90)));
    EXPECT_EQ(n->getNumberOfRunningActions(), 4u);
    EXPECT_EQ(n->getActionByTag(2), two);
    EXPECT_EQ(n->getActionByTag(3), nullptr);
    // The three moves count; the endless rotation does not.
    EXPECT_EQ(ActionManager::getInstance().runningFiniteActions(), 3u);
    EXPECT_EQ(ActionManager::getInstance().runningFiniteActionsUnder(scene), 3u);
    // A node with no children and no actions has nothing running under it, however much runs
    // elsewhere.
    EXPECT_EQ(ActionManager::getInstance().runningFiniteActionsUnder(Node::create()), 0u);
    // Stops just one of the two actions with tag 1, so the count goes from 4 to 3;
    // stopAllActionsByTag then takes the other.
    n->stopActionByTag(1);
    EXPECT_EQ(n->getNumberOfRunningActions(), 3u);
    n->stopAllActionsByTag(1);
    EXPECT_EQ(n->getNumberOfRunningActions(), 2u);
    n->stopAction(two);
    EXPECT_EQ(n->getNumberOfRunningActions(), 1u);
    n->pause();
    EXPECT_EQ(ActionManager::getInstance().runningFiniteActions(), 0u);
    n->stopAllActions();
    EXPECT_EQ(n->getNumberOfRunningActions(), 0u);
}

// Callbacks that stop actions or free nodes mid-update: ASan checks nothing freed is touched.
TEST_F(Stage, CallbacksMayStopActionsAndFreeNodesDuringTheUpdate) {
    Node* a = addNode();
    Node* b = addNode();
    b->runAction(MoveBy::create(1, Vec2(10, 0)));
    // Weak pointers tell whether the nodes were freed without keeping them alive themselves.
    WeakPtr<Node> wa(a), wb(b);
    bool afterStop = false;
    // The callback fires on frame 6. It frees another node whose move is still running, then stops
    // the sequence it is being called from, so the callback after it must not run.
    a->runAction(Sequence::create(DelayTime::create(0.1f), CallFunc::create([&] {
                                      b->removeFromParent();  // frees b and its running move
                                      a->stopAllActions();    // stops this very sequence
                                  }),
                                  CallFunc::create([&] { afterStop = true; })));
    // A second sequence on the same node, which stopAllActions has to take as well for the count
    // below to be 0.
    a->runAction(Sequence::create(DelayTime::create(0.2f), RemoveSelf::create()));
    frames(6);
    EXPECT_FALSE(afterStop);  // the rest of a stopped sequence does not run
    EXPECT_EQ(a->getNumberOfRunningActions(), 0u);
    EXPECT_TRUE(wb.expired());
    EXPECT_FALSE(wa.expired());

    // A node whose action removes it (and whose last reference that was) goes cleanly.
    Node* c = addNode();
    WeakPtr<Node> wc(c);
    c->runAction(Sequence::create(MoveBy::create(0.1f, Vec2(1, 1)), RemoveSelf::create()));
    // Six frames complete the move, and RemoveSelf follows within the same frame, so the node must
    // be gone by now.
    frames(6);
    EXPECT_TRUE(wc.expired());
    EXPECT_EQ(ActionManager::getInstance().runningFiniteActions(), 0u);
}

// A move followed by its reverse, and a scaling followed by its reverse, bring the node back to
// where it began. The four steps take 15 frames each, 60 in all.
TEST_F(Stage, ReversedAndClonedActionsRunIndependently) {
    Node* n = addNode();
    auto* move = MoveBy::create(0.25f, Vec2(20, 10));
    n->runAction(Sequence::create(move, move->reverse(), ScaleBy::create(0.25f, 2), ScaleBy::create(0.25f, 2)->reverse()));
    Node* m = addNode();
    // The original already belongs to the sequence on the first node, so this node gets a clone.
    // It ends at (20, 10) on its own, untouched by the reversal there.
    m->runAction(move->clone());
    frames(60);
    EXPECT_EQ(n->getPosition(), Vec2(0, 0));
    EXPECT_EQ(n->getScale(), 1);
    EXPECT_EQ(m->getPosition(), Vec2(20, 10));
}

TEST_F(Stage, NestedCompositionsKeepCallbacksOnTheFrameTheirTimeIsReached) {
    Node* n = addNode();
    std::vector<std::string> log;
    auto mark = [&](const char* what) {
        // Records the frame being run, as the frame count goes up only afterwards.
        return CallFunc::create([&, what] { log.push_back(std::string(what) + "@" + std::to_string(frameNo() + 1)); });
    };
    // The inner sequence ends at 0.25 s, the rounds take 0.05 s each, the eased move ends at 0.6 s.
    n->runAction(Sequence::create(Sequence::create(MoveBy::create(0.25f, Vec2(5, 0)), mark("inner")), mark("outer"),
                                  Repeat::create(Sequence::create(DelayTime::create(0.05f), mark("round")), 2),
                                  EaseSineInOut::create(MoveTo::create(0.25f, Vec2(0, 0))), mark("done")));
    frames(40);
    // "inner" and "outer" share frame 15 because leaving a nested sequence costs no frame. Each
    // round adds 3 frames, giving 18 and 21, and the eased move adds 15, giving 36.
    EXPECT_EQ(log, (std::vector<std::string>{"inner@15", "outer@15", "round@18", "round@21", "done@36"}));
    EXPECT_EQ(n->getPosition(), Vec2(0, 0));
}

TEST_F(Stage, AnActionRunsOnOneNodeAtATime) {
    Node* a = addNode();
    Node* b = addNode();
    // The reference keeps the action alive after it has finished on the first node, so that it can
    // be run again on the second.
    RefPtr<Action> move = MoveBy::create(0.25f, Vec2(10, 0));
    a->runAction(move);
    b->runAction(move);  // refused: it would be torn away from a
    EXPECT_EQ(b->getNumberOfRunningActions(), 0u);
    frames(15);
    EXPECT_EQ(a->getPosition(), Vec2(10, 0));
    b->runAction(move);  // finished on a: free to run again
    frames(15);
    EXPECT_EQ(b->getPosition(), Vec2(10, 0));
}

// Reversing turns the order round and reverses each part: first Place at (1, 1), then a move by
// (-4, 0), then Show.
TEST_F(Stage, ReversedSequenceOfInstantsAndMoves) {
    Node* n = addNode();
    auto* seq = Sequence::create(Hide::create(), MoveBy::create(0.25f, Vec2(4, 0)), Place::create(Vec2(1, 1)));
    auto* back = seq->reverse();
    ASSERT_NE(back, nullptr);
    n->runAction(back);
    // Place takes no time, so the first frame already holds one fifteenth of the move, counted
    // from (1, 1).
    frames(1);
    EXPECT_EQ(n->getPosition(), Vec2(1, 1) + Vec2(-4.0f / 15, 0));
    frames(14);
    EXPECT_TRUE(n->isVisible());  // the reverse of Hide is Show
    // The full move takes x from 1 to -3.
    EXPECT_EQ(n->getPosition(), Vec2(-3, 1));
    EXPECT_EQ(Sequence::create(FadeIn::create(1))->reverse(), nullptr);  // a fade has no reverse
}

TEST_F(Stage, ProgressToMovesAProgressBarAndLeavesOtherNodesAlone) {
    auto* bar = ProgressTimer::create(Sprite::createWithTexture(TextureCache::getInstance().getWhiteTexture()));
    ASSERT_NE(bar, nullptr);
    bar->setPercentage(20);
    scene->addChild(bar);
    bar->runAction(ProgressTo::create(0.25f, 70));
    Node* plain = addNode();
    plain->runAction(ProgressTo::create(0.25f, 70));  // not a bar: nothing to move, still ends
    // After 14 of 15 frames the bar stands at 20 + 50 * 14 / 15, about 66.7, so it lies between 60
    // and 70. That shows it moves gradually from its own start value; the next frame must land on
    // exactly 70.
    frames(14);
    EXPECT_GT(bar->getPercentage(), 60);
    EXPECT_LT(bar->getPercentage(), 70);
    frames(1);
    EXPECT_EQ(bar->getPercentage(), 70);
    EXPECT_EQ(plain->getNumberOfRunningActions(), 0u);
}
