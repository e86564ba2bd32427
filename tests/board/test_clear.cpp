// Clearing a cell: boxes, blocks, flowers, cracking eggs, the fruit tree, frogs, sleepers,
// sheep leaving on grass, and the hammer's clear without neighbour effects.
#include "BoardFixture.h"

using namespace engine;

class ClearTest : public BoardTest {
protected:
    void board(std::vector<std::string> candy, std::vector<std::string> block = {}, const std::string& target = "1,50",
               std::vector<std::string> ice = {}, std::vector<std::string> blockNew = {}) {
        MapText m;
        m.title = allCells();
        m.start = rows("........");
        m.candy = std::move(candy);
        m.block = std::move(block);
        m.ice = std::move(ice);
        m.blockNew = std::move(blockNew);
        ASSERT_TRUE(load(m, LevelText{.target = target}));
        ASSERT_TRUE(scene->isSetupDone()) << scene->getSetupError();
    }
};

TEST_F(ClearTest, BoxesLoseLayersThenThePieceGoes) {
    board(rows("88888888"));
    at(3, 3)->setType(1, -3);
    scene->removeCandy(3, 3);
    EXPECT_EQ(stateAt(3, 3), -2);
    scene->removeCandy(3, 3);
    EXPECT_EQ(stateAt(3, 3), 0);
    EXPECT_EQ(scene->removedCount, 0);
    scene->removeCandy(3, 3);
    EXPECT_EQ(at(3, 3), nullptr);
    EXPECT_EQ(scene->removedCount, 1);
    EXPECT_EQ(scene->targetSlots[0]->count, 1);
}

TEST_F(ClearTest, BlocksLoseALayerPerHitAndBoxesShieldThem) {
    board({"88888888", "88888888", "88888888", "88828888", "88818888", "88888888", "88888888", "88888888"});
    // (3, 4) becomes a five-layer block; (3, 3) a boxed vegetable under it.
    at(3, 4)->setType(25, 0);
    at(3, 3)->setType(1, -1);
    scene->removeCandy(3, 3);  // the box breaks; the block is not touched
    EXPECT_EQ(typeAt(3, 4), 25);
    int removedBefore = scene->removedCount;
    for (int hit = 0; hit < 5; ++hit) {
        scene->addCandy(3, 3, 1, 0);
        scene->removeCandy(3, 3);
        if (hit < 4) {
            EXPECT_EQ(typeAt(3, 4), 24 - hit);
        }
    }
    EXPECT_EQ(at(3, 4), nullptr);
    EXPECT_EQ(scene->removedCount, removedBefore + 5 + 1);  // five vegetables and the block
    EXPECT_EQ(scene->targetSlots[0]->count, 5);             // blocks are never credited
}

TEST_F(ClearTest, FlowersAndCrackingEggsGrowAndWaitToBeCleared) {
    board({"88888888", "88888888", "88888888", "88888888", "88818888", "88888888", "88888888", "88888888"},
          {"88888888", "88888888", "88888888", "888W8888", "........", "........", "........", "........"}, "13,1,35,1", {},
          {"........", "........", "........", "........", "........", "...K....", "........", "........"});
    ASSERT_EQ(typeAt(3, 4), 13);
    ASSERT_EQ(typeAt(3, 2), 35);
    takeEffects();
    // A boxed piece shields them.
    at(3, 3)->setType(1, -2);
    scene->removeCandy(3, 3);
    EXPECT_EQ(stateAt(3, 4), 0);
    EXPECT_EQ(stateAt(3, 2), 0);
    // A sleeping piece does not: it is cleared without credit but its neighbours are hit.
    at(3, 3)->setType(1, 1);
    int removed = scene->removedCount;
    scene->removeCandy(3, 3);
    EXPECT_EQ(scene->removedCount, removed);
    EXPECT_EQ(stateAt(3, 4), 1);
    EXPECT_EQ(stateAt(3, 2), 1);
    auto effects = takeEffects();
    EXPECT_TRUE(effectPlayed(effects, "sounds/flower.wav"));
    EXPECT_TRUE(effectPlayed(effects, "sounds/egg_break.wav"));
    for (int hit = 0; hit < 3; ++hit) {
        scene->addCandy(3, 3, 1, 0);
        scene->removeCandy(3, 3);
    }
    EXPECT_EQ(stateAt(3, 4), 3);
    EXPECT_EQ(stateAt(3, 2), 3);  // stops at its hatched state
    EXPECT_EQ(at(3, 2)->getSpriteFrame(), SpriteFrameCache::getInstance().getSpriteFrameByName("v36_0.png"));
    ASSERT_EQ(scene->pendingRemoveCandies.size(), 2u);
    // The board rests: the pending creatures are cleared and credited.
    scene->onClearEndFinish(1);  // (the refill that follows drops filler into their cells)
    EXPECT_NE(typeAt(3, 4), 13);
    EXPECT_NE(typeAt(3, 2), 35);
    EXPECT_EQ(scene->targetSlots[0]->count, 1);
    EXPECT_EQ(scene->targetSlots[1]->count, 1);
}

