/*
 * Builds a puzzle level from its number and a seed, then runs it through the finishing steps and
 * checks that decide whether it can be used. generateLevel makes up to 200 attempts; each one
 * picks a board shape and mechanics, places pieces, sets goals and moves, and hands the design to
 * finishLevel. That adds the producers, fills fixed boards, works out the stars and ends in
 * checkDesign. The Design is the shared state: the placement helpers change it in place and look
 * at what earlier ones put down, so their order matters. Random numbers come from streams derived
 * from seed, level and a salt, which keeps levels independent of each other.
 */
#include "Generator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "Board.h"
#include "Catalogue.h"
#include "Lint.h"
#include "Rng.h"

namespace levelgen {

namespace {

// ---- The progression: the level that brings each mechanic (the tutorial explains it there).
enum Feature {
    kBoxes,
    kBlocks,
    kGrass,
    kSleep,
    kFlowers,
    kHenEggs,
    kDuckEggs,
    kSheep,
    kFrog,
    kRabbit,
    kPig,
    kTree,
    kCrackingEggs,
    // Not a piece on the board: it turns on stagetype 2, and it is kept out of the pool that the
    // other mechanics are drawn from.
    kKind2,
    kFeatureCount
};

struct Intro {
    Feature feature;
    int level;
    const char* name;
};

// Must stay sorted by level. generateLevel takes the last entry it passes as the newest mechanic,
// and favours the tail of the list when it draws.
const Intro kIntros[] = {
    {kBoxes, 8, "boxes"},
    {kBlocks, 14, "blocks"},
    {kGrass, 22, "grass"},
    {kSleep, 41, "sleep cells"},
    {kFlowers, 81, "flowers"},
    {kHenEggs, 92, "hen eggs"},
    {kDuckEggs, 101, "duck eggs"},
    {kSheep, 121, "sheep"},
    {kFrog, 161, "frog"},
    {kRabbit, 181, "rabbit"},
    {kPig, 221, "pig"},
    {kTree, 241, "fruit tree"},
    {kCrackingEggs, 261, "cracking eggs"},
    {kKind2, 281, "sleepy refills"},
};
// Later variations of mechanics already known.
constexpr int kDoubleBoxesFrom = 301, kTallBlocksFrom = 321, kSecondSheepFrom = 361, kSecondRabbitFrom = 401;

// True for the mechanics that add their own entry to the level's targets. generateLevel counts
// them so that vegetable targets still fit among the four a level may have.
bool producesTarget(Feature f) {
    return f == kFlowers || f == kHenEggs || f == kDuckEggs || f == kSheep || f == kFrog || f == kTree || f == kCrackingEggs;
}

// ---- Board shapes, top row first. Most are mirror-symmetric so the board sits centred.
struct Shape {
    const char* name;
    // First level that may use the shape.
    int from;
    std::array<const char*, 8> rows;
};

// Levels 1 to 7 choose among the first four entries by index, so new shapes belong after those.
// Each row needs eight characters, '#' for a board cell. Adding a shape lengthens the list that
// levels from its starting level on pick from, which can change boards that were generated before.
const Shape kShapes[] = {
    {"full", 1, {"########", "########", "########", "########", "########", "########", "########", "########"}},
    {"six wide", 1, {".######.", ".######.", ".######.", ".######.", ".######.", ".######.", ".######.", ".######."}},
    {"cut corners", 5, {".######.", "########", "########", "########", "########", "########", "########", ".######."}},
    {"six by six", 5, {"........", ".######.", ".######.", ".######.", ".######.", ".######.", ".######.", "........"}},
    {"centre hole", 24, {"########", "########", "########", "###..###", "###..###", "########", "########", "########"}},
    {"diamond", 28, {"..####..", ".######.", "########", "########", "########", "########", ".######.", "..####.."}},
    {"four holes", 33, {"########", "########", "##.##.##", "########", "########", "##.##.##", "########", "########"}},
    {"plus", 38, {"..####..", "..####..", "########", "########", "########", "########", "..####..", "..####.."}},
    {"arch", 44, {"########", "########", "########", "########", "########", "###..###", "##....##", "##....##"}},
    {"towers", 50, {"###..###", "###..###", "###..###", "########", "########", "###..###", "###..###", "###..###"}},
    {"split row", 56, {"########", "########", "########", ".##..##.", "########", "########", "########", "########"}},
    {"heart", 62, {".##..##.", "########", "########", "########", "########", ".######.", "..####..", "...##..."}},
    {"bowl", 68, {"##....##", "###..###", "########", "########", "########", "########", ".######.", "..####.."}},
    {"funnel", 74, {"########", "########", "########", ".######.", ".######.", "..####..", "..####..", "...##..."}},
    {"ring", 85, {"..####..", ".######.", "###..###", "##....##", "##....##", "###..###", ".######.", "..####.."}},
    {"castle", 95, {"#.#..#.#", "########", "########", "########", "########", "########", "########", "########"}},
    {"zigzag edges", 110, {".######.", "########", ".######.", "########", ".######.", "########", ".######.", "########"}},
    {"butterfly", 130, {"##....##", "###..###", "########", ".######.", ".######.", "########", "###..###", "##....##"}},
    {"hourglass", 150, {"########", ".######.", "..####..", "..####..", "..####..", "..####..", ".######.", "########"}},
    {"slope left", 170, {"########", "########", "########", "########", ".#######", "..######", "...#####", "....####"}},
    {"slope right", 170, {"########", "########", "########", "########", "#######.", "######..", "#####...", "####...."}},
};
constexpr int kShapeCount = sizeof(kShapes) / sizeof(kShapes[0]);

// Each purpose has its own salt: 1 for the first shape pick, 100 and up for the attempts at a
// level, 5000 and up for fixed fills. An extra draw in one stream therefore leaves the numbers of
// the others as they were.
uint64_t streamSeed(uint64_t seed, int level, uint64_t salt) {
    Rng r(seed ^ (static_cast<uint64_t>(level) * 0x9E3779B97F4A7C15ull) ^ (salt * 0xD1B54A32D192ED03ull));
    return r.next();
}

// A shape is listed twice, and so is twice as likely, for the twelve levels starting at its own.
// The centre hole, from level 24, has the double entry on levels 24 to 35. Shapes from level 1 get
// no such boost.
int rawShapePick(int n, uint64_t seed, uint64_t salt = 1) {
    Rng rng(streamSeed(seed, n, salt));
    std::vector<int> eligible;
    for (int i = 0; i < kShapeCount; ++i)
        if (kShapes[i].from <= n && (n > 7 || i < 4)) {
            eligible.push_back(i);
            if (kShapes[i].from > n - 12 && kShapes[i].from > 1) eligible.push_back(i);  // show a new shape off
        }
    return rng.pick(eligible);
}

// The first attempt tries not to repeat the shape of the level before. Later attempts draw evenly
// from the eligible shapes, since the first shape may be the very reason the level failed.
int shapeFor(int n, uint64_t seed, int attempt) {
    int pick = rawShapePick(n, seed);
    // The comparison uses the raw pick of level n - 1, which follows from the seed and the number
    // alone. Using that level's final shape would mean working back through the levels before it.
    if (n > 1 && attempt == 0 && pick == rawShapePick(n - 1, seed)) {
        for (int tries = 0; tries < 8 && pick == rawShapePick(n - 1, seed); ++tries)
            pick = rawShapePick(n, seed, 10 + static_cast<uint64_t>(tries));
    }
    if (attempt > 0) {
        Rng rng(streamSeed(seed, n, 3 + static_cast<uint64_t>(attempt)));
        std::vector<int> eligible;
        for (int i = 0; i < kShapeCount; ++i)
            if (kShapes[i].from <= n && (n > 7 || i < 4)) eligible.push_back(i);
        pick = rng.pick(eligible);
    }
    return pick;
}

// ---- Placement helpers.
// A sheep walks down its column to the grass, so nothing that stays put goes below it.
bool belowSheep(const Design& d, int x, int y) {
    // Looks at the whole column above, across holes too: a gap between the sheep and this cell
    // does not lift the ban.
    for (int up = y + 1; up < N; ++up)
        if (d.at(x, up).board && (d.at(x, up).piece == 11 || d.at(x, up).piece == 12)) return true;
    return false;
}

// The common test for putting a piece or box on a cell; x and y must be inside the grid. Ice is
// not looked at, so a piece may stand on grass. Because sheep already placed count here, whatever
// is placed after them stays out of the cells below them.
bool isFree(const Design& d, int x, int y) {
    const Spot& s = d.at(x, y);
    // The top cell of a column segment is its producer: a piece there that cannot fall would stop it.
    bool segmentTop = y == N - 1 || !d.at(x, y + 1).board;
    return s.board && s.piece == 0 && s.box == 0 && !segmentTop && !belowSheep(d, x, y);
}

// Returns -1 for a column without board cells, such as the outer columns of "six wide"; callers
// have to test for it before using the result as a row.
int lowestCell(const Design& d, int x) {
    for (int y = 0; y < N; ++y)
        if (d.at(x, y).board) return y;
    return -1;
}

int highestCell(const Design& d, int x) {
    for (int y = N - 1; y >= 0; --y)
        if (d.at(x, y).board) return y;
    return -1;
}

// Applies f at (x, y) and at its mirror cell; counts the cells it used.
template <class F>
int mirrored(Design& d, int x, int y, F f) {
    // f reports whether it used the cell, and the two sides are tried separately. When f refuses
    // one side the other is still filled, so a caller that needs strict symmetry must test both
    // cells first.
    int used = 0;
    if (f(x, y)) ++used;
    if (7 - x != x && f(7 - x, y)) ++used;
    return used;
}

// Lists cells of the left half whose mirror cell is free as well. The list is a snapshot: pieces
// placed afterwards can make an entry stale, so callers that place several things test again.
std::vector<std::pair<int, int>> leftHalfCells(const Design& d, int yLo, int yHi) {
    std::vector<std::pair<int, int>> out;
    for (int x = 0; x < 4; ++x)
        for (int y = yLo; y <= yHi; ++y)
            if (isFree(d, x, y) && isFree(d, 7 - x, y)) out.emplace_back(x, y);
    return out;
}

// Works in pairs, so an odd count is exceeded by one: a count of 3 places 4 pieces. With too few
// free cells it places fewer. Callers use the returned number as the target, so the goal matches
// what stands on the board.
int scatterPieces(Design& d, Rng& rng, int count, int yLo, int yHi, int type) {
    auto cells = leftHalfCells(d, yLo, yHi);
    rng.shuffle(cells);
    int placed = 0;
    for (auto [x, y] : cells) {
        if (placed >= count) break;
        if (!isFree(d, x, y) || !isFree(d, 7 - x, y)) continue;
        placed += mirrored(d, x, y, [&](int cx, int cy) {
            d.at(cx, cy).piece = type;
            return true;
        });
    }
    return placed;
}

void placeBoxes(Design& d, Rng& rng, int n) {
    // From 5 to 8 boxes at level 8 and 15 to 18 at level 300, with a ceiling of 20. Pairs can take
    // an odd count one higher.
    int count = std::clamp(5 + n / 30 + rng.range(0, 3), 5, 20);
    auto boxState = [&]() { return n >= kDoubleBoxesFrom && rng.chance(0.35) ? 3 : rng.range(1, 2); };
    int pattern = rng.range(0, 3);
    int placed = 0;
    // Boxes go in mirrored pairs, so a board keeps its symmetry.
    auto pair = [&](int x, int y) {
        // The patterns below list cells without looking at the board. This test drops holes,
        // occupied cells and segment tops, and stops once the count is reached, so the order of
        // the list decides which cells get boxes.
        if (placed >= count || !isFree(d, x, y) || !isFree(d, 7 - x, y)) return;
        int s = boxState();
        d.at(x, y).box = s;
        d.at(7 - x, y).box = s;
        placed += 2;
    };
    std::vector<std::pair<int, int>> order;
    if (pattern == 0) {  // a band across the bottom
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < 4; ++x) order.emplace_back(x, y);
    } else if (pattern == 1) {  // the middle of the board
        // Column 3 comes before column 2, so with its mirror the boxes spread outwards from the
        // centre line.
        for (int y = 2; y <= 5; ++y)
            for (int x = 3; x >= 2; --x) order.emplace_back(x, y);
    } else if (pattern == 2) {  // every other cell in the middle rows
        for (int y = 1; y <= 6; ++y)
            for (int x = 0; x < 4; ++x)
                if ((x + y) % 2 == 0) order.emplace_back(x, y);
    } else {
        order = leftHalfCells(d, 0, 6);
        rng.shuffle(order);
    }
    for (auto [x, y] : order) pair(x, y);
}

void placeBlocks(Design& d, Rng& rng, int n) {
    // Only the scattered pattern uses this number; the pillars and the wall have sizes of their
    // own.
    int pairs = std::clamp(2 + n / 60 + rng.range(0, 2), 2, 7);
    int maxLayers = n < 40 ? 1 : n < 120 ? 2 : 3;
    if (n >= kTallBlocksFrom) maxLayers = 5;
    int pattern = rng.range(0, 2);
    // Piece types 21 to 25 are blocks of one to five layers. From level 321, three draws in ten
    // are replaced by four or five layers, on top of the even draw from one to five.
    auto layerType = [&]() {
        int layers = rng.range(1, maxLayers);
        if (maxLayers == 5 && rng.chance(0.3)) layers = rng.range(4, 5);
        return 20 + layers;
    };
    if (pattern == 0) {  // pillars in two columns
        // The highest row a pillar can reach is 5, from y0 = 3 and h = 3. All its blocks share one
        // layer count.
        int x = rng.range(1, 2), y0 = rng.range(1, 3), h = rng.range(2, 3);
        int t = layerType();
        for (int y = y0; y < y0 + h; ++y)
            mirrored(d, x, y, [&](int cx, int cy) {
                if (!isFree(d, cx, cy)) return false;
                d.at(cx, cy).piece = t;
                return true;
            });
    } else if (pattern == 1) {  // a broken wall across the middle
        // Skipping x = 1 and x = 3 leaves columns 0, 2, 5 and 7 in the wall, with gaps at 1, 3, 4
        // and 6 for pieces to fall through.
        int y = rng.range(2, 4);
        int t = layerType();
        for (int x = 0; x < 4; ++x)
            if (x != 1 && x != 3)
                mirrored(d, x, y, [&](int cx, int cy) {
                    if (!isFree(d, cx, cy)) return false;
                    d.at(cx, cy).piece = t;
                    return true;
                });
    } else {
        auto cells = leftHalfCells(d, 0, 5);
        rng.shuffle(cells);
        for (int i = 0; i < pairs && i < static_cast<int>(cells.size()); ++i) {
            auto [x, y] = cells[static_cast<size_t>(i)];
            int t = layerType();
            mirrored(d, x, y, [&](int cx, int cy) {
                if (!isFree(d, cx, cy)) return false;
                d.at(cx, cy).piece = t;
                return true;
            });
        }
    }
}

// The first mark on a cell stays: a cell that has ice already is left as it is. Sleep cells must
// therefore be placed before the grass that goes with them, or grass could take their cells.
void markIce(Design& d, int x, int y, int kind) {
    Spot& s = d.at(x, y);
    // Creatures that leave on grass would leave at once; sleep cells go on plain cells only.
    if (!s.board || s.ice || s.piece == 11 || s.piece == 12 || s.piece == 32) return;
    if (kind == 3 && (s.piece != 0 || s.box)) return;
    s.ice = kind;
}

// A negative pattern means a random one: 0 is the lowest cell of each column, 1 the middle block
// of four by two, 2 the four corner squares, 3 up to four mirrored pairs. Sheep and frog levels
// ask for a pattern by number.
void placeGrass(Design& d, Rng& rng, int pattern) {
    if (pattern < 0) pattern = rng.range(0, 3);
    if (pattern == 0) {
        // Uses the lowest board cell, not row 0, so columns that end higher up, as in the slope
        // shapes, get their grass too.
        for (int x = 0; x < N; ++x)
            if (int y = lowestCell(d, x); y >= 0) markIce(d, x, y, 2);
    } else if (pattern == 1) {
        for (int x = 2; x <= 5; ++x)
            for (int y = 3; y <= 4; ++y) markIce(d, x, y, 2);
    } else if (pattern == 2) {
        for (int x : {0, 1, 6, 7})
            for (int y : {0, 1, 6, 7}) markIce(d, x, y, 2);
    } else {
        auto cells = leftHalfCells(d, 0, 7);
        rng.shuffle(cells);
        for (int i = 0; i < 4 && i < static_cast<int>(cells.size()); ++i)
            mirrored(d, cells[static_cast<size_t>(i)].first, cells[static_cast<size_t>(i)].second, [&](int x, int y) {
                markIce(d, x, y, 2);
                return true;
            });
    }
}

void placeSleepCells(Design& d, Rng& rng, int n) {
    // Each sleep cell puts one more vegetable to sleep at every turn's end, and the sleepers wander
    // off and spoil lines all over the board: a few go a long way.
    int pairs = 1 + (n > 200) + (n > 400 && rng.chance(0.5));
    auto cells = leftHalfCells(d, 1, 6);
    rng.shuffle(cells);
    for (int i = 0, done = 0; i < static_cast<int>(cells.size()) && done < pairs; ++i) {
        auto [x, y] = cells[static_cast<size_t>(i)];
        // The cells come from leftHalfCells and are free of pieces and boxes, so once ice is ruled
        // out here markIce accepts both sides and the pair counts as done.
        if (d.at(x, y).ice || d.at(7 - x, y).ice) continue;
        mirrored(d, x, y, [&](int cx, int cy) {
            markIce(d, cx, cy, 3);
            return true;
        });
        ++done;
    }
}

// Sheep start high in columns with nothing fixed below them, and walk out on grass at the bottom.
int placeSheep(Design& d, Rng& rng, int count, int type, std::set<int>& clearColumns) {
    // Returns how many sheep found a column, which may be fewer than asked. clearColumns carries
    // the columns in use from one call to the next, so a second kind of sheep gets columns of its
    // own.
    std::vector<int> cols;
    for (int x = 0; x < N; ++x)
        if (highestCell(d, x) >= 4 && !clearColumns.count(x)) cols.push_back(x);
    rng.shuffle(cols);
    int placed = 0;
    for (int x : cols) {
        if (placed >= count) break;
        // The sheep goes one cell below the top, because the top cell is the column's producer.
        // With the limit of 5, it starts in row 4 or higher.
        int y = highestCell(d, x);
        if (y < 5) continue;
        if (!isFree(d, x, y - 1)) continue;
        bool blocked = false;
        // Pieces that were there before the sheep, such as a pig at the bottom, rule the column
        // out. Pieces that come later are kept away by isFree through belowSheep.
        for (int below = 0; below < y - 1; ++below)
            blocked = blocked || (d.at(x, below).board && (d.at(x, below).piece != 0 || d.at(x, below).box != 0));
        if (blocked) continue;
        d.at(x, y - 1).piece = type;
        clearColumns.insert(x);
        ++placed;
    }
    return placed;
}

}  // namespace

