// A level at rest taken as data and started again in a new play scene: the copy plays on move for
// move exactly as the original (cells, counters, targets and the random state after every move).
#include "BoardFixture.h"

#include "LevelSnapshot.h"
#include "app/Director.h"
#include "base/Random.h"
#include "platform/headless/Headless.h"

using namespace engine;

namespace {

// A swap of the piece at (x, y) with its neighbour one step along (dx, dy).
struct Move {
    int x, y, dx, dy;
};

// Piece rules as the board states them, enough to list the swaps that make a line.
bool matchable(const LevelSnapshot::Cell& c) { return (c.type >= 1 && c.type <= 7) || c.type == 17; }
// A negative state holds a piece in place, as with a boxed one. Type 17 moves whatever its state,
// and type 0 is an empty cell.
bool movable(const LevelSnapshot::Cell& c) {
    if (c.type == 0) return false;
    if (c.type == 17) return true;
    return c.type <= 12 && c.state >= 0;
}
// Types 1 to 6 match on type alone. Types 7 and 17 must agree in state too: a 7 in state 1 does
// not line up with a 7 in state 2.
bool alike(const LevelSnapshot::Cell& a, const LevelSnapshot::Cell& b) {
    if (!matchable(a) || !matchable(b)) return false;
    if (a.type <= 6 && b.type <= 6) return a.type == b.type;
    return a.type == b.type && a.state == b.state;
}

// Tries each neighbouring pair once, to the right and upwards, and keeps the swaps after which one
// of the two pieces stands in a line of three or more. The order of the result depends only on the
// cells, so equal snapshots give equal lists.
std::vector<Move> lineSwaps(const LevelSnapshot& s) {
    auto cell = [&](int x, int y) {
        // Stands for whatever is off the board or a hole. It must match nothing, because the scans
        // in lineAt have no bounds of their own and stop only at a cell that is not alike.
        static const LevelSnapshot::Cell none;
        // Cells are stored by column with a stride of 9, not 8: (2, 3) is at index 21.
        return x >= 0 && x < 8 && y >= 0 && y < 8 && s.cells[x * 9 + y].kind > 0 ? s.cells[x * 9 + y] : none;
    };
    std::vector<Move> out;
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y)
            for (auto [dx, dy] : {std::pair{1, 0}, {0, 1}}) {
                LevelSnapshot::Cell a = cell(x, y), b = cell(x + dx, y + dy);
                if (!movable(a) || !movable(b)) continue;
                // The board as it would be after the swap, read through the original cells so that
                // the snapshot is not changed.
                auto after = [&](int cx, int cy) {
                    if (cx == x && cy == y) return b;
                    if (cx == x + dx && cy == y + dy) return a;
                    return cell(cx, cy);
                };
                auto lineAt = [&](int cx, int cy) {
                    LevelSnapshot::Cell c = after(cx, cy);
                    if (!matchable(c)) return false;
                    // Both counts include the piece itself and are kept apart: one equal piece to
                    // the left and one above give 2 and 2, which is no line.
                    int h = 1, v = 1;
                    for (int i = cx - 1; alike(after(i, cy), c); --i) ++h;
                    for (int i = cx + 1; alike(after(i, cy), c); ++i) ++h;
                    for (int j = cy - 1; alike(after(cx, j), c); --j) ++v;
                    for (int j = cy + 1; alike(after(cx, j), c); ++j) ++v;
                    return h >= 3 || v >= 3;
                };
                // Either piece may make the line, so both landing cells are checked.
                if (lineAt(x, y) || lineAt(x + dx, y + dy)) out.push_back({x, y, dx, dy});
            }
    return out;
}

}  // namespace

