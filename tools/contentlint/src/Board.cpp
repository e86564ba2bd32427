/*
 * Turns a parsed tile map into an 8 x 8 board, reports the tiles that make no sense on it, and
 * works out which cells can never be refilled. decodeBoard reads the layers in a fixed order:
 * "title" marks the cells, and the later layers write producers, kinds and pieces onto them,
 * relying on the marks already there. Most faults go to the report and decoding carries on.
 * unfedCells works on a finished Board and reports nothing itself.
 */
#include "Board.h"

#include <set>

namespace lint {

namespace {

using engine::TmxLayer;
using engine::TmxMap;
using engine::ValueMap;

// A null map counts as having no properties, so the result of propertiesForGid can be passed in
// unchecked.
bool hasProp(const ValueMap* p, const char* name) { return p && p->count(name) > 0; }

// A property as the map file spells it: the checks read the number strictly, where the game is lenient.
std::string propText(const ValueMap* p, const char* name) { return engine::valueAt(*p, name).asString(); }

// Accepts one optional sign followed by digits up to the end of the text: "12" and "-3" pass,
// while "", "+", " 5" and "5a" fail. v is written only on success.
bool parseInt(const std::string& s, int& v) {
    if (s.empty()) return false;
    size_t i = 0;
    bool negative = false;
    if (s[0] == '-' || s[0] == '+') negative = s[i++] == '-';
    if (i >= s.size()) return false;
    long long acc = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        acc = acc * 10 + (s[i] - '0');
        // Tested after each digit, so acc never grows past 10000009 and neither it nor the cast to
        // int can overflow. 1000000 itself still passes.
        if (acc > 1000000) return false;
    }
    v = static_cast<int>(negative ? -acc : acc);
    return true;
}

// Holes and cells without a placed piece are never walls, so pieces fall through them. Without
// permanentOnly, whatever canMove refuses is a wall too, such as a flower (type 13).
bool isWall(const Cell& c, bool permanentOnly) {
    if (!c.board || c.type == 0) return false;
    if (permanentOnly) return c.type == 18 || c.type == 31;  // the fruit tree and the pig never leave
    return !canMove(c.type, c.state);
}

}  // namespace

// Board rows count from the bottom and the editor's from the top, so cell 0,0 is named "tile 0,7
// (cell 0,0)".
std::string cellName(int x, int y) {
    return "tile " + std::to_string(x) + "," + std::to_string(kBoardSize - 1 - y) + " (cell " + std::to_string(x) + "," +
           std::to_string(y) + ")";
}

// The numbering has gaps, for example 8 to 10, 14 and 20, so a range test would not do.
bool isDefinedPieceType(int type) {
    static const std::set<int> defined = {1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 15, 16, 17, 18, 19, 21, 22, 23, 24, 25, 31, 32, 35};
    return defined.count(type) > 0;
}

// Type 17 has to be tested first, or the limit of 12 would refuse it. Up to 12 the state decides:
// type 3 moves in state 0 or 1 and stays put in state -1.
bool canMove(int type, int state) {
    if (type == 17) return true;
    if (type > 12) return false;
    return state >= 0;
}

// count(0) gives the number of cells left to be filled with a random piece.
int Board::count(int type) const {
    int n = 0;
    for (const auto& col : cells)
        for (const auto& c : col)
            if (c.board && c.type == type) ++n;
    return n;
}

bool Board::hasKind(int kind) const {
    for (const auto& col : cells)
        for (const auto& c : col)
            if (c.board && c.kind == kind) return true;
    return false;
}

