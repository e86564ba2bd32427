// The shipped levels: every map sets up, and levels play turn after turn headless.
#include "BoardFixture.h"

#include <filesystem>

#include "GameData.h"
#include "MainScene.h"
#include "app/Director.h"
#include "base/Random.h"
#include "io/FileUtils.h"

using namespace engine;

// Fixture that plays the real maps instead of hand-written boards. A test opens a level, lets it
// settle until the hint is showing, then has playHint() make the hinted move and settle again,
// which also brings up the hint for the next turn.
class ShippedTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        useShippedLevels();
    }
    // Plays the hinted move: one of the hinted pieces' swaps makes the line; the others are undone.
    bool playHint() {
        // Raw pointers are enough here: an undone swap leaves the pieces alive, and the first swap
        // that matches returns before the list is used again.
        std::vector<Candy*> hinted;
        for (int x = 0; x < 8; ++x)
            for (int y = 0; y < 8; ++y)
                if (at(x, y) && at(x, y)->getActionByTag(GameScene::kTagPrompt)) hinted.push_back(at(x, y));
        // A hint marks the three pieces of one possible line. Any other count means that no usable
        // hint is showing yet, so settle before calling.
        if (hinted.size() != 3) return false;
        int moves = scene->movesLeft;
        for (Candy* piece : hinted)
            for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                Candy* other = at(piece->getX() + dx, piece->getY() + dy);
                if (!other) continue;
                scene->swapCandy(piece, other, false);
                // A refused swap never starts, so there is nothing to wait for.
                if (!scene->isSwapping) continue;
                // Wait for the undo as well: the next try reads the piece's cell again and needs
                // it back where it started.
                settle(20);
                if (scene->movesLeft < moves) return true;  // a win cashes the rest at once
            }
        return false;
    }
};

TEST_F(ShippedTest, EveryLevelSetsUp) {
    // Levels count from 1 and entry 0 of the list is not a level, hence one less than its size.
    int levels = static_cast<int>(GameData::getInstance()->stageList.size()) - 1;
    ASSERT_EQ(levels, 540);
    for (int level = 1; level <= levels; ++level) {
        // The comma operator fixes the order: the current level is set first, because scene()
        // takes no argument and builds whichever level is current.
        Scene* s = (GameData::getInstance()->setCurrentLevel(level), GameScene::scene());
        auto* gs = dynamic_cast<GameScene*>(s->getChildren().front());
        ASSERT_TRUE(gs);
        EXPECT_TRUE(gs->isSetupDone()) << "level " << level << ": " << gs->getSetupError();
        int cells = 0;
        // Kind 0 is a hole, so this counts the cells that belong to the board.
        for (int k : gs->cellKind) cells += k > 0;
        EXPECT_GT(cells, 0) << level;
        EXPECT_FALSE(gs->targetSlots.empty()) << level;
        // No frames run in this loop, so the pool is emptied by hand; otherwise the scenes of all
        // 540 levels would pile up. s and gs must not be used after this.
        AutoreleasePool::getInstance().clear();
    }
}

TEST_F(ShippedTest, LevelsPlayTurnAfterTurn) {
    for (int level : {1, 7, 23, 61, 150, 333, 540}) {
        SCOPED_TRACE(level);
        ASSERT_TRUE(open(level)->isSetupDone()) << scene->getSetupError();
        settle(10);
        // A level may be won before the sixth turn; it then takes no more input and the loop ends
        // early.
        for (int turn = 0; turn < 6 && scene->canHandleUserGameEvent(); ++turn) {
            bool swapped = playHint();
            EXPECT_TRUE(swapped) << "turn " << turn;
            EXPECT_TRUE(scene->canHandleUserGameEvent() || scene->isFinished);
        }
    }
}

TEST_F(ShippedTest, ASeededRunIsReproducible) {
    auto play = [&] {
        std::vector<int> trace;
        open(61);
        settle(10);
        for (int turn = 0; turn < 4 && scene->canHandleUserGameEvent(); ++turn) EXPECT_TRUE(playHint());
        // Type and state share one number, so type 3 in state 1 is traced as 31.
        for (int x = 0; x < 8; ++x)
            for (int y = 0; y < 8; ++y) trace.push_back(typeAt(x, y) * 10 + stateAt(x, y));
        trace.push_back(scene->score);
        // Must stay the last entry: the final check below reads it through back().
        trace.push_back(scene->movesLeft);
        return trace;
    };
    Random::get().setFixedSeed(99);
    std::vector<int> first = play();
    // The first run has used up random numbers, so the second needs the seed set again to start
    // from the same point.
    Random::get().setFixedSeed(99);
    std::vector<int> second = play();
    EXPECT_EQ(first, second);
    // Guards against two equal runs in which nothing was played: some moves must have been spent.
    EXPECT_LT(first.back(), GameData::getInstance()->getStageInfo(61)->move);
}

// Level 404 as the Tiled editor saves it, in every layer format and with its tileset embedded
// (tests/engine_io/tiled), sets up the same board as the shipped file.
TEST_F(ShippedTest, MapsSavedByTiledSetUpTheSameBoard) {
    auto board = [&] {
        // The same seed for each load, so that a difference between boards can only come from the
        // map.
        Random::get().setFixedSeed(7);
        open(404);
        EXPECT_TRUE(scene->isSetupDone()) << scene->getSetupError();
        std::vector<int> cells;
        // The cell tables are 9 by 9 although 8 by 8 cells are played, hence 81 entries.
        for (int i = 0; i < 81; ++i) cells.push_back(scene->cellKind[i] * 100 + scene->producerMap[i]);
        for (int x = 0; x < 8; ++x)
            for (int y = 0; y < 8; ++y) cells.push_back(typeAt(x, y) * 10 + stateAt(x, y));
        return cells;
    };
    // Taken before a copy is put in place, while 404 still comes from the shipped file.
    const std::vector<int> shipped = board();
    std::filesystem::create_directories(root + "/share/map");
    const std::string map = root + "/share/map/m404.tmx";
    for (const char* form : {"csv", "base64", "zlib", "gzip", "zstd", "xml", "embedded"}) {
        SCOPED_TRACE(form);
        std::filesystem::copy_file(std::string(SPROUTLE_TILED_FIXTURES) + "/m404-" + form + ".tmx", map,
                                   std::filesystem::copy_options::overwrite_existing);
        // Forgets the file lookups made so far. Otherwise a remembered path could lead back to the
        // shipped map, and the test would compare it with itself.
        FileUtils::getInstance().purgeCachedEntries();
        EXPECT_EQ(board(), shipped);
    }
    std::filesystem::remove(map);
}