// Returns the first attempt that passes finishLevel. If none does, the result is the last design
// finishLevel refused, so a returned design is not proof of a usable level. Attempts dropped
// earlier by the obstacle limit are not kept; if all end that way, an empty Design comes back.
Design generateLevel(int n, uint64_t seed) {
    Design best;
    for (int attempt = 0; attempt < 200; ++attempt) {
        Rng rng(streamSeed(seed, n, 100 + static_cast<uint64_t>(attempt)));
        Design d;
        d.level = n;
        d.origin = "generated";
        const Shape& shape = kShapes[shapeFor(n, seed, attempt)];
        // The shape's text starts with the top row while y counts from the bottom, so text row 0
        // becomes y = 7.
        for (int row = 0; row < N; ++row)
            for (int x = 0; x < N; ++x) d.at(x, N - 1 - row).board = shape.rows[static_cast<size_t>(row)][x] == '#';

        // Which mechanics: the newest one for a few levels after it arrives, then a mix.
        std::vector<Feature> avail;
        const Intro* latest = nullptr;
        for (const auto& in : kIntros)
            if (in.level <= n) {
                if (in.feature != kKind2) avail.push_back(in.feature);
                latest = &in;
            }
        std::set<Feature> chosen;
        // Ducks are the slowest target there is (27 eggs each): a short run of them, then now and then.
        if (latest && n - latest->level < (latest->feature == kDuckEggs ? 3 : 6)) chosen.insert(latest->feature);
        // The number of mechanics to aim for, counting the forced one. It is no ceiling: a forced
        // mechanic stays even when the number drops to 0, and sleepy refills come on top.
        int want = n < 22 ? 1 : n < 60 ? rng.range(1, 2) : n < 200 ? (rng.chance(0.25) ? 3 : rng.range(1, 2)) : rng.range(2, 3);
        if (n % 10 == 0 || n < 8) want = std::max(0, want - 1);  // a breather every ten levels
        if (n >= 8 && n < 14) want = rng.chance(0.6) ? 1 : 0;
        int targetFeatures = 0;
        for (Feature f : chosen) targetFeatures += producesTarget(f);
        // Forty tries bound the loop, because the rules below can refuse every mechanic that is
        // left. The level then simply has fewer than wanted.
        for (int tries = 0; static_cast<int>(chosen.size()) < want && tries < 40 && !avail.empty(); ++tries) {
            Feature f = avail[static_cast<size_t>(rng.range(0, static_cast<int>(avail.size()) - 1))];
            // Newer mechanics have had fewer levels so far: favour them a little.
            if (rng.chance(0.15))
                f = avail[static_cast<size_t>(
                    rng.range(static_cast<int>(avail.size()) * 2 / 3, static_cast<int>(avail.size()) - 1))];
            if (chosen.count(f)) continue;
            // At most two mechanics with targets, so two of the four target places stay open for
            // vegetables. Ducks share a level with no other such mechanic.
            if (producesTarget(f) && (targetFeatures >= 2 || chosen.count(kDuckEggs))) continue;
            // Even where ducks are allowed, seven draws in ten are turned down to keep them rare.
            if (f == kDuckEggs && (chosen.count(kHenEggs) || targetFeatures > 0 || rng.chance(0.7))) continue;
            if (f == kHenEggs && chosen.count(kDuckEggs)) continue;
            chosen.insert(f);
            targetFeatures += producesTarget(f);
        }
        // Sleepy refills are a kind of level rather than a piece: about one level in six.
        if (n >= 281 && (n - 281 < 3 || rng.chance(0.17))) chosen.insert(kKind2);
        // A duck takes 27 eggs lined up three by three: asleep vegetables in the way make it hopeless.
        if (chosen.count(kDuckEggs)) chosen.erase(kSleep), chosen.erase(kKind2);
        if (chosen.count(kKind2)) chosen.erase(kSleep);  // one source of sleepers per level
        auto has = [&](Feature f) { return chosen.count(f) > 0; };

        // Colours.
        std::vector<int> colours = {1, 2, 3, 4, 5, 6};
        // The chance of a sixth colour grows from 25% at level 90 to 50% at level 540. More
        // colours make lines rarer, which the collecting rate below makes up for through 5.0 / k.
        int k = n <= 10 ? 4 : n < 90 ? 5 : (rng.chance(0.2 + 0.3 * n / 540.0) ? 6 : 5);
        if (n <= 10) colours = {1, 2, 3, 4};
        while (static_cast<int>(colours.size()) > k) {
            int drop = rng.range(0, static_cast<int>(colours.size()) - 1);
            if (colours[static_cast<size_t>(drop)] == 2 || colours[static_cast<size_t>(drop)] == 4)
                continue;  // the rabbits' food
            colours.erase(colours.begin() + drop);
        }
        d.candy = colours;

        // Mechanics on the board. Fixed pieces first (they need the bottom or clear columns).
        int extraMoves = 0;
        // Extra targets as (type, count), added after the vegetable targets. Counts follow the
        // pieces that were really placed where the mechanic puts them on the board.
        std::vector<std::pair<int, int>> special;
        std::set<int> clearColumns;
        std::vector<std::string> notes;
        if (has(kPig)) {
            bool two = n > 260 && rng.chance(0.4);
            int x = two ? rng.range(1, 2) : rng.range(3, 4);
            int y = lowestCell(d, x);
            if (y >= 0) {
                if (two)
                    mirrored(d, x, y, [&](int cx, int) {
                        int cy = lowestCell(d, cx);
                        if (cy < 0 || !isFree(d, cx, cy)) return false;
                        d.at(cx, cy).piece = 31;
                        return true;
                    });
                else if (isFree(d, x, y)) d.at(x, y).piece = 31;
            }
            // Counts the pigs on the board rather than those planned, since either side may have
            // been refused.
            extraMoves += 2 * d.count(31);
            notes.push_back("pig");
        }
        if (has(kTree)) {
            int x = rng.range(3, 4);
            bool two = n > 300 && rng.chance(0.35);
            if (two) x = rng.range(1, 2);
            // In the middle rows a tree has four neighbours to be hit from; the cells below it
            // refill by sliding in from the sides.
            int ty = rng.range(2, 4);
            // Walks down from the wanted row to the first free cell, past holes and anything
            // placed already, such as a pig. If row 0 is reached and is not free either, no tree
            // is planted in this column.
            auto plant = [&](int cx) {
                int cy = ty;
                while (cy > 0 && !isFree(d, cx, cy)) --cy;
                if (isFree(d, cx, cy)) d.at(cx, cy).piece = 18;
            };
            plant(x);
            if (two) plant(7 - x);
            int fruit = std::clamp(6 + n / 40 + rng.range(0, 3), 6, 20);
            special.emplace_back(19, fruit);
            extraMoves += fruit / 2 + 2;
            notes.push_back("fruit tree");
        }
        if (has(kSheep)) {
            // One or two sheep at level 121, three or four at level 361. The target uses the
            // number placed, since a goal above that could not be met.
            int count = std::clamp(1 + (n - 100) / 120 + rng.range(0, 1), 1, 4);
            int placed = placeSheep(d, rng, count, 11, clearColumns);
            if (placed > 0) {
                special.emplace_back(11, placed);
                extraMoves += 2 * placed + 2;
            }
            // These sheep of type 12 add neither a target nor moves; they just take a column that
            // is still unused.
            if (n >= kSecondSheepFrom && rng.chance(0.4)) placeSheep(d, rng, 1, 12, clearColumns);
            placeGrass(d, rng, 0);
            notes.push_back("sheep");
        }
        if (has(kFrog)) {
            int frogs = n > 250 && rng.chance(0.35) ? 2 : 1;
            auto cells = leftHalfCells(d, 3, 5);
            rng.shuffle(cells);
            int placed = 0;
            for (auto [x, y] : cells) {
                if (placed >= frogs) break;
                // The second frog takes the right-hand side of another cell from the list, so two
                // frogs stand in opposite halves without mirroring each other.
                int cx = placed == 1 ? 7 - x : x;
                if (!isFree(d, cx, y)) continue;
                d.at(cx, y).piece = 32;
                ++placed;
            }
            if (placed) {
                special.emplace_back(32, placed);
                extraMoves += 4 * placed;
            }
            // Below level 220 the grass is at the foot of the columns; later it may be in the
            // corners instead. Cells that already got grass for the sheep keep it.
            placeGrass(d, rng, n < 220 ? 0 : rng.chance(0.5) ? 0 : 2);
            notes.push_back("frog");
        }
        if (has(kRabbit)) {
            auto cells = leftHalfCells(d, 3, 6);
            rng.shuffle(cells);
            bool both = n >= kSecondRabbitFrom && rng.chance(0.5);
            if (!cells.empty()) {
                auto [x, y] = cells[0];
                d.at(x, y).piece = 15;
                if (both && isFree(d, 7 - x, y)) d.at(7 - x, y).piece = 16;
            }
            extraMoves += 2 + 2 * both;
            notes.push_back(both ? "two rabbits" : "rabbit");
        }
        if (has(kFlowers)) {
            int count = std::clamp(2 + n / 80 + 2 * rng.range(0, 1), 2, 8);
            int placed = scatterPieces(d, rng, count, 0, 6, 13);
            if (placed) {
                special.emplace_back(13, placed);
                // Four moves for every five flowers, rounded up: 4 flowers give 20 / 5 = 4 moves,
                // 6 give 28 / 5 = 5.
                extraMoves += (placed * 4 + 4) / 5;
            }
            notes.push_back("flowers");
        }
        if (has(kCrackingEggs)) {
            int count = std::clamp(2 + n / 90 + 2 * rng.range(0, 1), 2, 8);
            int placed = scatterPieces(d, rng, count, 0, 6, 35);
            if (placed) {
                special.emplace_back(35, placed);
                extraMoves += (placed * 4 + 4) / 5;
            }
            notes.push_back("cracking eggs");
        }
        if (has(kBlocks)) {
            placeBlocks(d, rng, n);
            // Layers rather than blocks are counted, since a tall block costs more hits: five
            // blocks of two layers make 10 / 4 + 1 = 3 extra moves.
            int layers = 0;
            for (int x = 0; x < N; ++x)
                for (int y = 0; y < N; ++y)
                    if (d.at(x, y).board && d.at(x, y).piece >= 21 && d.at(x, y).piece <= 25) layers += d.at(x, y).piece - 20;
            extraMoves += layers / 4 + 1;
            notes.push_back("blocks");
        }
        if (has(kBoxes)) {
            placeBoxes(d, rng, n);
            // A box of state 3 counts twice: ten boxes with two of these make 12, which gives 12 /
            // 5 + 1 = 3 extra moves.
            int boxes = 0;
            for (int x = 0; x < N; ++x)
                for (int y = 0; y < N; ++y) boxes += d.at(x, y).box ? 1 + (d.at(x, y).box == 3) : 0;
            extraMoves += boxes / 5 + 1;
            notes.push_back("boxes");
        }
        if (has(kSleep)) {
            placeSleepCells(d, rng, n);
            extraMoves += 2;
            notes.push_back("sleep cells");
        }
        if (has(kGrass) || has(kKind2) || has(kSleep)) {  // grass wakes the sleepers
            placeGrass(d, rng, -1);
            notes.push_back("grass");
        }
        if (has(kKind2)) {
            d.stagetype = 2;
            extraMoves += 3;
            notes.push_back("sleepy refills");
        }
        if (has(kHenEggs)) {
            // Candy may list a type more than once, so code that needs the distinct types has to
            // remove the repeats, as fixBoard does.
            d.candy.push_back(7);
            d.candy.push_back(7);
            int chickens = std::clamp(2 + n / 150 + rng.range(0, 1), 2, 5);
            special.emplace_back(7, chickens);
            extraMoves += 3 * chickens;
            notes.push_back("hen eggs");
        }
        if (has(kDuckEggs)) {
            d.candy.push_back(17);
            d.candy.push_back(17);
            d.candy.push_back(17);
            int ducks = 1;
            special.emplace_back(17, ducks);
            extraMoves += 10 * ducks;
            notes.push_back("duck eggs");
        }

        // Keep the board playable: fixed obstacles on at most a quarter of it, boxes included under half.
        int cells = 0, fixed = 0, boxed = 0;
        for (int x = 0; x < N; ++x)
            for (int y = 0; y < N; ++y) {
                const Spot& sp = d.at(x, y);
                if (!sp.board) continue;
                ++cells;
                fixed += sp.piece != 0 && !canMovePiece(sp.piece, sp.state);
                boxed += sp.box != 0;
            }
        // Whole-number forms of one quarter and 45%. On a full board of 64 cells, 16 fixed pieces
        // pass and 17 do not; fixed pieces and boxes together may reach 28. A refused board moves
        // on to the next attempt, with a new random stream and another draw of shape.
        if (fixed * 4 > cells || (fixed + boxed) * 20 > cells * 9) continue;

        // Targets and moves: the collecting rate and the move budget both rise with the level.
        int numColour = n < 10    ? 1
                        : n < 40  ? rng.range(1, 2)
                        : n < 150 ? rng.range(1, 2)
                                  : (rng.chance(0.2) ? 3 : rng.range(1, 2));
        // Keeps the total within the four targets checkDesign accepts, with at least one vegetable
        // target, which it insists on.
        numColour = std::clamp(numColour, 1, 4 - static_cast<int>(special.size()));
        if (!special.empty() && numColour > 2) numColour = 2;
        std::vector<int> pickable(colours.begin(), colours.end());
        rng.shuffle(pickable);
        // The base budget is 13 to 15 moves at level 1, 17 to 19 at level 135 and 20 to 22 at
        // level 540: the square root makes it grow fastest early on.
        int base = 13 + static_cast<int>(std::lround(7 * std::sqrt(n / 540.0))) + rng.range(0, 2);
        // Indexed by the last digit of the level: those ending in 0 ask least, matching the
        // breather above, and those ending in 9 ask most.
        static const double wave[10] = {0.9, 1.0, 1.0, 1.05, 0.95, 1.05, 1.1, 1.0, 1.15, 1.2};
        // The first levels are gentle; from about level 30 the rate climbs steadily.
        double ramp = std::min(1.0, 0.55 + 0.45 * n / 30.0);
        double rate = 1.4 * (1.5 + 1.3 * n / 540.0) * (5.0 / k) * wave[n % 10] * ramp;
        if (d.stagetype == 2) rate *= 0.85;
        // Each goal's part of the collecting rate, by number of vegetable targets. The parts add
        // up to more than 1 for two or three targets, so two goals at 0.6 ask for 1.2 times as
        // much in total as a single one.
        static const double share[5] = {0, 1.0, 0.6, 0.45, 0.4};
        d.targets.clear();
        // When the budget hits its ceiling, the vegetables give back the moves the mechanics need.
        double colourMoves = std::max(base * 0.5, base - std::max(0.0, base + extraMoves - 45.0));
        for (int i = 0; i < numColour; ++i) {
            double g = rate * colourMoves * share[numColour];
            // Goals from 20 up are rounded to a multiple of 5, smaller ones to a whole number, and
            // none goes below 6. At level 10, with a base of 14 and one colour, g is about 23.5
            // and the goal becomes 25; with two colours each gets about 14.1, so 14.
            int goal = g < 20 ? static_cast<int>(std::lround(g)) : static_cast<int>(std::lround(g / 5) * 5);
            d.targets.emplace_back(pickable[static_cast<size_t>(i)], std::max(goal, 6));
        }
        for (auto& s : special) d.targets.push_back(s);
        d.move = std::clamp(base + extraMoves, 12, 45);
        d.autoStars = true;

        std::string why;
        if (!finishLevel(d, seed, why)) {
            // finishLevel has already added producers and stars to d, so the kept design shows the
            // state in which it was refused.
            best = d;
            continue;
        }
        std::string feat;
        for (auto& s : notes) feat += (feat.empty() ? "" : ", ") + s;
        d.summary = std::string(shape.name) + (feat.empty() ? "" : "; " + feat);
        return d;
    }
    return best;  // the caller's checks report why it fails
}

