// The level generator's own rules: the same seed gives the same levels, tutorial moves are
// checked on their fixed boards, placed pieces that random ones could line up with are refused,
// and the tuning step moves a level towards its target the way the curve asks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "Generator.h"
#include "Recipe.h"
#include "Tune.h"
#include "Writer.h"

namespace fs = std::filesystem;
using namespace levelgen;

namespace {

// One fixed seed for every test that generates, finishes or tunes a level, so a failure repeats
// exactly from run to run.
constexpr uint64_t kSeed = 20261223;

// Writes a recipe into the temp directory and returns its path; the caller removes it. The process
// id keeps test programs running side by side apart, and the name goes last so that a fault text
// such as "bad.txt:6: ..." still matches the end of the path. The unnamed stream is closed at the
// end of its statement, so the text is on disk before the path is handed out.
std::string writeRecipe(const std::string& name, const std::string& text) {
    fs::path p = fs::temp_directory_path() / ("levelgen_test_" + std::to_string(::getpid()) + "_" + name);
    std::ofstream(p) << text;
    return p.string();
}

// The top text row is y = 7 and the bottom one y = 0, so the row "o o 1 2" is y = 4: a 1 at (2,4)
// and a 2 at (3,4), with more 1s at (3,5) and (3,3). Swapping (2,4) to the right puts its 1
// between those two and makes a vertical line of three in column 3. The "o" cells are left for
// finishLevel to fill.
const char* kTutorialGrid =
    "grid\n"
    "o o o o o o o o\n"
    "o o o o o o o o\n"
    "o o o 1 o o o o\n"
    "o o 1 2 o o o o\n"
    "o o o 1 o o o o\n"
    "o o o o o o o o\n"
    "o o o o o o o o\n"
    "o o o o o o o o\n";

TEST(Levelgen, SameSeedSameLevels) {
    // Both designs come from separate calls, so anything carried over from one call to the next
    // would show as a difference. The targets are compared on their own beside the map text.
    for (int n : {5, 57, 150, 333, 512}) {
        Design a = generateLevel(n, kSeed), b = generateLevel(n, kSeed);
        EXPECT_EQ(mapXml(a), mapXml(b)) << "level " << n;
        EXPECT_EQ(a.targets, b.targets) << "level " << n;
        std::string why;
        EXPECT_TRUE(checkDesign(a, why)) << "level " << n << ": " << why;
    }
    // Guards the other direction: a generator that ignored its seed would pass the loop above and
    // fail here.
    EXPECT_NE(mapXml(generateLevel(333, kSeed)), mapXml(generateLevel(333, kSeed + 1)));
}

TEST(Levelgen, TutorialMovesAreCheckedOnTheFixedBoard) {
    struct Case {
        const char* check;
        bool ok;
        const char* why;
    };
    // The free cells are filled until the moves work; on a board fixed to the last cell they must
    // work as they stand.
    const char* fixedGrid =
        "grid\n3 4 1 2 3 4 1 2\n1 2 3 4 1 2 3 4\n3 4 1 2 3 4 1 2\n1 2 3 4 1 2 3 4\n"
        "3 4 1 2 3 4 1 2\n1 2 3 4 1 2 3 4\n3 4 1 2 3 4 1 2\n3 2 3 4 1 2 3 4\n";
    // The fixed grid is a pattern without lines, except that its bottom left cell is a 3. Column 0
    // reads 3 3 1 3 upwards from y = 0, so swapping (0,2) up gives 3 3 3 1: a line of three where
    // the check asks for four. Swapping (5,5) up exchanges a 4 and a 2 and leaves runs of at most
    // two.
    const Case cases[] = {
        {"check 2 4 right line3", true, ""},
        {"check 0 2 up line4", false, "swap (0,2) up makes \"line3\", the tutorial shows \"line4\""},
        {"check 5 5 up line3", false, "swap (5,5) up makes \"nothing\""},
    };
    for (const auto& c : cases) {
        std::string path =
            writeRecipe("tutorial.txt", std::string("level 1\nmoves 15\ntarget 1,12\ncandy 1,2,3,4\nfill fixed\n") + c.check +
                                            "\n" + (c.ok ? kTutorialGrid : fixedGrid));
        Design d;
        std::string why;
        // Reading has to succeed even for the bad checks: the recipe is well formed, and it is
        // finishLevel that tries the swaps on the finished board.
        ASSERT_TRUE(readRecipe(path, d, why)) << why;
        bool ok = finishLevel(d, kSeed, why);
        EXPECT_EQ(ok, c.ok) << c.check << ": " << why;
        if (!c.ok) {
            EXPECT_NE(why.find(c.why), std::string::npos) << c.check << ": " << why;
        } else {
            // Every cell is fixed, and the pieces the tutorial points at are where the recipe put them.
            for (int x = 0; x < N; ++x)
                for (int y = 0; y < N; ++y) EXPECT_NE(d.at(x, y).piece, 0) << x << "," << y;
            EXPECT_EQ(d.at(2, 4).piece, 1);
            EXPECT_EQ(d.at(3, 4).piece, 2);
        }
        fs::remove(path);
    }
}

TEST(Levelgen, RefusesPlacedPiecesThatRandomPiecesCouldLineUpWith) {
    // A tomato with two random cells above it: the game draws those first and does not avoid a
    // line with a piece it places later.
    std::string grid = "grid\n";
    // One placed 1 in column 3, with random cells of the same column above and below it.
    for (int row = 0; row < N; ++row) grid += row == 4 ? ". . . 1 . . . .\n" : ". . . o . . . .\n";
    std::string path = writeRecipe("unsafe.txt", "level 9\nmoves 20\ntarget 1,10\ncandy 1,2,3\n" + grid);
    Design d;
    std::string why;
    // The recipe itself reads without a fault; the refusal has to come from finishLevel.
    ASSERT_TRUE(readRecipe(path, d, why)) << why;
    EXPECT_FALSE(finishLevel(d, kSeed, why));
    EXPECT_NE(why.find("could meet two random pieces of its kind"), std::string::npos) << why;
    fs::remove(path);
}

TEST(Levelgen, RecipeFaultsNameTheLine) {
    std::string path = writeRecipe("bad.txt", "level 3\nmoves 20\ntarget 1,10\ncandy 1,2,3\ngrid\no o o o o o o Q\n");
    Design d;
    std::string why;
    EXPECT_FALSE(readRecipe(path, d, why));
    EXPECT_NE(why.find("bad.txt:6: unknown cell \"Q\""), std::string::npos) << why;
    fs::remove(path);
    // Lines that would be quietly dropped.
    const std::pair<std::string, const char*> cases[] = {
        {"level 3\nmoves 20\ntarget 1,10\nmoves 24\ncandy 1,2,3\n", "bad.txt:4: \"moves\" is given twice"},
        {"level 3\nmoves 20\ntarget 1,10\ncandy 1,2,3\ncheck 2 4 right line3\n",
         "bad.txt:14: check needs \"fill fixed\": on random pieces there is no swap to check"},
    };
    for (const auto& [head, fault] : cases) {
        std::string grid = "grid\n";
        for (int row = 0; row < 8; ++row) grid += "o o o o o o o o\n";
        path = writeRecipe("bad.txt", head + grid);
        EXPECT_FALSE(readRecipe(path, d, why));
        EXPECT_NE(why.find(fault), std::string::npos) << why;
        fs::remove(path);
    }
}

TEST(Levelgen, RecipesNoLevelReadsAreFaults) {
    fs::path dir = fs::temp_directory_path() / ("levelgen_recipes_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Every file has the same content, so only the names can make a difference. level008.txt is a
    // proper recipe name; README.md, the "~" backup and the hidden swap file must be passed over
    // in silence, while other .txt names are faults.
    for (const char* name : {"level008.txt", "level8.txt", "level541.txt", "Level009.txt", "notes.txt", "README.md",
                             "level008.txt~", ".level008.txt.swp"})
        std::ofstream(dir / name) << "level 8\n";
    const std::string d = dir.string() + "/";
    // The whole list is compared, so an extra fault fails too, and so does another order. The
    // order is by character: "L" sorts before "l", and "level541" before "level8" because 5 comes
    // before 8.
    EXPECT_EQ(recipeFolderFaults(dir.string(), 540),
              (std::vector<std::string>{
                  d + "Level009.txt: not read: a recipe is named levelNNN.txt (three digits, level008.txt)",
                  d + "level541.txt: not read: there is no level 541 (1 to 540)",
                  d + "level8.txt: not read: a recipe is named levelNNN.txt (three digits, level008.txt)",
                  d + "notes.txt: not read: a recipe is named levelNNN.txt (three digits, level008.txt)",
              }));
    fs::remove_all(dir);
    // A folder that is gone gives one fault of its own; an empty list would look like a folder in
    // good order.
    EXPECT_EQ(recipeFolderFaults(dir.string(), 540), (std::vector<std::string>{dir.string() + ": the recipe folder is missing"}));
}

// Builds a plain level for the tuning tests: every cell on the board, no pieces set here.
// placeProducers runs last, when board, candy and targets are in place; a test that switches cells
// off afterwards has to call it again.
Design openLevel(int moves, std::vector<int> candy, std::vector<std::pair<int, int>> targets) {
    Design d;
    d.level = 30;
    for (int x = 0; x < N; ++x)
        for (int y = 0; y < N; ++y) d.at(x, y).board = true;
    d.candy = std::move(candy);
    d.targets = std::move(targets);
    d.move = moves;
    placeProducers(d);
    return d;
}

TEST(Levelgen, TuningStepsTowardsTheTarget) {
    struct Case {
        const char* what;
        int moves;
        bool recipe;
        double winRate;
        int deadBoards;
        int wantMoves;  // -1: fewer than before, +1: more, 0: unchanged
        bool wantChange;
        size_t wantColours;
        int wantGoal;        // the vegetable goal afterwards
        int startMoves = 0;  // the level as first made, when not `moves`
        int goal = 20;       // the vegetable goal before (the level started with 20)
    };
    // With a target of 0.65 and a tolerance of 0.1, a rate of 0.66 is left alone while 0.3 and 1.0
    // ask for a step. The dead boards row also wins only 0.3, yet its moves must stay: losing a
    // colour takes precedence there. The last row started at 30 moves and a goal of 20 and now has
    // 10 moves and a goal of 40, so only the moves are left to change.
    const std::vector<Case> cases = {
        {"too hard: more moves", 20, false, 0.3, 0, +1, true, 5, 20},
        {"too easy: fewer moves", 20, false, 1.0, 0, -1, true, 5, 20},
        {"within the tolerance: unchanged", 20, false, 0.66, 0, 0, false, 5, 20},
        {"a recipe is only eased", 20, true, 1.0, 0, 0, false, 5, 20},
        {"a recipe that is too hard gets moves", 20, true, 0.2, 0, +1, true, 5, 20},
        {"dead boards: one colour fewer, not moves", 20, false, 0.3, 5, 0, true, 4, 20},
        {"at the cap of moves: smaller goals", 45, false, 0.3, 0, 0, true, 5, 13},
        {"too easy below the floor of moves with the largest goals: fewer moves still", 10, false, 1.0, 0, -1, true, 5, 40, 30,
         40},
    };
    for (const auto& c : cases) {
        // `start` is the level as first made and `d` the level as tuned so far; adjustLevel gets
        // both. They differ only where a case sets startMoves or goal.
        Design start = openLevel(c.startMoves ? c.startMoves : c.moves, {1, 2, 3, 4, 5}, {{1, 20}});
        Design d = start;
        d.move = c.moves;
        d.targets[0].second = c.goal;
        Measured m;
        m.plays = 100;
        m.wins = static_cast<int>(c.winRate * 100);
        m.winRate = c.winRate;
        m.deadBoards = c.deadBoards;
        // Empty for each case, so the step rests on this one measurement and not on a slope
        // between two.
        std::vector<std::pair<int, double>> history;
        bool changed = adjustLevel(d, start, c.recipe, 0.65, 0.1, m, history, kSeed);
        EXPECT_EQ(changed, c.wantChange) << c.what;
        // Reduces the change to its sign, so a case fixes the direction of the step but not its
        // size.
        EXPECT_EQ(d.move > c.moves ? 1 : d.move < c.moves ? -1 : 0, c.wantMoves) << c.what;
        EXPECT_EQ(d.candy.size(), c.wantColours) << c.what;
        EXPECT_EQ(d.targets[0].second, c.wantGoal) << c.what;
    }
}

TEST(Levelgen, AtTheCapWithTheSmallestGoalsTheBoardIsEased) {
    // 45 moves and the vegetable goal at its floor: what is left is the board and what falls.
    struct Case {
        const char* what;
        bool recipe;
        std::vector<int> candy;
        std::vector<std::pair<int, int>> targets;
        int frogY;              // -1: no frog
        size_t wantEggs;        // hen eggs in the candy list afterwards
        int wantFrogY;          // where the frog stands afterwards
        size_t wantColours;     // vegetables in the candy list afterwards
        bool boxBelow = false;  // a box on the cell under the frog (taken off first)
    };
    // Each row expects one easing only. In the first, a second egg joins the candy list and the
    // four vegetables stay. The frog starts at y = 6 with grass along y = 0, so "nearer" means y =
    // 5. A recipe's frog may not be moved, so a colour goes instead, and a box directly below the
    // frog is removed before the frog moves at all.
    const std::vector<Case> cases = {
        {"an egg goal: more eggs fall", false, {1, 2, 3, 4, 7}, {{1, 6}, {7, 1}}, -1, 2, -1, 4},
        {"a frog far from grass: a jump nearer", false, {1, 2, 3, 4, 5}, {{1, 6}, {32, 1}}, 6, 0, 5, 5},
        {"a recipe's frog stays: a colour fewer", true, {1, 2, 3, 4, 5}, {{1, 6}, {32, 1}}, 6, 0, 6, 4},
        {"a box on the frog's way comes off", false, {1, 2, 3, 4, 5}, {{1, 6}, {32, 1}}, 6, 0, 6, 5, true},
    };
    for (const auto& c : cases) {
        Design start = openLevel(45, c.candy, {{1, 18}});
        start.targets = c.targets;
        // The level began with a vegetable goal of 18 while `d` gets 6 below. That gap is what
        // marks the goal as already cut down to its floor.
        start.targets[0].second = 18;
        if (c.frogY >= 0) {
            start.at(3, c.frogY).piece = 32;
            if (c.boxBelow) start.at(3, c.frogY - 1).box = 1;
            for (int x = 0; x < N; ++x) start.at(x, 0).ice = 2;
        }
        Design d = start;
        d.targets = c.targets;
        Measured m;
        m.plays = 100;
        m.wins = 20;
        m.winRate = 0.2;
        std::vector<std::pair<int, double>> history;
        EXPECT_TRUE(adjustLevel(d, start, c.recipe, 0.65, 0.1, m, history, kSeed)) << c.what;
        EXPECT_EQ(d.move, 45) << c.what;
        // Moves and goals must both come out untouched, which leaves the board and the candy list
        // as the only places for the change that adjustLevel reports.
        EXPECT_EQ(d.targets, c.targets) << c.what;
        EXPECT_EQ(static_cast<size_t>(std::count(d.candy.begin(), d.candy.end(), 7)), c.wantEggs) << c.what;
        // Eggs share the list with the vegetables, so they are taken off the size before the
        // colours are counted.
        EXPECT_EQ(d.candy.size() - static_cast<size_t>(std::count(d.candy.begin(), d.candy.end(), 7)), c.wantColours) << c.what;
        if (c.frogY >= 0) {
            EXPECT_EQ(d.at(3, c.wantFrogY).piece, 32) << c.what;
            EXPECT_EQ(d.at(3, c.frogY - 1).box, 0) << c.what;
        }
    }
}

TEST(Levelgen, GrassNoFrogCanReachComesNearer) {
    // The only grass is a corner cell whose one line runs through the cell the frog would jump
    // from: no way leads there, so moving the frog cannot help; the grass spreads instead.
    Design start = openLevel(45, {1, 2, 3, 4, 5}, {{1, 18}, {32, 1}});
    // With these two cells gone no vertical line of three can include the corner (0,7). Only the
    // line along the top row, through (1,7) and (2,7), is left.
    start.at(0, 6).board = start.at(0, 5).board = false;
    start.at(0, 7).ice = 2;
    start.at(4, 4).piece = 32;
    // openLevel placed the producers for a full board; they are placed anew now that two cells of
    // column 0 are off.
    placeProducers(start);
    Design d = start;
    d.targets[0].second = 6;
    Measured m;
    m.plays = 100;
    m.wins = 10;
    m.winRate = 0.1;
    std::vector<std::pair<int, double>> history;
    EXPECT_TRUE(adjustLevel(d, start, false, 0.65, 0.1, m, history, kSeed));
    // The grass spreads to the corner's neighbour in the top row, while the frog and all five
    // colours stay as they were.
    EXPECT_EQ(d.at(1, 7).ice, 2);
    EXPECT_EQ(d.at(4, 4).piece, 32);
    EXPECT_EQ(d.candy.size(), 5u);
}

TEST(Levelgen, TwoMeasurementsAimTheBudgetAlongTheirSlope) {
    // 20 moves won 30%, 26 won 50%: 65% asks for about 30.5 moves.
    Design start = openLevel(20, {1, 2, 3, 4, 5}, {{1, 20}});
    Design d = start;
    d.move = 26;
    Measured m;
    m.plays = 100;
    m.winRate = 0.5;
    // History pairs are (moves, win rate). From (20, 0.3) to (26, 0.5) the rate rises by 0.2 over
    // 6 moves, about 0.033 a move; the missing 0.15 is then 4.5 moves, so 26 + 4.5 = 30.5.
    // Rounding either way is accepted.
    std::vector<std::pair<int, double>> history{{20, 0.3}};
    ASSERT_TRUE(adjustLevel(d, start, false, 0.65, 0.1, m, history, kSeed));
    EXPECT_GE(d.move, 30);
    EXPECT_LE(d.move, 31);
}

TEST(Levelgen, LevelOneAllowsOnlyTheTutorialsSwaps) {
    // The first step lights up columns 2-3, rows 3-5: its swap is the only one there that makes a
    // line, and no swap on the whole board makes a line of five.
    Design d;
    std::string why;
    ASSERT_TRUE(readRecipe(std::string(SPROUTLE_SOURCE_DIR) + "/content/recipes/levels/level001.txt", d, why)) << why;
    ASSERT_TRUE(d.onlyChecks);
    ASSERT_TRUE(finishLevel(d, kSeed, why)) << why;
    // Cells off the board give -1, which matches no piece, so the run counts below stop at the
    // edge without a bounds check of their own.
    auto colour = [&](int x, int y) { return x < 0 || y < 0 || x >= N || y >= N ? -1 : d.at(x, y).piece; };
    std::vector<std::string> inSpot;
    for (int x = 0; x < N; ++x)
        for (int y = 0; y < N; ++y)
            for (bool right : {true, false}) {
                // Right and up are enough: a swap to the left or down is the same pair of cells
                // seen from its other end.
                int bx = right ? x + 1 : x, by = right ? y : y + 1;
                if (bx >= N || by >= N) continue;
                // Reads the board as if the two cells were exchanged, leaving `d` itself unchanged
                // for the next swap.
                auto g = [&](int cx, int cy) {
                    if (cx == x && cy == y) return colour(bx, by);
                    if (cx == bx && cy == by) return colour(x, y);
                    return colour(cx, cy);
                };
                int longest = 0;
                // Either of the two moved pieces can complete a line, so runs are counted through
                // both cells, across and upwards, and the longest one is kept.
                for (auto [px, py] : {std::pair{x, y}, {bx, by}}) {
                    int c = g(px, py), h = 1, v = 1;
                    for (int k = px - 1; g(k, py) == c; --k) ++h;
                    for (int k = px + 1; g(k, py) == c; ++k) ++h;
                    for (int k = py - 1; g(px, k) == c; --k) ++v;
                    for (int k = py + 1; g(px, k) == c; ++k) ++v;
                    longest = std::max({longest, h, v});
                }
                EXPECT_LT(longest, 5) << x << "," << y << (right ? " right" : " up") << " makes a line of five";
                // The second cell is never left of or below the first, so checking the low limits
                // on the first and the high limits on the second keeps the whole swap inside the
                // lit cells.
                bool spot = x >= 2 && bx <= 3 && y >= 3 && by <= 5;
                if (spot && longest >= 3)
                    inSpot.push_back(std::to_string(x) + "," + std::to_string(y) + (right ? " right" : " up"));
            }
    EXPECT_EQ(inSpot, std::vector<std::string>{"2,4 right"});
}

}  // namespace

TEST(Levelgen, CommittedLevelsReadBackExactly) {
    // A partial retune writes every other level from what it reads back: all 540 must come out
    // byte for byte as committed.
    const std::string root = std::string(SPROUTLE_SOURCE_DIR) + "/content";
    std::vector<Design> levels(540);
    std::vector<int> all;
    for (int n = 1; n <= 540; ++n) all.push_back(n);
    std::string why;
    ASSERT_TRUE(readCommitted(root, levels, all, why)) << why;
    // Opened as binary so that no line ending is translated before the byte for byte comparison.
    std::ifstream in(root + "/share/stage.xml", std::ios::binary);
    std::string committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(catalogueXml(levels), committed);
    // Level n sits at index n - 1.
    EXPECT_EQ(levels[160].level, 161);
    EXPECT_TRUE(levels[160].has(32));  // the frog of the frog's first level
}

TEST(Levelgen, ReadBackNamesTheFileAndTheFault) {
    // Builds a small content folder with the real catalogue and tile set but only one map, m7.tmx,
    // which each case below replaces with its own damaged text.
    const std::string from = std::string(SPROUTLE_SOURCE_DIR) + "/content/share";
    fs::path root = fs::temp_directory_path() / ("levelgen_test_" + std::to_string(::getpid()) + "_root");
    fs::create_directories(root / "share/map");
    fs::copy_file(from + "/stage.xml", root / "share/stage.xml", fs::copy_options::overwrite_existing);
    fs::copy_file(from + "/map/tiles.tsx", root / "share/map/tiles.tsx", fs::copy_options::overwrite_existing);
    std::ifstream in(from + "/map/m7.tmx", std::ios::binary);
    std::string map((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Case {
        const char* what;
        std::string text;
        const char* fault;
    };
    std::string unknown = map;
    size_t candy = unknown.find("name=\"candy\"");
    // The 6 is the length of the searched text `csv">` plus its line break, so `data` points at
    // the first number of the candy layer. Everything up to the next comma is replaced, which is
    // why the fault names column 0, row 0 from the top.
    size_t data = unknown.find("csv\">\n", candy) + 6;
    unknown.replace(data, unknown.find(',', data) - data, "61");
    std::string edited = map;
    // An XML comment changes no cell, yet the map is refused: the text has to match what the
    // writer would produce, or a later rewrite would silently lose the edit.
    edited.insert(edited.find("<layer"), "<!-- moved by hand -->\n");
    const std::vector<Case> cases = {
        {"a GID levelgen never writes", unknown, "layer \"candy\" column 0 row 0 (from the top): GID 61"},
        {"a map edited by hand", edited, "does not read back"},
        {"a map that is no XML", "<map", "m7.tmx"},
    };
    for (const auto& c : cases) {
        // Each case overwrites the map of the one before, and the unnamed stream is closed before
        // readCommitted opens the file.
        std::ofstream(root / "share/map/m7.tmx", std::ios::binary) << c.text;
        std::vector<Design> levels(540);
        std::string why;
        EXPECT_FALSE(readCommitted(root.string(), levels, {7}, why)) << c.what;
        EXPECT_NE(why.find("m7.tmx"), std::string::npos) << c.what << ": " << why;
        EXPECT_NE(why.find(c.fault), std::string::npos) << c.what << ": " << why;
    }
    std::vector<Design> levels(540);
    std::string why;
    // Only level 8 is asked for, so the damaged m7.tmx still lying there plays no part; the fault
    // must name the absent m8.tmx.
    EXPECT_FALSE(readCommitted(root.string(), levels, {8}, why));  // no map at all
    EXPECT_NE(why.find("m8.tmx"), std::string::npos) << why;
    fs::remove_all(root);
}
