#pragma once
// One level as the generator builds it: the board cells with what stands on them, and the
// catalogue record. Written out as a map file and a record of the catalogue.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace levelgen {

constexpr int N = 8;

struct Spot {
    bool board = false;
    int ice = 0;       // 0, 2 grass, 3 sleep cell (cell kinds)
    int piece = 0;     // placed piece type; 0 = the game draws a random piece
    int state = 0;     // 0, or 1 for an asleep vegetable
    int box = 0;       // 0, or 1..3: the random piece is boxed (-1..-3)
    int producer = 0;  // 0, 1 start, 2 end, 3 fruitEnd, 6 begin
};

struct Swap {
    int x = 0, y = 0;
    bool right = true;  // with the right-hand neighbour, else with the cell above
    std::string shape;  // "line3", "line4", "cross", "line5"
};

struct Design {
    int level = 0;
    Spot spot[N][N];  // [x][y], y from the bottom
    int move = 0, onestar = 0, twostar = 0, threestar = 0, stagetype = 1;
    std::vector<std::pair<int, int>> targets;
    std::vector<int> candy;
    bool fixedFill = false;    // every random cell gets a placed vegetable (tutorial boards)
    std::vector<Swap> checks;  // tutorial moves that must work on the fixed board
    bool autoStars = true;
    bool autoSize = true;     // goals and moves may be sized by the model player
    std::string origin;       // "recipe <file>" or "generated"
    std::string summary;      // one line for the log
    bool onlyChecks = false;  // the tutorial's swaps are the only ones the fixed board allows

    Spot& at(int x, int y) { return spot[x][y]; }
    const Spot& at(int x, int y) const { return spot[x][y]; }
    int count(int type) const;
    bool has(int type) const { return count(type) > 0; }
    bool hasIce(int kind) const;
    bool hasFruitTree() const { return has(18); }
};

bool isMatchable(int type);  // vegetables and the two eggs
bool canMovePiece(int type, int state);

// Producers at the top of every column segment, an exit (a fruit exit on fruit levels) at the
// bottom of every column.
void placeProducers(Design& d);

}  // namespace levelgen