namespace {

// ---- Tutorial boards: every cell fixed, and the moves the tutorial shows checked.
using Grid = std::array<std::array<std::pair<int, int>, N>, N>;  // [x][y] = (type, state); type 0 = unknown

// An unknown piece matches nothing, not even another unknown one. Vegetables match by type
// whatever their state, so an asleep one lines up with an awake one; the other matchable pieces
// need the same state too.
bool alike(std::pair<int, int> a, std::pair<int, int> b) {
    if (a.first == 0 || b.first == 0 || !isMatchable(a.first) || !isMatchable(b.first)) return false;
    if (a.first <= 6 && b.first <= 6) return a.first == b.first;
    return a == b;
}

// Measures the lines through (x, y): h and v are their lengths including the cell itself, and xl
// to xr and yb to yt are the inclusive ends. A cell with no like neighbour gives h = v = 1.
void runs(const Grid& g, int x, int y, int& h, int& v, int& xl, int& xr, int& yb, int& yt) {
    xl = xr = x;
    yb = yt = y;
    while (xl > 0 && alike(g[x][y], g[xl - 1][y])) --xl;
    while (xr < N - 1 && alike(g[x][y], g[xr + 1][y])) ++xr;
    while (yb > 0 && alike(g[x][y], g[x][yb - 1])) --yb;
    while (yt < N - 1 && alike(g[x][y], g[x][yt + 1])) ++yt;
    h = xr - xl + 1;
    v = yt - yb + 1;
    if (!isMatchable(g[x][y].first) || g[x][y].first == 0) h = v = 1;
}

bool anyLine(const Grid& g) {
    for (int x = 0; x < N; ++x)
        for (int y = 0; y < N; ++y) {
            int h, v, a, b, c, e;
            runs(g, x, y, h, v, a, b, c, e);
            if (h >= 3 || v >= 3) return true;
        }
    return false;
}

// The order of the tests settles overlaps: a run of four crossing a run of three is "line4", not
// "cross". Only run lengths count, so corners and T shapes are a "cross" as well. "line5" is for
// vegetables; a run of five eggs falls through to "line3". An empty string means no line.
std::string shapeOf(const Grid& g, int x, int y) {
    int h, v, xl, xr, yb, yt;
    runs(g, x, y, h, v, xl, xr, yb, yt);
    bool basic = g[x][y].first >= 1 && g[x][y].first <= 6;
    if (basic && (h == 5 || v == 5)) return "line5";
    if (h == 3 && v == 3) return "cross";
    if (h == 4 || v == 4) return "line4";
    if (h >= 3 || v >= 3) return "line3";
    return "";
}

// Plays one tutorial swap on a board without holes: the matched cells clear, the pieces above
// fall, unknown pieces come in from the top. False when the swap does not make the shape asked.
bool playSwap(Grid& g, const Swap& s, std::string& why) {
    // The swap's second cell must lie on the board, as it is used without a range test. The grid
    // is changed even when the swap is refused, so callers pass a copy they can throw away.
    int bx = s.right ? s.x + 1 : s.x, by = s.right ? s.y : s.y + 1;
    std::swap(g[s.x][s.y], g[bx][by]);
    std::string sa = shapeOf(g, s.x, s.y), sb = shapeOf(g, bx, by);
    std::string tag = "swap (" + std::to_string(s.x) + "," + std::to_string(s.y) + ") " + (s.right ? "right" : "up");
    if (!sa.empty() && !sb.empty()) {
        why = tag + " matches with both pieces";
        return false;
    }
    // Exactly one of the two cells may have a line by now; (mx, my) is that cell, or the second
    // one when neither has. In that case the shape test below refuses the swap.
    int mx = sa.empty() ? bx : s.x, my = sa.empty() ? by : s.y;
    std::string got = sa.empty() ? sb : sa;
    if (got != s.shape) {
        why = tag + " makes \"" + (got.empty() ? "nothing" : got) + "\", the tutorial shows \"" + s.shape + "\"";
        return false;
    }
    bool clear[N][N] = {};
    int h, v, xl, xr, yb, yt;
    runs(g, mx, my, h, v, xl, xr, yb, yt);
    if (got == "line5") {
        // A line of five takes all vegetables of its type off the board, not just the five in the
        // line.
        for (int x = 0; x < N; ++x)
            for (int y = 0; y < N; ++y) clear[x][y] = g[x][y].first == g[mx][my].first;
    }
    if (h >= 3)
        for (int x = xl; x <= xr; ++x) clear[x][my] = true;
    if (v >= 3)
        for (int y = yb; y <= yt; ++y) clear[mx][y] = true;
    for (int x = 0; x < N; ++x) {
        // Collects what is left of the column from the bottom up and fills the rest with unknown
        // pieces. If y = 2 clears, the pieces from 3 to 7 drop one row and y = 7 becomes unknown.
        std::vector<std::pair<int, int>> keep;
        for (int y = 0; y < N; ++y)
            if (!clear[x][y]) keep.push_back(g[x][y]);
        for (int y = 0; y < N; ++y) g[x][y] = y < static_cast<int>(keep.size()) ? keep[static_cast<size_t>(y)] : std::pair{0, 0};
    }
    // Unknown pieces match nothing, so this finds lines among known pieces. What the random refill
    // might set off is not covered.
    if (anyLine(g)) {
        why = tag + " sets off a cascade of fixed pieces that the next step does not expect";
        return false;
    }
    return true;
}

// The tutorial lights up the two cells of its swap and the line it makes: no other swap inside
// that spotlight may make a line, or the player could skip the step.
bool onlyStepSwap(const Grid& g, const Swap& s) {
    Grid t = g;
    int bx = s.right ? s.x + 1 : s.x, by = s.right ? s.y : s.y + 1;
    std::swap(t[s.x][s.y], t[bx][by]);
    // The spotlight is the smallest rectangle around both swap cells and the lines they make.
    // Moving (2,3) right to complete a line at x = 3 to 5 gives columns 2 to 5 of row 3.
    int x0 = std::min(s.x, bx), x1 = std::max(s.x, bx), y0 = std::min(s.y, by), y1 = std::max(s.y, by);
    for (auto [cx, cy] : {std::pair{s.x, s.y}, {bx, by}}) {
        int h, v, xl, xr, yb, yt;
        runs(t, cx, cy, h, v, xl, xr, yb, yt);
        if (h >= 3) x0 = std::min(x0, xl), x1 = std::max(x1, xr);
        if (v >= 3) y0 = std::min(y0, yb), y1 = std::max(y1, yt);
    }
    for (int x = x0; x <= x1; ++x)
        for (int y = y0; y <= y1; ++y)
            for (bool right : {true, false}) {
                int nx = right ? x + 1 : x, ny = right ? y : y + 1;
                // Both cells of a swap must be inside the rectangle for it to count, though the
                // line it makes may reach outside. The step's own swap is left out.
                if (nx > x1 || ny > y1 || (x == s.x && y == s.y && right == s.right)) continue;
                if (g[x][y].first == 0 || g[nx][ny].first == 0) continue;
                Grid u = g;
                std::swap(u[x][y], u[nx][ny]);
                if (!shapeOf(u, x, y).empty() || !shapeOf(u, nx, ny).empty()) return false;
            }
    return true;
}

// Gives each empty board cell a vegetable so that no line stands ready at the start, and plays the
// tutorial's swaps on the result. It tries up to 2000 fills on copies; d changes only on success.
// Otherwise why holds the reason the last failed swap gave, or a general one.
bool fixBoard(Design& d, uint64_t seed, std::string& why) {
    std::vector<int> colours;
    for (int t : d.candy)
        if (t >= 1 && t <= 6 && std::find(colours.begin(), colours.end(), t) == colours.end()) colours.push_back(t);
    for (int x = 0; x < N; ++x)
        for (int y = 0; y < N; ++y) {
            const Spot& s = d.at(x, y);
            if (s.box) {
                why = "a fixed board cannot hold box marks";
                return false;
            }
            // playSwap lets whole columns fall without regard to holes or fixed pieces, so its
            // result would be wrong on any other kind of board.
            if (!d.checks.empty() && (!s.board || (s.piece && !isMatchable(s.piece)))) {
                why = "tutorial moves are checked on a full board of vegetables";
                return false;
            }
        }
    for (int attempt = 0; attempt < 2000; ++attempt) {
        Rng rng(streamSeed(seed, d.level, 5000 + static_cast<uint64_t>(attempt)));
        Design t = d;
        Grid g{};
        for (int x = 0; x < N; ++x)
            for (int y = 0; y < N; ++y)
                if (t.at(x, y).board && t.at(x, y).piece) g[x][y] = {t.at(x, y).piece, t.at(x, y).state};
        bool stuck = false;
        // Cells are filled column by column, from the top down. Placed pieces are in the grid
        // beforehand and cells not yet filled match nothing, so each choice is tested against all
        // the pieces known so far.
        for (int x = 0; x < N && !stuck; ++x)
            for (int y = N - 1; y >= 0 && !stuck; --y) {
                if (!t.at(x, y).board || t.at(x, y).piece) continue;
                std::vector<int> ok;
                for (int c : colours) {
                    g[x][y] = {c, 0};
                    int h, v, a, b, e, f;
                    bool line = false;
                    runs(g, x, y, h, v, a, b, e, f);
                    line = h >= 3 || v >= 3;
                    if (!line) ok.push_back(c);
                }
                // Each colour would complete a line here, or candy holds no vegetable at all. The
                // whole attempt is dropped rather than stepping back a cell.
                if (ok.empty()) {
                    stuck = true;
                    break;
                }
                if (t.onlyChecks) {
                    // Colours seen two cells away in the row or column are what swaps line up:
                    // avoid them where there is a choice, so few swaps make a line at all.
                    std::vector<int> apart;
                    for (int c : ok) {
                        bool near = false;
                        for (int k = -2; k <= 2; ++k) {
                            if (x + k >= 0 && x + k < N && k != 0 && g[x + k][y].first == c) near = true;
                            if (y + k >= 0 && y + k < N && k != 0 && g[x][y + k].first == c) near = true;
                        }
                        if (!near) apart.push_back(c);
                    }
                    // A preference, not a rule: if every possible colour has a like one nearby,
                    // the full choice stands. onlyStepSwap makes the actual decision later.
                    if (!apart.empty()) ok = apart;
                }
                int c = rng.pick(ok);
                g[x][y] = {c, 0};
                t.at(x, y).piece = c;
            }
        // The fill adds no line of its own, so this catches lines among the pieces that were
        // placed beforehand. Those are the same in each attempt, so such a design fails all of
        // them.
        if (stuck || anyLine(g)) continue;
        bool good = true;
        // The swaps are played one after another on the same copy, so each step starts from the
        // board the step before left behind, unknown pieces included. The order of checks is
        // therefore part of the tutorial.
        Grid play = g;
        for (const auto& s : t.checks) {
            std::string w;
            if (t.onlyChecks && !onlyStepSwap(play, s)) {
                good = false;
                why = "another swap in the spotlight of the tutorial's step (" + std::to_string(s.x) + "," + std::to_string(s.y) +
                      ") makes a line";
                break;
            }
            if (!playSwap(play, s, w)) {
                good = false;
                why = w;
                break;
            }
        }
        if (!good) continue;
        d = t;
        why.clear();
        return true;
    }
    if (why.empty()) why = "no fixed fill without a ready-made line";
    return false;
}

// Translates a design into the form the lint checks read. Producers must already be set, as they
// are copied along with the cells.
lint::Board toBoard(const Design& d) {
    lint::Board b;
    for (int x = 0; x < N; ++x)
        for (int y = 0; y < N; ++y) {
            const Spot& s = d.at(x, y);
            lint::Cell& c = b.at(x, y);
            c.board = s.board;
            // A board cell without ice has kind 1, and a hole has kind 0.
            c.kind = s.board ? (s.ice ? s.ice : 1) : 0;
            c.type = s.board ? s.piece : 0;
            c.state = s.state;
            c.box = -s.box;
            c.producer = s.producer;
        }
    return b;
}

}  // namespace

