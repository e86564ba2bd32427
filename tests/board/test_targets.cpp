// Targets, score, stars and moves.
#include "BoardFixture.h"

#include "app/Director.h"

using namespace engine;

// Fixture for the counters around the board. Most tests load a small quiet board, write the slot
// counts by hand and call the update method themselves, so no pieces have to be cleared to reach a
// given score.
class TargetTest : public BoardTest {
protected:
    void board(LevelText info) {
        MapText m;
        m.title = allCells();
        m.start = rows("........");
        // The top row comes first. The 1 at (2, 1) can drop to (2, 0) and complete a line with the
        // two in the corner, so the board has a move.
        m.candy = {"88888888", "88888888", "88888888", "88888888", "88888888", "88888888", "88188888", "11288888"};
        // Each board gets a level number of its own, also when one test loads several.
        ASSERT_TRUE(load(m, info, ++level));
        ASSERT_TRUE(scene->isSetupDone()) << scene->getSetupError();
    }
    int level = 0;
};

TEST_F(TargetTest, ScoreIsThePercentCollectedWithIntegerDivision) {
    struct Case {
        // Pairs of piece type and goal: "1,10,2,20" asks for 10 of type 1 and 20 of type 2. The
        // counts follow in slot order.
        const char* target;
        std::vector<int> counts;
        int score;
    };
    const Case cases[] = {
        {"1,10,2,20", {10, 5}, 50},
        {"1,10,2,20", {12, 20}, 106},  // 3200 / 30
        {"1,3", {1}, 33},
        {"1,1,2,1,3,1,4,1,5,100", {1, 1, 1, 1, 100}, 100},  // only the first four count
        {"1,0", {0}, 0},                                    // goals that sum to nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        board(LevelText{.target = c.target});
        // With counts 10 and 5 against goals 10 and 20 the score is 15 * 100 / 30 = 50. Pieces
        // beyond a goal count in full, which is how 12 and 20 come to 106.
        for (size_t i = 0; i < c.counts.size(); ++i) scene->targetSlots[i]->count = c.counts[i];
        scene->updateTargetShow();
        EXPECT_EQ(scene->score, c.score);
        EXPECT_EQ(scene->lbScore->getString(), std::to_string(c.score));
    }
}

TEST_F(TargetTest, StarsAndTheScoreBar) {
    struct Case {
        int score, stars;
    };
    // Pairs on both sides of each threshold: reaching it exactly already earns the star.
    const Case cases[] = {{29, 0}, {30, 1}, {59, 1}, {60, 2}, {89, 2}, {90, 3}, {140, 3}};
    // With a single goal of 100 the count equals the score, so the loop can set scores directly.
    board(LevelText{.one = 30, .two = 60, .three = 90, .target = "1,100"});
    for (const Case& c : cases) {
        scene->targetSlots[0]->count = c.score;
        scene->updateScore();
        EXPECT_EQ(scene->getStars(), c.stars) << c.score;
        // The bar is full at 110, not 100: a score of 90 fills about 81.8 percent, and 140 would
        // give 127 but is capped.
        EXPECT_FLOAT_EQ(scene->scoreBar->getPercentage(), std::min(100.0f, c.score * 100.0f / 110)) << c.score;
    }
    // The star marks sit at their thresholds along the star layer.
    float w = scene->layerStars->getContentSize().width;
    EXPECT_FLOAT_EQ(scene->layerStars->getChildByTag(0)->getPositionX(), 30 * w / 110);
    EXPECT_FLOAT_EQ(scene->layerStars->getChildByTag(2)->getPositionX(), 90 * w / 110);
}