// The board is reset first, so a reused one carries nothing over. False comes back for a wrong
// size, for a missing "title" or "start" layer, or when no cell exists; other faults show up in
// the report alone.
bool decodeBoard(const TmxMap& map, const std::string& file, Board& board, Report& report) {
    board = Board{};
    size_t before = report.size();
    // This must come before any layer is read, because gidAt computes its index from kBoardSize
    // and not from the map's own width.
    if (map.width != kBoardSize || map.height != kBoardSize) {
        report.add(file, "map",
                   "size is " + std::to_string(map.width) + " x " + std::to_string(map.height) + " tiles, the board is 8 x 8");
        return false;
    }
    // A wrong tile size does not stop decoding, since the steps below need just the GIDs.
    if (map.tileWidth != 80 || map.tileHeight != 80)
        report.add(file, "map",
                   "tiles are " + std::to_string(map.tileWidth) + " x " + std::to_string(map.tileHeight) +
                       " pixels, the board needs 80 x 80 (40 points at content scale 2)");
    if (map.tilesets.empty()) report.add(file, "map", "has no tileset");

    std::set<std::string> names;
    for (const auto& l : map.layers)
        if (!names.insert(l.name).second) report.add(file, "layer \"" + l.name + "\"", "appears twice; the game reads only one");

    const TmxLayer* title = map.layer("title");
    const TmxLayer* start = map.layer("start");
    if (!title) report.add(file, "map", "has no \"title\" layer (the board's cells)");
    if (!start) report.add(file, "map", "has no \"start\" layer (producers and exits)");
    if (!title || !start) return false;

    // Rows are stored from the top down, so y is flipped: cell 3,0 is index 7 * 8 + 3 = 59. A null
    // layer reads as 0 everywhere, which is what makes "ice", "block", "blockNew" and "candy"
    // optional.
    auto gidAt = [](const TmxLayer* l, int x, int y) -> uint32_t {
        return l ? l->gids[static_cast<size_t>((kBoardSize - 1 - y) * kBoardSize + x)] : 0;
    };
    auto where = [](const char* layer, int x, int y) { return std::string("layer \"") + layer + "\" " + cellName(x, y); };

    for (int x = 0; x < kBoardSize; ++x)
        for (int y = 0; y < kBoardSize; ++y) {
            // Any tile here makes a cell, even one with a wrong GID. That keeps one bad square
            // from causing further "on a hole" faults in the later layers.
            uint32_t g = gidAt(title, x, y);
            if (g == 0) continue;
            board.at(x, y).board = true;
            board.at(x, y).kind = 1;
            if (g != gid::kSquareA && g != gid::kSquareB)
                report.add(file, where("title", x, y), "GID " + std::to_string(g) + " is not a board square (1 or 5)");
        }

    for (int x = 0; x < kBoardSize; ++x)
        for (int y = 0; y < kBoardSize; ++y) {
            uint32_t g = gidAt(start, x, y);
            if (g == 0) continue;
            const ValueMap* p = map.propertiesForGid(g);
            // The order decides when a tile carries several of these properties: start wins over
            // end, end over fruitEnd, and fruitEnd over begin.
            int value = hasProp(p, "start")      ? kStart
                        : hasProp(p, "end")      ? kExit
                        : hasProp(p, "fruitEnd") ? kFruitExit
                        : hasProp(p, "begin")    ? kBegin
                                                 : kNoProducer;
            if (value == kNoProducer)
                report.add(file, where("start", x, y),
                           "GID " + std::to_string(g) + " has none of the properties start, end, fruitEnd, begin");
            // Written to holes as well, because unfedCells also accepts a start that lies in a
            // hole above a cell.
            board.at(x, y).producer = value;
        }

    const TmxLayer* ice = map.layer("ice");
    for (int x = 0; x < kBoardSize; ++x)
        for (int y = 0; y < kBoardSize; ++y) {
            uint32_t g = gidAt(ice, x, y);
            if (g == 0) continue;
            Cell& c = board.at(x, y);
            if (g != gid::kGrass && g != gid::kSleepCell) {
                report.add(file, where("ice", x, y), "GID " + std::to_string(g) + " is neither grass (4) nor a sleep cell (6)");
                continue;
            }
            if (!c.board) {
                report.add(file, where("ice", x, y),
                           std::string(g == gid::kGrass ? "grass" : "a sleep cell") + " on a hole (no \"title\" tile)");
                continue;
            }
            // Replaces the plain kind 1 that the "title" pass gave the cell.
            c.kind = g == gid::kGrass ? 2 : 3;
        }

    // The first layer to fill a cell keeps it, so the order of the passes below decides a clash:
    // "block", then "blockNew", then "candy". A candy on a flower is reported and dropped, and the
    // flower stays.
    auto place = [&](const char* layer, int x, int y, int type, int state, const std::string& what) {
        Cell& c = board.at(x, y);
        if (!c.board) {
            report.add(file, where(layer, x, y), what + " on a hole (no \"title\" tile)");
            return;
        }
        if (c.type != 0) {
            report.add(file, where(layer, x, y),
                       what + " on a cell that the \"" + c.placedBy + "\" layer already fills; the game keeps only the first");
            return;
        }
        c.type = type;
        c.state = state;
        c.placedBy = layer;
    };

    const TmxLayer* block = map.layer("block");
    // Box marks are gathered here and judged after the "candy" pass, since a later layer may still
    // put a piece on the same cell.
    std::vector<std::pair<int, int>> boxes;
    for (int x = 0; x < kBoardSize; ++x)
        for (int y = 0; y < kBoardSize; ++y) {
            uint32_t g = gidAt(block, x, y);
            switch (g) {
            case 0: break;
            case gid::kFlower: place("block", x, y, 13, 0, "a flower"); break;
            case gid::kBlock1: place("block", x, y, 21, 0, "a block"); break;
            case gid::kFruitTree: place("block", x, y, 18, 0, "a fruit tree"); break;
            case gid::kBlock2: place("block", x, y, 22, 0, "a block"); break;
            case gid::kBlock3: place("block", x, y, 23, 0, "a block"); break;
            case gid::kPig: place("block", x, y, 31, 0, "a pig"); break;
            case gid::kBox1:
            case gid::kBox2:
            case gid::kBox3:
                if (!board.at(x, y).board) {
                    report.add(file, where("block", x, y), "a box mark on a hole (no \"title\" tile)");
                } else {
                    // GIDs 7, 8 and 9 become -1, -2 and -3. The cast comes before the minus sign
                    // because negating the unsigned value would wrap around.
                    board.at(x, y).box = -static_cast<int>(g - gid::kBox1 + 1);
                    boxes.emplace_back(x, y);
                }
                break;
            default: report.add(file, where("block", x, y), "GID " + std::to_string(g) + " has no meaning in this layer");
            }
        }

    const TmxLayer* blockNew = map.layer("blockNew");
    for (int x = 0; x < kBoardSize; ++x)
        for (int y = 0; y < kBoardSize; ++y) {
            uint32_t g = gidAt(blockNew, x, y);
            if (g == 0) continue;
            if (g == gid::kBlock4) place("blockNew", x, y, 24, 0, "a block");
            else if (g == gid::kCrackingEgg) place("blockNew", x, y, 35, 0, "a cracking egg");
            else report.add(file, where("blockNew", x, y), "GID " + std::to_string(g) + " has no meaning in this layer");
        }

    const TmxLayer* candy = map.layer("candy");
    for (int x = 0; x < kBoardSize; ++x)
        for (int y = 0; y < kBoardSize; ++y) {
            uint32_t g = gidAt(candy, x, y);
            if (g == 0) continue;
            const ValueMap* p = map.propertiesForGid(g);
            int v = 0;
            // Properties are looked at before fixed GIDs, and "color" before "sleep", so a tile
            // with a "color" property never reaches the GID tests below.
            if (hasProp(p, "color")) {
                // parseInt runs first, so isDefinedPieceType sees a number that was really read.
                // Types 15, 16 and 19 are defined and pass this test, which is why they need
                // branches of their own.
                if (!parseInt(propText(p, "color"), v) || !isDefinedPieceType(v)) {
                    report.add(
                        file, where("candy", x, y),
                        "GID " + std::to_string(g) + " has \"color\" " + propText(p, "color") + ", which is no piece type");
                } else if (v == 19) {
                    report.add(file, where("candy", x, y), "fruit (type 19) is never on the board");
                } else if (v == 15 || v == 16) {
                    report.add(file, where("candy", x, y), "a rabbit placed by \"color\" never acts; use GID 50 or 55");
                } else {
                    place("candy", x, y, v, 0, "a piece");
                }
            } else if (hasProp(p, "sleep")) {
                // The range is narrower than the defined types: "7" is refused here although type
                // 7 exists. State 1 is what marks the piece as asleep.
                if (!parseInt(propText(p, "sleep"), v) || v < 1 || v > 6)
                    report.add(file, where("candy", x, y),
                               "GID " + std::to_string(g) + " has \"sleep\" " + propText(p, "sleep") +
                                   "; only vegetables 1 to 6 fall asleep");
                else place("candy", x, y, v, 1, "an asleep piece");
            } else if (g == gid::kSheep) {
                place("candy", x, y, 11, 0, "a sheep");
            } else if (g == gid::kRabbitA) {
                place("candy", x, y, 15, 0, "a rabbit");
            } else if (g == gid::kRabbitB) {
                place("candy", x, y, 16, 0, "a rabbit");
            } else if (g == gid::kFrog) {
                place("candy", x, y, 32, 0, "a frog");
            } else {
                report.add(file, where("candy", x, y), "GID " + std::to_string(g) + " has no meaning in this layer");
            }
        }

    // All placing is done by now, so a type other than 0 means a piece shares the cell with the
    // box mark.
    for (auto [x, y] : boxes)
        if (board.at(x, y).type != 0)
            report.add(file, where("block", x, y),
                       "a box mark under a piece placed by the \"" + board.at(x, y).placedBy +
                           "\" layer: it boxes nothing and stays drawn");

    // place() compares one cell at a time, so two rabbits of a kind in different cells show up
    // only in a count over the whole board.
    if (board.count(15) > 1) report.add(file, "layer \"candy\"", "more than one first rabbit (GID 50); only one acts");
    if (board.count(16) > 1) report.add(file, "layer \"candy\"", "more than one second rabbit (GID 55); only one acts");

    bool anyCell = false;
    for (int x = 0; x < kBoardSize; ++x)
        for (int y = 0; y < kBoardSize; ++y) anyCell = anyCell || board.at(x, y).board;
    if (!anyCell) report.add(file, "layer \"title\"", "has no tiles: the board has no cells");
    (void)before;
    return anyCell;
}