namespace {
int roundTo5(double v) { return static_cast<int>(std::lround(v / 5.0) * 5); }
}  // namespace

// One star is the win (every target collected). Each move left at the end is cashed for about six
// more pieces of a vegetable target; two and three stars ask for a part of the budget spare.
void setStars(Design& d) {
    // With 25 moves and goals adding up to 40, the spare moves are 3 and 6. Two stars then need
    // 100 + 600 * 3 / 40 = 145 points and three need 100 + 600 * 6 / 40 = 190.
    int goal = 0;
    for (size_t i = 0; i < d.targets.size() && i < 4; ++i) goal += d.targets[i].second;
    // Without targets the sum is 0, and the divisions below need at least 1.
    goal = std::max(goal, 1);
    int spare2 = std::max(2, static_cast<int>(std::lround(d.move * 0.12)));
    int spare3 = std::max(4, static_cast<int>(std::lround(d.move * 0.25)));
    d.onestar = 100;
    // Large goals push both bonuses towards nothing, so the minimums keep the steps at least 10
    // apart: a goal of 400 with 25 moves gives 105 and 110, raised to 110 and 120.
    d.twostar = std::max(110, 100 + roundTo5(600.0 * spare2 / goal));
    d.threestar = std::max(d.twostar + 10, 100 + roundTo5(600.0 * spare3 / goal));
}