TEST_F(TargetTest, TargetPanelAndCheckMark) {
    // Three goals fill the slots with tags 0 to 2, and the fourth stays hidden.
    board(LevelText{.target = "1,2,7,1,35,4"});
    Node* panel = scene->layerTargetFruit.get();
    EXPECT_TRUE(panel->getChildByTag(0)->isVisible());
    EXPECT_TRUE(panel->getChildByTag(2)->isVisible());
    EXPECT_FALSE(panel->getChildByTag(3)->isVisible());
    auto* icon = dynamic_cast<Sprite*>(panel->getChildByTag(1)->getChildByTag(1));
    // The icon's frame does not simply follow from the type number: type 7 shows v7_2 and type 35
    // shows v36_0.
    EXPECT_EQ(icon->getSpriteFrame(), SpriteFrameCache::getInstance().getSpriteFrameByName("v7_2.png"));
    icon = dynamic_cast<Sprite*>(panel->getChildByTag(2)->getChildByTag(1));
    EXPECT_EQ(icon->getSpriteFrame(), SpriteFrameCache::getInstance().getSpriteFrameByName("v36_0.png"));
    auto* label = dynamic_cast<Label*>(panel->getChildByTag(0)->getChildByTag(0));
    EXPECT_EQ(label->getString(), "0/2");
    // Drops the sounds of loading, so that only those of the updates below are counted.
    takeEffects();
    // The goal of 2 is reached on the second of the four updates. The two after it must not add
    // another mark or play the sound again.
    for (int i = 0; i < 4; ++i) {
        scene->targetSlots[0]->count++;
        scene->updateTargetShow();
    }
    EXPECT_EQ(label->getString(), "4/2");
    int marks = 0;
    for (Node* child : panel->getChildByTag(0)->getChildren()) marks += child->getTag() == 100;
    EXPECT_EQ(marks, 1);
    int sounds = 0;
    for (auto& e : takeEffects()) sounds += e == "sounds/slot_finish.wav";
    EXPECT_EQ(sounds, 1);
    // The first slot is over its goal, but its surplus does not make up for the other two, which
    // are still at 0.
    EXPECT_FALSE(scene->isTargetFinished());
    scene->targetSlots[1]->count = 1;
    scene->targetSlots[2]->count = 4;
    EXPECT_TRUE(scene->isTargetFinished());
    // Looks a slot up by piece type: 35 is the third goal, so index 2, and a type that is no goal
    // gives -1.
    EXPECT_EQ(scene->getCandySlotIndex(35), 2);
    EXPECT_EQ(scene->getCandySlotIndex(3), -1);
}

TEST_F(TargetTest, MovesAndTheLowMovesHint) {
    struct Case {
        int before;
        bool hint;
    };
    // The hint depends on the moves left after the step: 7 to 6 shows none, 6 to 5 does.
    for (Case c : {Case{7, false}, Case{6, true}, Case{1, true}}) {
        board(LevelText{.move = c.before});
        scene->removeStep();
        EXPECT_EQ(scene->movesLeft, c.before - 1);
        EXPECT_EQ(scene->movesUsed, 1);
        EXPECT_EQ(scene->movesLabel->getString(), std::to_string(c.before - 1));
        EXPECT_EQ(scene->movesLabel->getChildByTag(1) != nullptr, c.hint) << c.before;
    }
    scene->removeStep();  // none left: nothing changes
    EXPECT_EQ(scene->movesLeft, 0);
    EXPECT_EQ(scene->movesUsed, 1);
    // Set by hand to act as a level that has ended. Adding moves must reopen it and use up the
    // boost.
    scene->isFinished = true;
    scene->addStep(5);
    EXPECT_EQ(scene->movesLeft, 5);
    EXPECT_FALSE(scene->isFinished);
    EXPECT_FALSE(scene->canUseBoostPlus5);
    EXPECT_EQ(scene->movesLabel->getString(), "5");
    scene->removeAllStep();
    EXPECT_EQ(scene->movesLabel->getString(), "0");
}

TEST_F(TargetTest, SlotPositionsAndLevelState) {
    board(LevelText{.one = 25, .target = "1,10,2,10"});
    Size screen = Director::getInstance().getVisibleSize();
    float s = scene->bottomLayer->getScale();
    Vec2 p = scene->getSlotPos(1);
    // Slots are 65 apart, so the middle of slot 1 is at 1.5 * 65 + 60 = 157.5.
    EXPECT_FLOAT_EQ(p.x, 1.5f * 65 + 60);
    // The result is in the piece layer's coordinates, so the bottom layer's offset and scale are
    // taken out of the screen height.
    EXPECT_FLOAT_EQ(p.y, 160 + (screen.height - scene->bottomLayer->getPositionY() - 35) / s);
    // On screen that is 35 points under the top edge.
    EXPECT_NEAR(scene->pieceLayer->convertToWorldSpace(p).y, screen.height - 35, 0.01);
    // 5 of 20 pieces make a score of 25, exactly the one-star threshold that is reported as the
    // pass score.
    scene->targetSlots[0]->count = 5;
    scene->updateScore();
    scene->removedCount = 42;
    LevelState* st = scene->getLevelState();
    // Repeated calls return the same object, not a new one each time.
    EXPECT_EQ(st, scene->getLevelState());
    EXPECT_EQ(st->score, 25);
    EXPECT_EQ(st->passScore, 25);
    EXPECT_EQ(st->removedCount, 42);
    // Points at the scene's own slots, so it must not be used once the scene is gone.
    EXPECT_EQ(st->targets, &scene->targetSlots);
    EXPECT_TRUE(st->canUseBoostPlus5);
}