TEST_F(ClearTest, FruitTreeReleasesFruitOnlyForAFruitTarget) {
    for (const char* target : {"19,3", "1,3"}) {
        SCOPED_TRACE(target);
        board({"88888888", "88888888", "88888888", "88888888", "88818888", "88888888", "88888888", "88888888"},
              {"........", "........", "........", "...T....", "........", "........", "........", "........"}, target);
        scene->removeCandy(3, 3);
        EXPECT_EQ(typeAt(3, 4), 18);  // the tree stays
        if (std::string(target) == "19,3") {
            EXPECT_EQ(scene->targetSlots[0]->count, 1);
            EXPECT_EQ(scene->pieceLayer->getChildrenCount(), 1u);  // the fruit flies to its slot
            advance(3);
            EXPECT_EQ(scene->pieceLayer->getChildrenCount(), 0u);
        } else {
            EXPECT_EQ(scene->targetSlots[0]->count, 1);  // only the vegetable itself
            EXPECT_EQ(scene->pieceLayer->getChildrenCount(), 1u);
        }
    }
}

TEST_F(ClearTest, OnlyTheLastFrogInOrderJumps) {
    // Frogs above and to the left of (3, 3): up comes first, left last.
    board({"88888888", "88888888", "88888888", "888F8888", "88F18888", "88888888", "88888888", "88888888"});
    Candy* up = at(3, 4);
    Candy* left = at(2, 3);
    scene->removeCandy(3, 3);
    EXPECT_EQ(at(3, 3), left);
    EXPECT_EQ(at(2, 3), nullptr);
    EXPECT_EQ(at(3, 4), up);
    EXPECT_TRUE(left->isMoving);
    advance(0.25);
    EXPECT_FALSE(left->isMoving);
    EXPECT_EQ(left->getPosition(), GameScene::xyToBoxPos(3, 3));

    // A frog still running an action does not jump.
    scene->addCandy(2, 3, 1, 0);
    left->runAction(DelayTime::create(1));
    scene->removeCandy(2, 3);
    EXPECT_EQ(at(2, 3), nullptr);
    EXPECT_EQ(at(3, 3), left);
}

TEST_F(ClearTest, CreditedPieceFliesToItsSlot) {
    board(rows("88888888"));
    scene->removeCandy(1, 1);
    EXPECT_EQ(scene->targetSlots[0]->count, 0);  // type 8 is not a target
    EXPECT_EQ(scene->removedCount, 1);
    scene->addCandy(1, 1, 1, 0);
    at(1, 1)->setNumber(4);
    scene->removeCandy(1, 1);
    EXPECT_EQ(scene->targetSlots[0]->count, 5);
    ASSERT_EQ(scene->pieceLayer->getChildrenCount(), 1u);
    Vec2 slot = scene->getSlotPos(0);
    advance(0.2 + (GameScene::xyToBoxPos(1, 1) + Vec2(10, 10)).distance(slot) / 300 + 0.05);
    EXPECT_EQ(scene->pieceLayer->getChildrenCount(), 0u);
}

TEST_F(ClearTest, HammerLeavesTheNeighboursAlone) {
    board({"88888888", "88888888", "88888888", "88818888", "88818888", "88888888", "88888888", "88888888"},
          {"........", "........", "........", "...B....", "........", "........", "........", "........"});
    ASSERT_EQ(typeAt(3, 4), 21);
    scene->removeCandy(3, 3, true);
    EXPECT_EQ(at(3, 3), nullptr);
    EXPECT_EQ(typeAt(3, 4), 21);
    EXPECT_EQ(scene->targetSlots[0]->count, 1);
    scene->addCandy(3, 3, 1, 0);
    scene->removeCandy(3, 3);
    EXPECT_EQ(at(3, 4), nullptr);  // the last layer goes with an ordinary clear
}

TEST_F(ClearTest, SheepAndFrogsLeaveOnGrass) {
    board({"88888888", "88888888", "88888888", "88888888", "8ShF8888", "88888888", "88888888", "88888888"}, {}, "11,1,32,1",
          {"........", "........", "........", "........", ".ggg....", "........", "........", "........"});
    takeEffects();
    at(3, 3)->isMoving = 1;
    EXPECT_EQ(scene->removeXR(3, 3), 0);  // a jumping frog stays until it lands
    at(3, 3)->isMoving = 0;
    EXPECT_EQ(scene->removeXR(1, 3), 1);
    EXPECT_EQ(scene->removeXR(2, 3), 1);
    EXPECT_EQ(scene->removeXR(3, 3), 1);
    EXPECT_EQ(scene->removeXR(4, 3), 0);
    EXPECT_EQ(scene->targetSlots[0]->count, 1);  // the second sheep never counts
    EXPECT_EQ(scene->targetSlots[1]->count, 1);
    EXPECT_TRUE(effectPlayed(takeEffects(), "sounds/sheep.wav"));
}