// Fixture for playing a level, taking its state as data and starting a second scene from it.
// state(), rest() and play() work on whatever scene points to, so once startFrom() has moved that
// pointer the same helpers drive the copy.
class SnapshotTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        useShippedLevels();
    }

    // Frames until the level is at rest or over; false when it is neither within the time.
    bool rest(double limit = 60) {
        // The limit is in virtual seconds. The condition is tested before a frame runs, so a level
        // already at rest is not advanced.
        for (double t = 0; t < limit; t += HeadlessPlatform::kFrame) {
            if (scene->isFinished || scene->whyNotAtRest().empty()) return true;
            HeadlessPlatform::getInstance().frame();
        }
        return false;
    }

    LevelSnapshot state() const {
        LevelSnapshot s;
        // Not takeSnapshot(), which refuses a level that is not at rest: a move may end the level,
        // and its state is still wanted for the comparison.
        scene->captureState(s);
        return s;
    }

    // A swap that makes a line, a different one from move to move.
    bool pickMove(int turn, Move& out) const {
        std::vector<Move> all = lineSwaps(state());
        if (all.empty()) return false;
        // Steps through the list by sevens: with 5 swaps, turns 0, 1 and 2 take entries 0, 2 and
        // 4. No random number is drawn, as that would change the state under test.
        out = all[static_cast<size_t>(turn * 7) % all.size()];
        return true;
    }

    void play(const Move& m) {
        // 45 points is just over the 40 a drag must exceed to count as a swap.
        drag(m.x, m.y, 45.0f * m.dx, 45.0f * m.dy);
        ASSERT_TRUE(rest()) << "level " << scene->level << ": " << scene->whyNotAtRest();
    }

    void startFrom(const LevelSnapshot& s) {
        std::string error;
        Scene* next = GameScene::sceneFrom(s, error);
        ASSERT_TRUE(next) << error;
        Director::getInstance().replaceScene(next);
        // Makes the change of scene take effect now instead of leaving it pending.
        Director::getInstance().applyPendingScene();
        scene = dynamic_cast<GameScene*>(next->getChildren().front());
        // The caller compares the state after this frame with the snapshot, so a restored level
        // must not change anything in its first frame.
        HeadlessPlatform::getInstance().frame();
    }
};

TEST_F(SnapshotTest, ARestoredLevelPlaysOnAsTheOriginal) {
    struct Row {
        int level;
        const char* mechanic;
        int piece;  // a piece of the mechanic, on the board from the start; 0: refills bring it
        uint64_t seed;
        int before, after;
    } rows[] = {
        {8, "boxed pieces", 0, 3, 3, 10},      {101, "duck eggs", 0, 5, 4, 10},        {121, "sheep", 11, 11, 3, 10},
        {161, "frog and grass", 32, 2, 3, 10}, {181, "rabbits", 15, 9, 3, 10},         {222, "pig and frog", 31, 4, 3, 10},
        {261, "cracking eggs", 35, 6, 3, 10},  {353, "sleeping refills", 0, 8, 4, 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("level ") + std::to_string(row.level) + " (" + row.mechanic + ")");
        Random::get().setFixedSeed(row.seed);
        ASSERT_TRUE(open(row.level)->isSetupDone()) << scene->getSetupError();
        finishIntro();
        ASSERT_TRUE(rest());
        // Makes sure the row still tests its mechanic: if the map changes and loses the piece, the
        // test fails here instead of passing for nothing.
        if (row.piece) {
            bool present = false;
            for (const auto& c : state().cells) present = present || c.type == row.piece;
            ASSERT_TRUE(present) << "the level no longer has piece " << row.piece;
        }
        for (int turn = 0; turn < row.before; ++turn) {
            Move m;
            ASSERT_TRUE(pickMove(turn, m));
            play(m);
            ASSERT_FALSE(scene->isFinished);
        }

        LevelSnapshot taken;
        std::string error;
        ASSERT_TRUE(scene->takeSnapshot(taken, error)) << error;
        std::vector<Move> moves;
        std::vector<LevelSnapshot> trail;
        for (int turn = 0; turn < row.after && !scene->isFinished; ++turn) {
            Move m;
            // Carries on the turn count from the moves before the snapshot. The copy does not
            // pick: it replays the moves recorded here.
            if (!pickMove(row.before + turn, m)) break;
            play(m);
            moves.push_back(m);
            trail.push_back(state());
        }
        ASSERT_FALSE(moves.empty());
        // If the moves had changed nothing, the comparison with the copy would prove nothing.
        EXPECT_NE(trail.back(), taken);

        // The generator is not seeded again: its state is part of the snapshot, and the refills of
        // the copy depend on it.
        startFrom(taken);
        ASSERT_EQ(state(), taken) << LevelSnapshot::difference(taken, state());
        for (size_t i = 0; i < moves.size(); ++i) {
            play(moves[i]);
            // Compared after each move, so a failure names the first move at which the copy
            // departs.
            ASSERT_EQ(state(), trail[i]) << "after move " << i + 1 << " of the copy:\n"
                                         << LevelSnapshot::difference(trail[i], state());
        }
        Random::get().setFixedSeed(7);
    }
}

