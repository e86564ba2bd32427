// Board set-up from a level's map: cells, producers, placed pieces, the random fill, the border,
// centring, and map content that is refused.
#include "BoardFixture.h"

#include <filesystem>

#include "DialogStyle.h"
#include "GameData.h"
#include "GameHelpers.h"
#include "app/Director.h"
#include "scene/Label.h"
#include "scene/Scene.h"

using namespace engine;

namespace {
int leaveCount = 0;
RefPtr<Scene> leftTo;
Scene* recordLeave() {
    ++leaveCount;
    leftTo = Scene::create();
    return leftTo.get();
}

// The texts of the toasts on a scene.
std::vector<std::string> toastsOn(Node* n) {
    std::vector<std::string> out;
    for (Node* c : n->getChildren())
        if (c->getLocalZOrder() == kToastZOrder)
            for (Node* part : c->getChildren())
                if (auto* l = dynamic_cast<Label*>(part)) out.push_back(l->getString());
    return out;
}
}  // namespace

class SetupTest : public BoardTest {};

TEST_F(SetupTest, CellsProducersAndColumnEnds) {
    MapText m;
    m.title = {"########", "########", "#.######", "########", "########", "########", "########", "########"};
    m.start = {"PXBP....", "........", "........", "........", "........", "........", "........", "EF......"};
    m.ice = {"........", "........", "........", "g.......", ".s......", "........", "........", "........"};
    m.candy = rows("11221122");
    m.candy[2] = "1.221122";
    ASSERT_TRUE(load(m));
    ASSERT_TRUE(scene->isSetupDone()) << scene->getSetupError();
    EXPECT_EQ(scene->producerMap[0 * 9 + 7], 1);
    EXPECT_EQ(scene->producerMap[1 * 9 + 7], 1);  // start and end on one tile: a producer only
    EXPECT_EQ(scene->producerMap[2 * 9 + 7], 6);
    EXPECT_EQ(scene->producerMap[0 * 9 + 0], 2);
    EXPECT_EQ(scene->producerMap[1 * 9 + 0], 3);
    EXPECT_EQ(scene->columnEnds[0].start, Vec2(0, 7));
    EXPECT_EQ(scene->columnEnds[0].end, Vec2(0, 0));
    EXPECT_EQ(scene->columnEnds[1].end, Vec2(1, 0));
    EXPECT_EQ(scene->cellKind[1 * 9 + 5], 0);  // tile row 2 is cell row 5
    EXPECT_EQ(scene->cellKind[0 * 9 + 4], 2);
    EXPECT_EQ(scene->cellKind[1 * 9 + 3], 3);
    EXPECT_EQ(scene->cellKind[5 * 9 + 5], 1);
    EXPECT_EQ(at(1, 5), nullptr);
    EXPECT_FALSE(scene->isValidCandyXY(1, 5));
    EXPECT_TRUE(scene->isValidXY(1, 5));
    // Checkerboard background squares.
    EXPECT_EQ(scene->titleLayer->getTileGIDAt(Vec2(0, 0)), 1u);
    EXPECT_EQ(scene->titleLayer->getTileGIDAt(Vec2(1, 0)), 5u);
    EXPECT_EQ(scene->titleLayer->getTileGIDAt(Vec2(1, 1)), 1u);
    EXPECT_EQ(scene->movesLeft, 20);
    EXPECT_EQ(scene->movesLabel->getString(), "20");
}

