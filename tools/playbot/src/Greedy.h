#pragma once
// The play-test bot's move choice: every swap of two neighbouring pieces that makes a line of
// three or more, best first (more pieces cleared, then more of the level's goal pieces).
#include <set>
#include <string>
#include <vector>

#include <jansson.h>

namespace playbot {

struct Cell {
    bool onBoard = false;  // false for a hole
    bool hasPiece = false;
    int type = 0, state = 0, number = 0;
    int kind = 0;  // the cell's kind: 2 grass, 3 sleep cell
    bool moving = false;
};

struct Board {
    int cols = 0, rows = 0;
    std::vector<Cell> cells;  // x * rows + y
    Cell& at(int x, int y) { return cells[x * rows + y]; }
    const Cell& at(int x, int y) const { return cells[x * rows + y]; }
};

struct Swap {
    int x = 0, y = 0;
    std::string dir;  // "right" or "up"
    int cleared = 0;
    int goalPieces = 0;
};

// The dump's "cells" array (cells[x][y]); false with a message when it has another shape.
bool readBoard(const json_t* cells, Board& out, std::string& error);

// Pieces the player can drag, and pieces that take part in lines (the game's piece rules).
bool canMove(const Cell& c);
bool canMatch(const Cell& c);

// Every swap that makes a line, best first; ties keep board order (column, then row).
std::vector<Swap> rankSwaps(const Board& board, const std::set<int>& goalTypes);

}  // namespace playbot