// Reads the finished design without changing it and stops at the first problem, which goes into
// why. On success why is left as it was, so callers should go by the return value.
bool checkDesign(const Design& d, std::string& why) {
    lint::Board b = toBoard(d);
    if (!lint::unfedCells(b, true).empty() || !lint::unfedCells(b, false).empty()) {
        why = "a cell cannot be refilled";
        return false;
    }
    // A placed vegetable or egg meets random pieces the game drew before it (the columns to its
    // left, the cells above it) without the game avoiding a line with it: keep such pairs apart.
    if (!d.fixedFill)
        for (int x = 0; x < N; ++x)
            for (int y = 0; y < N; ++y) {
                const Spot& s = d.at(x, y);
                if (!s.board || !isMatchable(s.piece)) continue;
                auto random = [&](int cx, int cy) { return cx >= 0 && cy < N && d.at(cx, cy).board && d.at(cx, cy).piece == 0; };
                // Two random cells directly above, or two directly to the left, are enough to
                // refuse the piece. One random cell next to a hole or a placed piece is allowed.
                if ((y + 2 < N && random(x, y + 1) && random(x, y + 2)) || (x - 2 >= 0 && random(x - 1, y) && random(x - 2, y))) {
                    why = "the placed piece at " + lint::cellName(x, y) + " could meet two random pieces of its kind in a line";
                    return false;
                }
            }
    lint::StageRecord r;
    r.targets = d.targets;
    r.candyTypes = d.candy;
    lint::Report report;
    lint::checkLevel(d.level, r, b, "level", report);
    if (!report.empty()) {
        why = report.faults()[0].what;
        return false;
    }
    if (d.targets.empty() || d.targets.size() > 4) {
        why = "a level needs one to four targets";
        return false;
    }
    bool colourTarget = false;
    for (auto& t : d.targets) colourTarget = colourTarget || (t.first >= 1 && t.first <= 6);
    if (!colourTarget) {
        why = "without a vegetable target the bonus moves earn nothing, so stars two and three are out of reach";
        return false;
    }
    return true;
}

// The steps build on each other: the checks read the producers, pieces and targets, so checkDesign
// comes last. d is changed even when the result is false. Stars set by hand are kept when
// autoStars is off.
bool finishLevel(Design& d, uint64_t seed, std::string& why) {
    placeProducers(d);
    if (d.fixedFill && !fixBoard(d, seed, why)) return false;
    if (d.autoStars) setStars(d);
    return checkDesign(d, why);
}

}  // namespace levelgen
