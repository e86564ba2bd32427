#include "Greedy.h"

#include <algorithm>

namespace playbot {

bool readBoard(const json_t* cells, Board& out, std::string& error) {
    if (!json_is_array(cells) || json_array_size(cells) == 0) {
        error = "board cells are not a non-empty array";
        return false;
    }
    out.cols = static_cast<int>(json_array_size(cells));
    out.rows = static_cast<int>(json_array_size(json_array_get(cells, 0)));
    out.cells.assign(out.cols * out.rows, Cell{});
    for (int x = 0; x < out.cols; ++x) {
        const json_t* col = json_array_get(cells, x);
        if (!json_is_array(col) || static_cast<int>(json_array_size(col)) != out.rows) {
            error = "board column " + std::to_string(x) + " is not " + std::to_string(out.rows) + " cells long";
            return false;
        }
        for (int y = 0; y < out.rows; ++y) {
            const json_t* c = json_array_get(col, y);
            Cell& cell = out.at(x, y);
            if (json_is_null(c)) continue;
            if (!json_is_object(c)) {
                error = "board cell " + std::to_string(x) + "," + std::to_string(y) + " is neither null nor an object";
                return false;
            }
            cell.onBoard = true;
            cell.kind = static_cast<int>(json_integer_value(json_object_get(c, "kind")));
            const json_t* type = json_object_get(c, "type");
            if (!json_is_integer(type)) continue;
            cell.hasPiece = true;
            cell.type = static_cast<int>(json_integer_value(type));
            cell.state = static_cast<int>(json_integer_value(json_object_get(c, "state")));
            cell.number = static_cast<int>(json_integer_value(json_object_get(c, "number")));
            cell.moving = json_is_true(json_object_get(c, "moving"));
        }
    }
    return true;
}

bool canMove(const Cell& c) {
    if (!c.hasPiece || c.moving) return false;
    if (c.type == 17) return true;
    if (c.type > 12) return false;
    return c.state >= 0;
}

bool canMatch(const Cell& c) { return c.hasPiece && ((c.type >= 1 && c.type <= 6) || c.type == 7 || c.type == 17); }

namespace {

bool same(const Cell& a, const Cell& b) {
    if (!canMatch(a) || !canMatch(b)) return false;
    bool basicA = a.type <= 6, basicB = b.type <= 6;
    if (basicA && basicB) return a.type == b.type;
    return a.type == b.type && a.state == b.state;
}

// Marks the runs of three or more through (x, y).
void markLines(const Board& b, int x, int y, std::vector<char>& marked) {
    const Cell& c = b.at(x, y);
    if (!canMatch(c)) return;
    for (auto [dx, dy] : {std::pair{1, 0}, {0, 1}}) {
        int lo = 0, hi = 0;
        while (x - (lo + 1) * dx >= 0 && y - (lo + 1) * dy >= 0 && same(b.at(x - (lo + 1) * dx, y - (lo + 1) * dy), c)) ++lo;
        while (x + (hi + 1) * dx < b.cols && y + (hi + 1) * dy < b.rows && same(b.at(x + (hi + 1) * dx, y + (hi + 1) * dy), c))
            ++hi;
        if (lo + hi + 1 < 3) continue;
        for (int k = -lo; k <= hi; ++k) marked[(x + k * dx) * b.rows + (y + k * dy)] = 1;
    }
}

}  // namespace

std::vector<Swap> rankSwaps(const Board& board, const std::set<int>& goalTypes) {
    std::vector<Swap> out;
    Board b = board;
    for (int x = 0; x < b.cols; ++x)
        for (int y = 0; y < b.rows; ++y)
            for (int d = 0; d < 2; ++d) {
                int dx = d == 0 ? 1 : 0, dy = 1 - dx;
                const char* dir = d == 0 ? "right" : "up";
                int nx = x + dx, ny = y + dy;
                if (nx >= b.cols || ny >= b.rows) continue;
                if (!canMove(b.at(x, y)) || !canMove(b.at(nx, ny))) continue;
                std::swap(b.at(x, y), b.at(nx, ny));
                std::vector<char> marked(b.cells.size(), 0);
                markLines(b, x, y, marked);
                markLines(b, nx, ny, marked);
                Swap s{x, y, dir, 0, 0};
                for (size_t i = 0; i < marked.size(); ++i)
                    if (marked[i]) {
                        ++s.cleared;
                        if (goalTypes.count(b.cells[i].type)) ++s.goalPieces;
                    }
                std::swap(b.at(x, y), b.at(nx, ny));
                if (s.cleared > 0) out.push_back(s);
            }
    std::stable_sort(out.begin(), out.end(), [](const Swap& a, const Swap& b) {
        if (a.cleared != b.cleared) return a.cleared > b.cleared;
        return a.goalPieces > b.goalPieces;
    });
    return out;
}

}  // namespace playbot
