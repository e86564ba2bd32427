#pragma once
// A headless play scene over a temporary content root: tiny maps drawn as text, a tiny level
// catalogue, the real play layout, and piece frames made from one white texture.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "GameScene.h"

// One map drawn as text, 8 strings per layer, the first string is the top row (tile row 0).
// title:    '#' board cell, '.' hole
// start:    'P' producer ("start"), 'E' exit ("end"), 'F' fruit exit, 'B' "begin", 'X' start+end, '.' none
// candy:    '1'..'9' colour, 'a'..'f' asleep colour 1..6, 'E' hen egg, 'e' hen egg stage 1 (color 7 then
//           setType), 'D' duck egg, 'S' sheep, 'R' rabbit A, 'Q' rabbit B, 'F' frog, 'h' second sheep (12),
//           '?' a plain tile without properties, '.' none (random piece)
// ice:      'g' grass, 's' sleep cell
// block:    'B' block 1, '2' block 2, '3' block 3, 'W' flower, 'T' fruit tree, 'P' pig, 'x' 'y' 'z' boxes 7, 8, 9
// blockNew: '5' block of four layers, 'K' cracking egg
struct MapText {
    std::vector<std::string> title, start, candy, ice, block, blockNew;
};

struct LevelText {
    int move = 20;
    int one = 30, two = 60, three = 90;
    std::string target = "1,10";
    std::string candy = "8";  // type 8 pieces never match: refills stay inert unless a test wants more
    int stagetype = 1;
};

class BoardTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes share/map/m<level>.tmx and the catalogue record, makes the scene and runs it.
    GameScene* load(const MapText& map, const LevelText& info = {}, int level = 1);
    // Writes any text as the map of a level (for broken maps).
    void writeMap(int level, const std::string& tmx);
    static std::string tmxFor(const MapText& map);
    void writeCatalogue();

    // The committed maps, catalogue and layouts under the fixture's piece frames.
    void useShippedLevels();
    // Opens a level of the catalogue in a new running play scene (no tutorial overlay).
    GameScene* open(int level);

    // Runs the intro so the board takes input.
    void finishIntro();
    void advance(double seconds);
    // A whole drag gesture from cell (x, y) by (dx, dy) points.
    void drag(int x, int y, float dx, float dy);
    engine::Vec2 cellToScreen(int x, int y) const;
    // Waits until the board takes input again (or the time runs out); returns the seconds waited.
    double settle(double limit = 30);

    Candy* at(int x, int y) const { return scene->candyAt(x, y); }
    int typeAt(int x, int y) const { return at(x, y) ? at(x, y)->getType() : 0; }
    int stateAt(int x, int y) const { return at(x, y) ? at(x, y)->getState() : 0; }
    std::vector<std::string> takeEffects();
    bool effectPlayed(const std::vector<std::string>& effects, const std::string& name) const;

    std::string root;
    std::map<int, LevelText> levels;
    GameScene* scene = nullptr;
    std::vector<std::string> logLines;
};

// A full board of one text for every layer that the test leaves empty.
std::vector<std::string> rows(const std::string& all8);
std::vector<std::string> allCells();
std::vector<std::string> producersOnTop();
