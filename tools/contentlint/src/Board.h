#pragma once
// The board a map describes, read the way the play scene sets it up: which cells belong to the
// board, grass and sleep cells, the pieces the map places, box marks, producers and exits.
#include <string>
#include <vector>

#include "Report.h"
#include "io/TmxReader.h"

namespace lint {

constexpr int kBoardSize = 8;

// GIDs whose meaning is fixed by the game's map reader (the property tiles are read from the tileset).
namespace gid {
constexpr uint32_t kSquareA = 1, kSquareB = 5;
constexpr uint32_t kFlower = 2, kBlock1 = 3, kGrass = 4, kSleepCell = 6;
constexpr uint32_t kBox1 = 7, kBox2 = 8, kBox3 = 9, kFruitTree = 10, kBlock2 = 11, kBlock3 = 12, kPig = 16;
constexpr uint32_t kSheep = 43, kRabbitA = 50, kRabbitB = 55, kFrog = 56;
constexpr uint32_t kBlock4 = 63, kCrackingEgg = 64;
}  // namespace gid

// Producer map values.
enum Producer { kNoProducer = 0, kStart = 1, kExit = 2, kFruitExit = 3, kBegin = 6 };

struct Cell {
    bool board = false;
    int kind = 0;             // 0 hole, 1 plain, 2 grass, 3 sleep cell
    int type = 0, state = 0;  // placed piece; type 0 when the cell gets a random piece
    std::string placedBy;     // layer that placed the piece
    int box = 0;              // 0, or -1..-3 for a box mark on a random piece
    int producer = kNoProducer;
};

struct Board {
    Cell cells[kBoardSize][kBoardSize];  // [x][y], y from the bottom
    Cell& at(int x, int y) { return cells[x][y]; }
    const Cell& at(int x, int y) const { return cells[x][y]; }
    int count(int type) const;
    bool hasKind(int kind) const;
};

// Where a map tile is, in both the editor's terms and the board's.
std::string cellName(int x, int y);

// Piece types the game defines, and which of them can be collected for a target.
bool isDefinedPieceType(int type);
bool canMove(int type, int state);

// Reads the map's layers into a board, adding a fault for every tile without meaning, every
// piece on a hole and every clash. Returns false when the map cannot be read as a board at all.
bool decodeBoard(const engine::TmxMap& map, const std::string& file, Board& board, Report& report);

// Cells that can never be refilled once emptied: no producer above them in their column (pieces
// fall through holes) and no refillable cell diagonally above to slide from. Pieces that never
// move (and never leave) are taken as walls.
std::vector<std::pair<int, int>> unfedCells(const Board& board, bool permanentOnly);

}  // namespace lint
