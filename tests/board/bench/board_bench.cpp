// Board set-up from a map, a whole turn headless, and the move search on a full board.
#include <benchmark/benchmark.h>

#include "BoardFixture.h"
#include "platform/headless/Headless.h"

using namespace engine;

namespace {
// The test fixture, driven outside GoogleTest.
struct Board : BoardTest {
    void TestBody() override {}
    using BoardTest::advance;
    using BoardTest::drag;
    using BoardTest::finishIntro;
    using BoardTest::levels;
    using BoardTest::load;
    using BoardTest::scene;
    using BoardTest::settle;
    using BoardTest::SetUp;
    using BoardTest::TearDown;
    using BoardTest::tmxFor;
    using BoardTest::writeCatalogue;
    using BoardTest::writeMap;
};

MapText fullBoard() {
    MapText m;
    m.title = allCells();
    m.start = producersOnTop();
    return m;
}
}  // namespace

static void BM_BoardSetup(benchmark::State& state) {
    Board b;
    b.SetUp();
    b.levels[1] = LevelText{.candy = "1,2,3,4,5"};
    b.writeMap(1, Board::tmxFor(fullBoard()));
    b.writeCatalogue();
    for (auto _ : state) {
        RefPtr<Node> n = GameScene::node();
        benchmark::DoNotOptimize(n.get());
    }
    b.TearDown();
}
BENCHMARK(BM_BoardSetup)->Unit(benchmark::kMicrosecond);

// One swap that clears a line, the falls and cascades it starts, and the hand-back.
static void BM_WholeTurn(benchmark::State& state) {
    Board b;
    b.SetUp();
    MapText m = fullBoard();
    m.candy = {"12345123", "23451234", "34512345", "45123451", "12345123", "23451234", "11345123", "12151234"};
    for (auto _ : state) {
        state.PauseTiming();
        b.load(m, LevelText{.candy = "1,2,3,4,5"});
        b.finishIntro();
        state.ResumeTiming();
        b.drag(2, 0, 0, 60);  // (2, 0) up: 1 1 1 in row 1
        b.settle(60);
        if (b.scene->movesLeft != 19 || !b.scene->canHandleUserGameEvent()) {
            state.SkipWithError("the swap did not play out as a turn");
            break;
        }
    }
    b.TearDown();
}
BENCHMARK(BM_WholeTurn)->Unit(benchmark::kMicrosecond);

static void BM_FindSolution(benchmark::State& state) {
    Board b;
    b.SetUp();
    MapText m = fullBoard();
    // No possible move until the last column: the search walks the whole board.
    m.candy = {"12341234", "34123412", "12341234", "34123412", "12341234", "34123412", "12341234", "34123411"};
    b.load(m, LevelText{.candy = "1,2,3,4"});
    for (auto _ : state) benchmark::DoNotOptimize(b.scene->findSolution());
    b.TearDown();
}
BENCHMARK(BM_FindSolution)->Unit(benchmark::kNanosecond);

BENCHMARK_MAIN();
