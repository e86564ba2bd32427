// The turn end of creatures and special cells: rabbits, pigs, grass and sleep cells.
#include "BoardFixture.h"

using namespace engine;

class CreatureTest : public BoardTest {
protected:
    void board(std::vector<std::string> candy, std::vector<std::string> block = {}, std::vector<std::string> ice = {},
               const std::string& target = "1,50,2,50") {
        MapText m;
        m.title = allCells();
        m.start = rows("........");
        m.candy = std::move(candy);
        m.block = std::move(block);
        m.ice = std::move(ice);
        ASSERT_TRUE(load(m, LevelText{.target = target}));
        ASSERT_TRUE(scene->isSetupDone()) << scene->getSetupError();
    }
};

TEST_F(CreatureTest, RabbitEatsAPlainPieceOfItsColour) {
    board({"R8888888", "88888888", "82888888", "88888888", "88888888", "88882888", "8Q888888", "88888888"});
    Candy* rabbit = scene->rabbitA.get();
    at(4, 2)->setType(2, -1);  // boxed: not food
    Candy* food = at(1, 5);
    EXPECT_FLOAT_EQ(scene->checkMoveAnimal(rabbit, 2), 0.5f);
    EXPECT_FALSE(Candy::isLive(food) && food->getParent());
    EXPECT_EQ(at(1, 5), rabbit);
    EXPECT_EQ(at(0, 7), nullptr);
    EXPECT_TRUE(scene->getIsPoping());
    advance(0.5);
    EXPECT_FALSE(scene->getIsPoping());
    EXPECT_EQ(rabbit->getPosition(), GameScene::xyToBoxPos(1, 5));
    // Nothing of colour 4 on the board: the second rabbit stays and the turn does not wait.
    EXPECT_FLOAT_EQ(scene->checkMoveAnimal(scene->rabbitB.get(), 4), 0.0f);
    EXPECT_EQ(typeAt(1, 1), 16);
    EXPECT_FLOAT_EQ(scene->checkMoveAnimal(nullptr, 2), 0.0f);
}

TEST_F(CreatureTest, AHitRabbitSleepsThreeTurnEnds) {
    board({"R2888888", "18888888", "88888888", "88888888", "88888888", "88888888", "88888888", "88888888"});
    Candy* rabbit = scene->rabbitA.get();
    scene->removeCandy(0, 6);  // the piece under the rabbit
    EXPECT_EQ(rabbit->getState(), 1);
    EXPECT_EQ(rabbit->countdown, 3);
    for (int end = 0; end < 3; ++end) {
        EXPECT_FLOAT_EQ(scene->checkMoveAnimal(rabbit, 2), 0.0f) << end;
        EXPECT_EQ(at(1, 7)->getType(), 2);
    }
    EXPECT_EQ(rabbit->getState(), 0);  // awake from the third turn end, eats from the fourth
    EXPECT_FLOAT_EQ(scene->checkMoveAnimal(rabbit, 2), 0.5f);
    EXPECT_EQ(at(1, 7), rabbit);
}

TEST_F(CreatureTest, PigEatsPlainNeighbours) {
    board({"88888888", "88888888", "88818888", "88828888", "88818888", "88888888", "88888888", "88888888"},
          {"........", "........", "........", "..1P1...", "........", "........", "........", "........"});
    // The pig sits at (3, 4); the block layer has no GID for '1' so its sides are filled by hand.
    scene->setCandyAt(2, 4, nullptr);
    scene->setCandyAt(4, 4, nullptr);
    scene->addCandy(2, 4, 1, 0);
    scene->addCandy(4, 4, 2, -2);
    ASSERT_EQ(typeAt(3, 4), 31);
    scene->checkPig();
    EXPECT_EQ(at(3, 5), nullptr);
    EXPECT_EQ(at(3, 3), nullptr);
    EXPECT_EQ(at(2, 4), nullptr);
    EXPECT_NE(at(4, 4), nullptr);  // a boxed neighbour survives
    EXPECT_EQ(scene->removedCount, 0);
    EXPECT_EQ(scene->targetSlots[0]->count, 0);

    scene->addCandy(3, 5, 1, 0);
    at(3, 4)->setType(31, 1);
    at(3, 4)->countdown = 2;
    scene->checkPig();
    EXPECT_EQ(stateAt(3, 4), 1);
    EXPECT_NE(at(3, 5), nullptr);
    scene->checkPig();
    EXPECT_EQ(stateAt(3, 4), 0);
    EXPECT_NE(at(3, 5), nullptr);  // it does not eat in the turn it wakes
    scene->checkPig();
    EXPECT_EQ(at(3, 5), nullptr);
}

TEST_F(CreatureTest, GrassAndSleepCells) {
    board({"88888888", "88888888", "88888888", "88888888", "1a3b1888", "88888888", "88888888", "88888888"}, {},
          {"........", "........", "........", "........", "gggss...", "........", "........", "........"});
    at(4, 3)->setType(1, -1);  // boxed on a sleep cell
    at(0, 3)->setNumber(2);
    scene->checkGrass();
    EXPECT_EQ(at(0, 3)->getNumber(), 3);  // target colour on grass
    EXPECT_EQ(stateAt(1, 3), 0);          // asleep on grass: wakes without gaining
    EXPECT_EQ(at(1, 3)->getNumber(), 0);
    EXPECT_EQ(at(2, 3)->getNumber(), 0);  // colour 3 is not a target
    EXPECT_EQ(stateAt(3, 3), 1);          // already asleep on a sleep cell
    EXPECT_EQ(stateAt(4, 3), 1);          // the box comes off, the piece falls asleep
    EXPECT_EQ(at(4, 3)->getNumber(), 0);
    scene->checkGrass();
    EXPECT_EQ(at(1, 3)->getNumber(), 1);
    EXPECT_EQ(at(0, 3)->getNumber(), 4);
}
