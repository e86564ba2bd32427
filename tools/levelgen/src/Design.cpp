/*
 * Counts and looks for things on a level's board, tells which piece types can match or move, and
 * marks where each column's producers and exit lie.
 */
#include "Design.h"

namespace levelgen {

int Design::count(int type) const {
    int n = 0;
    for (const auto& col : spot)
        for (const auto& s : col) n += s.board && s.piece == type;
    return n;
}

bool Design::hasIce(int kind) const {
    for (const auto& col : spot)
        for (const auto& s : col)
            if (s.board && s.ice == kind) return true;
    return false;
}

bool isMatchable(int type) { return (type >= 1 && type <= 7) || type == 17; }

bool canMovePiece(int type, int state) {
    // Must come before the next test, which would reject 17.
    if (type == 17) return true;
    if (type > 12) return false;
    return state >= 0;
}

void placeProducers(Design& d) {
    bool fruit = d.hasFruitTree();
    for (int x = 0; x < N; ++x) {
        int lowest = -1;
        for (int y = 0; y < N; ++y) d.at(x, y).producer = 0;
        // Going down from N - 1, every run of board cells gets a producer at its top, so a column
        // with a gap has several; lowest ends as the smallest y.
        for (int y = N - 1; y >= 0; --y) {
            if (!d.at(x, y).board) continue;
            if (y == N - 1 || !d.at(x, y + 1).board) d.at(x, y).producer = 1;
            lowest = y;
        }
        // A one-cell column keeps its producer; the exit would replace it.
        if (lowest >= 0 && d.at(x, lowest).producer == 0) d.at(x, lowest).producer = fruit ? 3 : 2;
    }
}

}  // namespace levelgen