TEST_F(SetupTest, PiecesPlacedByTheMap) {
    MapText m;
    m.title = allCells();
    m.start = producersOnTop();
    m.candy = {"1a.?....", "SRQF....", "E.......", "h.......", "........", "....1...", "........", "........"};
    m.block = {"..x?....", "........", "..B23WTP", "........", "........", "....y.z.", "........", "........"};
    m.blockNew = {"........", "........", "5K......", "........", "........", "........", "........", "........"};
    m.ice = {"........", "........", "........", "........", "........", "......s.", "........", "........"};
    ASSERT_TRUE(load(m, LevelText{.candy = "1,2,3"}));
    ASSERT_TRUE(scene->isSetupDone()) << scene->getSetupError();
    struct Expect {
        int x, y, type, state;
    };
    const Expect pieces[] = {{0, 7, 1, 0},  {1, 7, 1, 1},  {0, 6, 11, 0}, {1, 6, 15, 0}, {2, 6, 16, 0}, {3, 6, 32, 0},
                             {0, 5, 24, 0}, {0, 4, 12, 0}, {2, 5, 21, 0}, {3, 5, 22, 0}, {4, 5, 23, 0}, {5, 5, 13, 0},
                             {6, 5, 18, 0}, {7, 5, 31, 0}, {1, 5, 35, 0}, {4, 2, 0, 0}};
    for (const Expect& e : pieces) {
        SCOPED_TRACE(std::to_string(e.x) + "," + std::to_string(e.y));
        if (e.type == 0) continue;
        EXPECT_EQ(typeAt(e.x, e.y), e.type);
        EXPECT_EQ(stateAt(e.x, e.y), e.state);
    }
    // Cell (0, 5) has both a "blockNew" tile and a hen egg: the layer read first wins.
    EXPECT_EQ(scene->rabbitA.get(), at(1, 6));
    EXPECT_EQ(scene->rabbitB.get(), at(2, 6));
    // A box tile on a random piece: state -1 and the tile goes; the egg types are never boxed.
    EXPECT_EQ(stateAt(2, 7), -1);
    EXPECT_TRUE(at(2, 7)->isBasicType());
    EXPECT_EQ(scene->blockLayer->getTileGIDAt(Vec2(2, 0)), 0u);
    // A box tile under a candy tile: the candy piece without a box, the box tile stays drawn.
    EXPECT_EQ(typeAt(4, 2), 1);
    EXPECT_EQ(stateAt(4, 2), 0);
    EXPECT_EQ(scene->blockLayer->getTileGIDAt(Vec2(4, 5)), 8u);
    // A plain candy tile without properties leaves the cell empty and stays drawn.
    EXPECT_EQ(at(3, 7), nullptr);
    EXPECT_NE(scene->candyLayer->getTileGIDAt(Vec2(3, 0)), 0u);
    // Box 9 on a sleep cell: boxed with two layers (the box wins over sleep).
    EXPECT_EQ(stateAt(6, 2), -3);
    // Used candy tiles are removed.
    EXPECT_EQ(scene->candyLayer->getTileGIDAt(Vec2(0, 0)), 0u);
}

TEST_F(SetupTest, RandomFillMakesNoLineOfThree) {
    MapText m;
    m.title = allCells();
    m.start = producersOnTop();
    for (int run = 0; run < 5; ++run) {
        ASSERT_TRUE(load(m, LevelText{.candy = "1,2,3"}, run + 1));
        for (int x = 0; x < 8; ++x)
            for (int y = 0; y < 8; ++y) {
                ASSERT_NE(at(x, y), nullptr);
                if (x <= 5) {
                    EXPECT_FALSE(typeAt(x, y) == typeAt(x + 1, y) && typeAt(x, y) == typeAt(x + 2, y)) << x << "," << y;
                }
                if (y <= 5) {
                    EXPECT_FALSE(typeAt(x, y) == typeAt(x, y + 1) && typeAt(x, y) == typeAt(x, y + 2)) << x << "," << y;
                }
            }
    }
}

TEST_F(SetupTest, EggOnASleepCellStartsAtStageZero) {
    MapText m;
    m.title = allCells();
    m.start = producersOnTop();
    m.ice = rows("ssssssss");
    ASSERT_TRUE(load(m, LevelText{.candy = "7,17"}));
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) EXPECT_EQ(stateAt(x, y), 0);
}

