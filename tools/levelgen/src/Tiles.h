/*
 * Gives names to the tile numbers of the map tileset and holds a table that describes each named
 * tile. The enum is the fixed point: the tile sheet painter turns a GID into a sheet position, and
 * the table ties the same GID to its custom property, if it has one, and to a text on its map
 * layer and meaning. A GID that changes here moves the drawn tile and its table row together, but
 * maps that were already saved keep the old number.
 */
#pragma once
// The map tileset: one 8 x 8 sheet of 80 x 80 pixel tiles, firstgid 1 (GID = tile index + 1).
// GIDs 1..16, 43, 50, 55, 56, 63, 64 have the meaning the game's map reader gives them; the
// others listed here carry tile properties that the reader looks up. Unlisted GIDs are unused.
#include <cstdint>
#include <vector>

namespace tiles {

// The painter uses kColumns * kSize as both width and height of the sheet, so kCount has to stay
// kColumns squared: 64 tiles in 8 columns make 8 rows.
constexpr int kColumns = 8, kCount = 64, kSize = 80;

// The enum is unscoped so that the names work as plain numbers in sums such as kColourFirst + 2,
// which is GID 19.
enum : uint32_t {
    kSquareA = 1,
    kFlower = 2,
    kBlock1 = 3,
    kGrass = 4,
    kSquareB = 5,
    kSleepCell = 6,
    kBox1 = 7,
    kBox2 = 8,
    kBox3 = 9,
    kFruitTree = 10,
    kBlock2 = 11,
    kBlock3 = 12,
    kPig = 16,
    kSheep = 43,
    kRabbitA = 50,
    kRabbitB = 55,
    kFrog = 56,
    kBlock4 = 63,
    kCrackingEgg = 64,
    // Property tiles.
    kColourFirst = 17,  // 17..23: "color" 1..7 (six vegetables, hen egg)
    // From here on the colour no longer follows from the GID: 23 - kColourFirst + 1 gives 7, but
    // 24 carries 17, not 8.
    kDuckEgg = 24,      // "color" 17
    kSecondSheep = 25,  // "color" 12
    kBlock5 = 26,       // "color" 25
    // Takes six GIDs in a row, up to 32, so a seventh sleeping vegetable would collide with
    // kStart.
    kSleepFirst = 27,   // 27..32: "sleep" 1..6
    kStart = 33,
    kEnd = 34,
    kFruitEnd = 35,
    kBegin = 36,
};

// The strings are bare pointers and are not owned, so they must outlive the table; the rows below
// use literals.
struct Tile {
    uint32_t gid;
    const char* property;  // null for tiles without properties
    // Means something only when property is set; the rows without one hold 0.
    int value;
    const char* meaning;
};

// The list is built on the first call and then shared by every caller. Rows are not in GID order
// (kSheep, 43, comes after kBegin, 36), so search by gid and do not use the GID as an index.
inline const std::vector<Tile>& all() {
    static const std::vector<Tile> list = {
        {kSquareA, nullptr, 0, "board square, light (the \"title\" layer; the game redraws the checkerboard)"},
        {kFlower, nullptr, 0, "\"block\" layer: flower (type 13)"},
        {kBlock1, nullptr, 0, "\"block\" layer: block with one layer (type 21)"},
        {kGrass, nullptr, 0, "\"ice\" layer: grass cell (cell kind 2)"},
        {kSquareB, nullptr, 0, "board square, dark (the \"title\" layer)"},
        {kSleepCell, nullptr, 0, "\"ice\" layer: sleep cell (cell kind 3; its first piece starts asleep)"},
        {kBox1, nullptr, 0, "\"block\" layer: box mark, the random piece here is boxed, state -1 (k_bz)"},
        {kBox2, nullptr, 0, "\"block\" layer: box mark, state -2 (k_bz_1)"},
        {kBox3, nullptr, 0, "\"block\" layer: box mark, state -3, two layers (k_bz_2)"},
        {kFruitTree, nullptr, 0, "\"block\" layer: fruit tree (type 18); needs a fruit target (type 19)"},
        {kBlock2, nullptr, 0, "\"block\" layer: block with two layers (type 22)"},
        {kBlock3, nullptr, 0, "\"block\" layer: block with three layers (type 23)"},
        {kPig, nullptr, 0, "\"block\" layer: pig (type 31)"},
        {kColourFirst + 0, "color", 1, "\"candy\" layer: vegetable 1 (tomato)"},
        {kColourFirst + 1, "color", 2, "\"candy\" layer: vegetable 2 (carrot)"},
        {kColourFirst + 2, "color", 3, "\"candy\" layer: vegetable 3 (corn)"},
        {kColourFirst + 3, "color", 4, "\"candy\" layer: vegetable 4 (broccoli)"},
        {kColourFirst + 4, "color", 5, "\"candy\" layer: vegetable 5 (aubergine)"},
        {kColourFirst + 5, "color", 6, "\"candy\" layer: vegetable 6 (garlic)"},
        {kColourFirst + 6, "color", 7, "\"candy\" layer: hen egg (type 7)"},
        {kDuckEgg, "color", 17, "\"candy\" layer: duck egg (type 17)"},
        {kSecondSheep, "color", 12, "\"candy\" layer: second sheep (type 12; leaves on grass, never a target)"},
        {kBlock5, "color", 25, "\"candy\" layer: block with five layers (type 25)"},
        {kSleepFirst + 0, "sleep", 1, "\"candy\" layer: vegetable 1 asleep"},
        {kSleepFirst + 1, "sleep", 2, "\"candy\" layer: vegetable 2 asleep"},
        {kSleepFirst + 2, "sleep", 3, "\"candy\" layer: vegetable 3 asleep"},
        {kSleepFirst + 3, "sleep", 4, "\"candy\" layer: vegetable 4 asleep"},
        {kSleepFirst + 4, "sleep", 5, "\"candy\" layer: vegetable 5 asleep"},
        {kSleepFirst + 5, "sleep", 6, "\"candy\" layer: vegetable 6 asleep"},
        {kStart, "start", 1, "\"start\" layer: producer, new pieces enter the column here"},
        {kEnd, "end", 1, "\"start\" layer: exit at the bottom of a column"},
        {kFruitEnd, "fruitEnd", 1, "\"start\" layer: fruit exit at the bottom of a column"},
        {kBegin, "begin", 1, "\"start\" layer: upper end of a column segment (no producer)"},
        {kSheep, nullptr, 0, "\"candy\" layer: sheep (type 11); leaves the board on grass"},
        {kRabbitA, nullptr, 0, "\"candy\" layer: first rabbit (type 15), eats colour 2"},
        {kRabbitB, nullptr, 0, "\"candy\" layer: second rabbit (type 16), eats colour 4"},
        {kFrog, nullptr, 0, "\"candy\" layer: frog (type 32); leaves the board on grass"},
        {kBlock4, nullptr, 0, "\"blockNew\" layer: block with four layers (type 24)"},
        {kCrackingEgg, nullptr, 0, "\"blockNew\" layer: cracking egg (type 35)"},
    };
    return list;
}

}  // namespace tiles