// Works from the top row down, so the fed flags of the row above are final when a cell looks at
// them. With a start at y 7 and a wall at y 5 in one column, y 7 and 6 are fed, while y 4 and
// below depend on a diagonal neighbour.
std::vector<std::pair<int, int>> unfedCells(const Board& board, bool permanentOnly) {
    bool fed[kBoardSize][kBoardSize] = {};
    for (int y = kBoardSize - 1; y >= 0; --y)
        for (int x = 0; x < kBoardSize; ++x) {
            const Cell& c = board.at(x, y);
            // A skipped wall or hole keeps its fed flag false, so it never feeds a cell below it.
            if (!c.board || isWall(c, permanentOnly)) continue;
            bool ok = c.producer == kStart;
            for (int p = y + 1; !ok && p < kBoardSize; ++p) {
                const Cell& up = board.at(x, p);
                // The wall test comes before the producer test, so a start on the wall's own cell
                // does not feed what lies below it.
                if (isWall(up, permanentOnly)) break;
                if (up.producer == kStart) ok = true;
            }
            for (int dx : {1, -1}) {
                int sx = x + dx, sy = y + 1;
                // In the top row sy is 8, so both diagonals drop out and such a cell can be fed by
                // its own producer alone.
                if (ok || sx < 0 || sx >= kBoardSize || sy >= kBoardSize) continue;
                const Cell& s = board.at(sx, sy);
                // The neighbour must be a fed cell, not a hole, and an exit passes nothing
                // sideways even when it is fed itself.
                if (s.board && fed[sx][sy] && !isWall(s, permanentOnly) && s.producer != kExit && s.producer != kFruitExit)
                    ok = true;
            }
            fed[x][y] = ok;
        }
    // A separate pass lists the cells column by column and upwards, whatever order fed was filled
    // in. Walls are left out, as they were never judged.
    std::vector<std::pair<int, int>> out;
    for (int x = 0; x < kBoardSize; ++x)
        for (int y = 0; y < kBoardSize; ++y) {
            const Cell& c = board.at(x, y);
            if (c.board && !isWall(c, permanentOnly) && !fed[x][y]) out.emplace_back(x, y);
        }
    return out;
}

}  // namespace lint