// What lies under the cells is left out only when their pictures are known to be opaque: the
// fixture's tiles have no picture, so the border draws whole (the GL board test sees the cut).
TEST_F(SetupTest, CellsOfUnknownOpacityHideNothing) {
    MapText m;
    m.title = allCells();
    m.title[3] = "###..###";
    m.start = producersOnTop();
    ASSERT_TRUE(load(m));
    EXPECT_TRUE(scene->cellCover().empty());
    for (Node* child : scene->bottomLayer->getChildren()) {
        if (auto* tile = dynamic_cast<Sprite*>(child)) {
            EXPECT_TRUE(tile->getCoveredRects().empty());
        }
    }
}

TEST_F(SetupTest, BorderNumbersAndCentring) {
    MapText m;
    m.title = rows("######..");
    m.start = rows("........");
    m.start[0] = "PPPPPP..";
    m.candy = rows("121212..");
    ASSERT_TRUE(load(m));
    EXPECT_EQ(scene->borderNumber(0, 0), 2);
    EXPECT_EQ(scene->borderNumber(6, 8), 4);
    EXPECT_EQ(scene->borderNumber(3, 4), 15);
    EXPECT_EQ(scene->borderNumber(7, 3), 0);
    float s = scene->bottomLayer->getScale();
    EXPECT_FLOAT_EQ(scene->boardOffsetX, 40 * s);
    EXPECT_FLOAT_EQ(scene->effectLayer->getPositionX(), 160 + scene->boardOffsetX);
    EXPECT_FLOAT_EQ(scene->pieceLayer->getPositionX(), 160 + scene->boardOffsetX);
    advance(1);  // the board slides in from the right when the level starts
    EXPECT_FLOAT_EQ(scene->bottomLayer->getPositionX(), 160 + scene->boardOffsetX);
    EXPECT_FLOAT_EQ(scene->clipNode->getPositionX(), 160 + scene->boardOffsetX);

    struct Case {
        const char* starts;
        float offset;
    };
    const Case cases[] = {{"PPPPPPPP", 0}, {".PPPPPP.", 0}, {"........", 0}};
    int level = 2;
    for (const Case& c : cases) {
        MapText full;
        full.title = allCells();
        full.start = rows("........");
        full.start[0] = c.starts;
        full.candy = rows("12121212");
        ASSERT_TRUE(load(full, {}, level++));
        EXPECT_FLOAT_EQ(scene->boardOffsetX, c.offset) << c.starts;
    }
}

TEST_F(SetupTest, BoardGeometryFollowsTheScreen) {
    MapText m;
    m.title = allCells();
    m.start = producersOnTop();
    m.candy = rows("12121212");
    ASSERT_TRUE(load(m));
    // Every member and selector of the play layout is bound.
    for (const std::string& line : logLines) EXPECT_EQ(line.find("refused"), std::string::npos) << line;
    for (Label* label : {scene->lbScore.get(), scene->lbLeftStep.get(), scene->lbCoins.get(), scene->lbMoveTitle.get(),
                         scene->lbProp1.get(), scene->lbProp2.get(), scene->lbProp3.get()})
        EXPECT_NE(label, nullptr);
    for (Node* node : {scene->layerBottom.get(), scene->layerStars.get(), scene->layerTargetFruit.get()})
        EXPECT_NE(node, nullptr);
    EXPECT_NE(scene->scoreBar.get(), nullptr);
    EXPECT_EQ(scene->spriteProgressStub->getParent(), nullptr);  // the bar took its place
    EXPECT_EQ(scene->lbMoveTitle->getString(), "label_step");    // no text table in the fixture: the key
    Size screen = Director::getInstance().getVisibleSize();
    float s = std::min(0.96f, (screen.height - 170) / 325);
    EXPECT_FLOAT_EQ(scene->bottomLayer->getScale(), s);
    EXPECT_EQ(scene->bottomLayer->getContentSize(), Size(320, 320));
    EXPECT_EQ(GameScene::xyToBoxPos(0, 0), Vec2(20, 20));
    EXPECT_EQ(GameScene::xyToBoxPos(7, 9), Vec2(300, 380));
    // A touch half a cell left of column 0 is column 0; a cell and a half left is off the board.
    int x, y;
    Vec2 c00 = cellToScreen(0, 0);
    EXPECT_TRUE(scene->touchToCell(c00 - Vec2(20 * s - 1, 0), x, y));
    EXPECT_EQ(x, 0);
    EXPECT_FALSE(scene->touchToCell(c00 - Vec2(60 * s, 0), x, y));
}

