// The piece: pictures by type and state, overlays, the kind questions and the counter badge.
#include "BoardFixture.h"

#include "Candy.h"

using namespace engine;

// Checks single pieces without loading a board: each test creates them from a type and a state,
// changes them through setType, setToFinalState or the number calls, and reads back the result.
// The pictures come from the shared sprite frame cache, so creation depends on the frames being
// there first. Most pieces are held in a RefPtr; the liveness test counts references by hand
// instead.
class CandyTest : public BoardTest {};

TEST_F(CandyTest, PictureFollowsTypeAndState) {
    struct Case {
        int type, state;
        const char* frame;
        bool box;
        const char* overlay;
        bool sleeping;
    };
    // A negative state is a box around the piece, so the picture stays that of state 0: {3, -3}
    // shows v3_0.png plus a child tagged kBoxTag. State 1 means asleep for colour 4 but is a
    // growth stage for type 7, which gets its own picture and no sleep overlay.
    const Case cases[] = {
        {3, -3, "v3_0.png", true, "k_bz_2.png", false}, {3, -1, "v3_0.png", true, "k_bz.png", false},
        {3, -2, "v3_0.png", true, "k_bz_1.png", false}, {4, 1, "v4_1.png", false, "", true},
        {35, 3, "v36_0.png", false, "", false},         {35, 4, "v36_0.png", false, "", false},
        {35, 2, "v35_2.png", false, "", false},         {7, 1, "v7_1.png", false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "," + std::to_string(c.state));
        RefPtr<Candy> p = Candy::create(c.type, c.state);
        ASSERT_TRUE(p);
        EXPECT_EQ(Candy::getSpriteName(c.type, c.state), c.frame);
        EXPECT_EQ(p->getSpriteFrame(), SpriteFrameCache::getInstance().getSpriteFrameByName(c.frame));
        EXPECT_EQ(p->getChildByTag(Candy::kBoxTag) != nullptr, c.box);
        EXPECT_EQ(p->getChildByTag(Candy::kSleepTag) != nullptr, c.sleeping);
    }
    // setType on an existing piece has to remove the old overlay as well as change the state.
    RefPtr<Candy> boxed = Candy::create(3, -3);
    boxed->setType(3, 0);
    EXPECT_EQ(boxed->getChildByTag(Candy::kBoxTag), nullptr);
    RefPtr<Candy> asleep = Candy::create(4, 1);
    asleep->setType(4, 0);
    EXPECT_EQ(asleep->getChildByTag(Candy::kSleepTag), nullptr);
    // A sleep cell takes the box off and puts the piece to sleep.
    RefPtr<Candy> toSleep = Candy::create(2, -1);
    toSleep->setType(2, 1);
    EXPECT_EQ(toSleep->getChildByTag(Candy::kBoxTag), nullptr);
    EXPECT_NE(toSleep->getChildByTag(Candy::kSleepTag), nullptr);
}

TEST_F(CandyTest, CreateFailsWithoutTheFirstFrame) {
    SpriteFrameCache::getInstance().removeAll();
    EXPECT_EQ(Candy::create(1, 0), nullptr);
}

TEST_F(CandyTest, KindQuestions) {
    struct Case {
        int type, state;
        bool match, move, final;
    };
    // The three answers are independent. A boxed colour {1, -2} still matches but cannot move,
    // while {13, 3} is final yet neither matches nor moves. Type 7 is final at state 2, type 17 at
    // state 3.
    const Case cases[] = {
        {1, 0, true, true, true},      {1, -2, true, false, false},  {1, 1, true, true, true},     {7, 0, true, true, false},
        {7, 2, true, true, true},      {7, -1, true, false, false},  {17, 0, true, true, false},   {17, 3, true, true, true},
        {11, 0, false, true, true},    {12, 0, false, true, false},  {13, 2, false, false, false}, {13, 3, false, false, true},
        {15, 0, false, false, false},  {18, 0, false, false, false}, {21, 0, false, false, false}, {31, 0, false, false, false},
        {32, 0, false, false, true},   {35, 3, false, false, true},  {8, 0, false, true, false},   {14, 0, false, false, false},
        {10, -1, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "," + std::to_string(c.state));
        RefPtr<Candy> p = Candy::create(c.type, c.state);
        EXPECT_EQ(p->isCanMatchType(), c.match);
        EXPECT_EQ(p->canMove(), c.move);
        EXPECT_EQ(p->isFinalState(), c.final);
    }
}

TEST_F(CandyTest, SameAndFinalState) {
    // For a colour the state is ignored, so boxed and sleeping pieces of type 2 are the same. Type
    // 7 must also agree in stage.
    RefPtr<Candy> a = Candy::create(2, -1), b = Candy::create(2, -3), c = Candy::create(2, 1);
    EXPECT_TRUE(a->isSame(b.get()));
    EXPECT_TRUE(a->isSame(c.get()));
    EXPECT_FALSE(a->isSame(nullptr));
    RefPtr<Candy> e0 = Candy::create(7, 0), e1 = Candy::create(7, 1), e1b = Candy::create(7, 1);
    EXPECT_FALSE(e0->isSame(e1.get()));
    EXPECT_TRUE(e1->isSame(e1b.get()));

    struct Case {
        int type, state, after;
    };
    // Growing types jump to their last stage, sleepers wake (3, 1 gives 0), and a box stays on (3,
    // -2 is unchanged). Type 13 keeps state 2, but state 4 comes back to 3.
    const Case cases[] = {{7, 0, 2},  {17, 1, 3},  {13, 2, 2}, {13, 4, 3}, {35, 3, 3},
                          {11, 0, 0}, {3, -2, -2}, {3, 1, 0},  {21, 0, 0}};
    for (const Case& k : cases) {
        RefPtr<Candy> p = Candy::create(k.type, k.state);
        p->setToFinalState();
        EXPECT_EQ(p->getState(), k.after) << k.type << "," << k.state;
    }
}

TEST_F(CandyTest, NumberBadgeAndCellIdentity) {
    RefPtr<Candy> p = Candy::create(1, 0);
    p->setNumber(-5);
    EXPECT_EQ(p->getNumber(), 0);
    EXPECT_FALSE(p->getNumberLabel()->isVisible());
    EXPECT_FALSE(p->getNumberBadge()->isVisible());
    p->setNumber(3);
    EXPECT_EQ(p->getNumberLabel()->getString(), "3");
    EXPECT_TRUE(p->getNumberLabel()->isVisible());
    // 3 - 10 would be -7; the counter stops at 0.
    p->addNumber(-10);
    EXPECT_EQ(p->getNumber(), 0);

    RefPtr<Candy> q = Candy::create(5, 0);
    p->setPosXY(3, 4);
    q->setPosXY(3, 4);
    // Equality compares cells, not kinds: types 1 and 5 are equal while both sit at (3, 4).
    EXPECT_TRUE(*p == q.get());
    EXPECT_EQ(p->getIdx(), 31);
    q->setPosXY(4, 3);
    EXPECT_FALSE(*p == q.get());
}

TEST_F(CandyTest, LivenessWithoutTouchingFreedMemory) {
    Candy* raw = Candy::create(1, 0);
    raw->retain();
    EXPECT_TRUE(Candy::isLive(raw));
    raw->release();
    AutoreleasePool::getInstance().clear();  // the last count goes: the piece is destroyed
    // The pointer dangles by now, so isLive has to answer from the address alone.
    EXPECT_FALSE(Candy::isLive(raw));
}
