// The level generator's own rules: the same seed gives the same levels, tutorial moves are
// checked on their fixed boards, placed pieces that random ones could line up with are refused,
// and the model player tells a fair level from a hopeless one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Generator.h"
#include "Recipe.h"
#include "Sim.h"
#include "Writer.h"

namespace fs = std::filesystem;
using namespace levelgen;

namespace {

constexpr uint64_t kSeed = 20261223;

std::string writeRecipe(const std::string& name, const std::string& text) {
    fs::path p = fs::temp_directory_path() / ("levelgen_test_" + std::to_string(::getpid()) + "_" + name);
    std::ofstream(p) << text;
    return p.string();
}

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
    for (int n : {5, 57, 150, 333, 512}) {
        Design a = generateLevel(n, kSeed), b = generateLevel(n, kSeed);
        EXPECT_EQ(mapXml(a), mapXml(b)) << "level " << n;
        EXPECT_EQ(a.targets, b.targets) << "level " << n;
        std::string why;
        EXPECT_TRUE(checkDesign(a, why)) << "level " << n << ": " << why;
    }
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
    const Case cases[] = {
        {"check 2 4 right line3", true, ""},
        {"check 0 2 up line4", false, "swap (0,2) up makes \"line3\", the tutorial shows \"line4\""},
        {"check 5 5 up line3", false, "swap (5,5) up makes \"nothing\""},
    };
    for (const auto& c : cases) {
        std::string path = writeRecipe("tutorial.txt", std::string("level 1\nmoves 15\ntarget 1,12\ncandy 1,2,3,4\nfill fixed\n") +
                                                           c.check + "\n" + (c.ok ? kTutorialGrid : fixedGrid));
        Design d;
        std::string why;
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
    for (int row = 0; row < N; ++row) grid += row == 4 ? ". . . 1 . . . .\n" : ". . . o . . . .\n";
    std::string path = writeRecipe("unsafe.txt", "level 9\nmoves 20\ntarget 1,10\ncandy 1,2,3\n" + grid);
    Design d;
    std::string why;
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
}

TEST(Levelgen, ModelWinsAFairLevelAndLosesAHopelessOne) {
    Design d;
    d.level = 30;
    for (int x = 0; x < N; ++x)
        for (int y = 0; y < N; ++y) d.at(x, y).board = true;
    d.candy = {1, 2, 3, 4, 5};
    d.targets = {{1, 15}};
    d.move = 25;
    placeProducers(d);
    SimResult fair = simulate(d, 8, 1);
    EXPECT_EQ(fair.wins, 8);
    ASSERT_EQ(fair.reached.size(), 1u);
    EXPECT_DOUBLE_EQ(fair.reached[0], 1.0);
    for (int s : fair.winScores) EXPECT_GE(s, 100);

    d.targets = {{1, 500}};
    d.move = 3;
    SimResult hopeless = simulate(d, 8, 1);
    EXPECT_EQ(hopeless.wins, 0);
    EXPECT_LT(hopeless.reached[0], 0.2);
}

}  // namespace