TEST_F(SetupTest, ContentItCannotPlayIsRefused) {
    GameScene::setLeaveHandler(&recordLeave);
    MapText good;
    good.title = allCells();
    good.start = producersOnTop();
    good.candy = rows("12121212");
    struct Case {
        const char* name;
        MapText map;
        bool writeMap;
        const char* error;
    };
    MapText noStart = good;
    noStart.start.clear();
    MapText noTitle = good;
    noTitle.title.clear();
    MapText blockOnHole = good;
    blockOnHole.title[0] = ".#######";
    blockOnHole.block = rows("........");
    blockOnHole.block[0] = "B.......";
    MapText iceOffBoard = good;
    iceOffBoard.title[7] = "####.###";
    iceOffBoard.ice = rows("........");
    iceOffBoard.ice[7] = "....g...";
    MapText badColour = good;
    badColour.candy[1] = "1212129";  // '9' is fine; 40 is not: written below by hand
    const Case cases[] = {
        {"no map file", good, false, "share/map/m1.tmx: file not found"},
        {"no start layer", noStart, true, "share/map/m1.tmx: no layer \"start\""},
        {"no title layer", noTitle, true, "share/map/m1.tmx: no layer \"title\""},
        {"block on a hole", blockOnHole, true, "share/map/m1.tmx: cell (0, 7) (tile 0, 0): a \"block\" piece on a hole"},
        {"ice off the board", iceOffBoard, true,
         "share/map/m1.tmx: cell (4, 0) (tile 4, 7): an \"ice\" tile on a cell without a \"title\" tile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        leaveCount = 0;
        levels[1] = {};
        writeCatalogue();
        if (c.writeMap) writeMap(1, tmxFor(c.map));
        else std::filesystem::remove(root + "/share/map/m1.tmx");
        GameData::getInstance()->setCurrentLevel(1);
        Scene* s = GameScene::scene();
        GameScene* gs = dynamic_cast<GameScene*>(s->getChildren().front());
        ASSERT_TRUE(gs);
        EXPECT_FALSE(gs->isSetupDone());
        EXPECT_EQ(gs->getSetupError(), c.error);
        EXPECT_FALSE(gs->canHandleUserGameEvent());
        Director::getInstance().replaceScene(s);
        advance(0.1);
        EXPECT_EQ(leaveCount, 1);
        // The player is told, in the game's language, on the screen the level was left for.
        ASSERT_TRUE(leftTo);
        EXPECT_EQ(toastsOn(leftTo.get()), std::vector<std::string>{formatText(localizedText("level_fail_map"), 1)});
    }
    leftTo = nullptr;
    // A colour the piece table does not know.
    std::string tmx = tmxFor(good);
    tmx.replace(tmx.find("<data encoding=\"csv\">", tmx.find("name=\"candy\"")) + 22, 3, "140");
    writeMap(1, tmx);
    Scene* s = GameScene::scene();
    auto* gs = dynamic_cast<GameScene*>(s->getChildren().front());
    EXPECT_EQ(gs->getSetupError(), "share/map/m1.tmx: cell (0, 7) (tile 0, 0): \"color\" 40 is not a piece type");
    // Tiles of another size, and a layer larger than the map.
    tmx = tmxFor(good);
    const std::string mapTiles = "tilewidth=\"80\" tileheight=\"80\">";
    tmx.replace(tmx.find(mapTiles), mapTiles.size(), "tilewidth=\"64\" tileheight=\"64\">");
    writeMap(1, tmx);
    s = GameScene::scene();
    gs = dynamic_cast<GameScene*>(s->getChildren().front());
    EXPECT_EQ(gs->getSetupError(), "share/map/m1.tmx: tiles are 64 x 64 pixels, not 80 x 80");
    tmx = tmxFor(good);
    const std::string candy8 = "name=\"candy\" width=\"8\" height=\"8\"";
    tmx.replace(tmx.find(candy8), candy8.size(), "name=\"candy\" width=\"9\" height=\"9\"");
    writeMap(1, tmx);
    s = GameScene::scene();
    gs = dynamic_cast<GameScene*>(s->getChildren().front());
    EXPECT_EQ(gs->getSetupError(), "share/map/m1.tmx: layer 'candy': 9 x 9 tiles, the map is 8 x 8");
    // A level without a record.
    GameData::getInstance()->setCurrentLevel(9);
    s = GameScene::scene();
    gs = dynamic_cast<GameScene*>(s->getChildren().front());
    EXPECT_EQ(gs->getSetupError(), "share/stage.xml: no record for level 9");
    GameScene::setLeaveHandler(nullptr);
}

TEST_F(SetupTest, ACandyTileOnAHoleLeavesTheHole) {
    MapText m;
    m.title = allCells();
    m.title[3] = "..######";
    m.start = producersOnTop();
    m.candy = rows("12121212");
    ASSERT_TRUE(load(m));
    EXPECT_FALSE(scene->isValidCandyXY(0, 4));
    EXPECT_EQ(at(0, 4), nullptr);
    EXPECT_EQ(at(1, 4), nullptr);
    EXPECT_EQ(typeAt(2, 4), 1);
    EXPECT_EQ(scene->candyLayer->getTileGIDAt(Vec2(0, 3)), 0u);  // no piece drawn in the hole
    size_t warned = 0;
    for (const std::string& line : logLines)
        if (line.find("share/map/m1.tmx: cell (0, 4) (tile 0, 3): a \"candy\" tile on a hole") != std::string::npos) ++warned;
    EXPECT_EQ(warned, 1u);
}

TEST_F(SetupTest, GridValidityAndAddCandy) {
    MapText m;
    m.title = allCells();
    m.title[0] = ".#######";
    m.start = rows("........");
    m.candy = rows("12121212");
    m.candy[0] = ".2121212";
    ASSERT_TRUE(load(m));
    EXPECT_FALSE(GameScene::isValidXY(-1, 3));
    EXPECT_FALSE(GameScene::isValidXY(8, 3));
    EXPECT_FALSE(scene->isValidCandyXY(0, 7));  // a hole
    EXPECT_EQ(GameScene::tileCoorYToPosY(0), 7);
    EXPECT_EQ(GameScene::posYToTileCoorY(7), 0);

    Candy* kept = at(3, 3);
    size_t children = scene->gameLayer->getChildrenCount();
    scene->addCandy(3, 3, 5, 0);
    EXPECT_EQ(at(3, 3), kept);
    EXPECT_EQ(scene->gameLayer->getChildrenCount(), children);

    EXPECT_TRUE(scene->isCandyValid(kept));
    kept->setType(100, 0);
    EXPECT_FALSE(scene->isCandyValid(kept));
    kept->setType(99, 0);
    EXPECT_TRUE(scene->isCandyValid(kept));
    // A piece the scene graph has destroyed reads invalid; the check never touches its memory.
    scene->setCandyAt(3, 3, nullptr);
    kept->removeFromParent();
    AutoreleasePool::getInstance().clear();
    EXPECT_FALSE(scene->isCandyValid(kept));
    EXPECT_FALSE(scene->isObjectValid(kept));
    EXPECT_EQ(at(3, 3), nullptr);
    EXPECT_TRUE(scene->isObjectValid(scene->bannerLayer.get()));
    EXPECT_FALSE(scene->isObjectValid(nullptr));
}