TEST_F(SnapshotTest, OnlyALevelAtRestIsTaken) {
    Random::get().setFixedSeed(3);
    open(121);
    LevelSnapshot s;
    std::string error;
    EXPECT_FALSE(scene->takeSnapshot(s, error));
    EXPECT_EQ(error, "not at rest: the level's intro is still running");

    finishIntro();
    ASSERT_TRUE(rest());
    Move m;
    ASSERT_TRUE(pickMove(0, m));
    // Dragged directly, since play() would wait for the board to rest and miss the moment to be
    // tested.
    drag(m.x, m.y, 45.0f * m.dx, 45.0f * m.dy);
    EXPECT_FALSE(scene->takeSnapshot(s, error));
    EXPECT_EQ(error, "not at rest: a swap is running");
    for (int f = 0; f < 30; ++f) HeadlessPlatform::getInstance().frame();  // the swap is over, the clear waits
    EXPECT_FALSE(scene->takeSnapshot(s, error));
    EXPECT_NE(error, "");

    ASSERT_TRUE(rest());
    EXPECT_TRUE(scene->takeSnapshot(s, error)) << error;
    EXPECT_EQ(s.movesUsed, 1);
}

TEST_F(SnapshotTest, ASnapshotThatDoesNotFitTheLevelIsRefused) {
    Random::get().setFixedSeed(5);
    open(161);
    finishIntro();
    ASSERT_TRUE(rest());
    LevelSnapshot good;
    std::string error;
    ASSERT_TRUE(scene->takeSnapshot(good, error)) << error;
    int hole = -1;
    for (int i = 0; i < LevelSnapshot::kCells; ++i)
        if (good.cells[i].kind == 0) hole = i;
    // Without a hole the index would stay -1 and that case would write outside the cells.
    ASSERT_GE(hole, 0);

    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas cannot capture; the hole is passed in instead.
        void (*spoil)(LevelSnapshot&, int hole);
        const char* error;
    } cases[] = {
        {"no such level", [](LevelSnapshot& s, int) { s.level = 9999; }, "level 9999 is not in the catalogue"},
        {"another level's", [](LevelSnapshot& s, int) { s.level = 8; }, "does not match the level's map"},
        {"a piece on a hole", [](LevelSnapshot& s, int h) { s.cells[h].type = 3; }, "a piece on a hole"},
        {"another board", [](LevelSnapshot& s, int) { s.cells[0].kind = 3; }, "does not match the level's map"},
        {"an unknown piece", [](LevelSnapshot& s, int) { s.cells[9].type = 99; }, "not a piece the board knows"},
        {"a target too few", [](LevelSnapshot& s, int) { s.targets.pop_back(); }, "targets"},
        {"an empty random state", [](LevelSnapshot& s, int) { s.random = {}; }, "the random state is empty"},
        {"a rabbit that is not there", [](LevelSnapshot& s, int) { s.rabbitA = 10; }, "a rabbit's cell holds no rabbit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so that the refusal comes from this one change.
        LevelSnapshot bad = good;
        c.spoil(bad, hole);
        EXPECT_EQ(GameScene::sceneFrom(bad, error), nullptr);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    // The running level is untouched by the refusals.
    EXPECT_EQ(state(), good) << LevelSnapshot::difference(good, state());
}
