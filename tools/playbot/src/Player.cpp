#include "Player.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

namespace playbot {

bool parseSkill(const std::string& text, Skill& out) {
    if (text == "casual") out = Skill::Casual;
    else if (text == "strong") out = Skill::Strong;
    else return false;
    return true;
}

const char* skillName(Skill s) { return s == Skill::Casual ? "casual" : "strong"; }

std::vector<Goal> readGoals(const json_t* targets) {
    std::vector<Goal> out;
    size_t i;
    const json_t* t;
    json_array_foreach(targets, i, t) {
        Goal g;
        g.type = static_cast<int>(json_integer_value(json_object_get(t, "type")));
        g.count = static_cast<int>(json_integer_value(json_object_get(t, "count")));
        g.goal = static_cast<int>(json_integer_value(json_object_get(t, "goal")));
        out.push_back(g);
    }
    return out;
}

namespace {

bool basic(const Cell& c) { return c.hasPiece && c.type >= 1 && c.type <= 6; }
bool boxed(const Cell& c) { return basic(c) && c.state < 0; }

bool alike(const Cell& a, const Cell& b) {
    if (!canMatch(a) || !canMatch(b) || a.moving || b.moving) return false;
    if (basic(a) && basic(b)) return a.type == b.type;
    return a.type == b.type && a.state == b.state;
}

struct Runs {
    int h = 1, v = 1;
    int xl = 0, xr = 0, yb = 0, yt = 0;
};

Runs runsAt(const Board& b, int x, int y) {
    Runs r;
    r.xl = r.xr = x;
    r.yb = r.yt = y;
    const Cell& c = b.at(x, y);
    if (!canMatch(c)) {
        r.h = r.v = 0;
        return r;
    }
    while (r.xl > 0 && alike(b.at(r.xl - 1, y), c)) --r.xl;
    while (r.xr + 1 < b.cols && alike(b.at(r.xr + 1, y), c)) ++r.xr;
    while (r.yb > 0 && alike(b.at(x, r.yb - 1), c)) --r.yb;
    while (r.yt + 1 < b.rows && alike(b.at(x, r.yt + 1), c)) ++r.yt;
    r.h = r.xr - r.xl + 1;
    r.v = r.yt - r.yb + 1;
    return r;
}

// What a frog can jump through: cells whose piece a line can clear (or that are empty). A boxed
// piece takes clears to open first; blocks, flowers, trees and creatures stand in the way.
int frogCost(const Cell& c) {
    if (!c.onBoard) return 0;
    if (!c.hasPiece || c.type == 32) return 1;
    if (basic(c)) return c.state < 0 ? 3 : 1;
    if (c.type == 7 || c.type == 17) return 2;
    return 0;
}

// Jumps from each cell to a grass cell the frog can stand on, along cells it can jump through
// (what a person traces with a finger); 99 where no way leads.
std::vector<int> frogDistances(const Board& b) {
    std::vector<int> dist(b.cells.size(), 99);
    for (int x = 0; x < b.cols; ++x)
        for (int y = 0; y < b.rows; ++y)
            if (b.at(x, y).kind == 2 && frogCost(b.at(x, y)) > 0) dist[static_cast<size_t>(x * b.rows + y)] = 0;
    for (bool changed = true; changed;) {
        changed = false;
        for (int x = 0; x < b.cols; ++x)
            for (int y = 0; y < b.rows; ++y) {
                int cost = frogCost(b.at(x, y));
                if (cost == 0) continue;
                int& here = dist[static_cast<size_t>(x * b.rows + y)];
                for (auto [dx, dy] : std::initializer_list<std::pair<int, int>>{{0, 1}, {1, 0}, {0, -1}, {-1, 0}}) {
                    int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= b.cols || ny >= b.rows) continue;
                    int via = dist[static_cast<size_t>(nx * b.rows + ny)] + cost;
                    if (via < here) here = via, changed = true;
                }
            }
    }
    return dist;
}

const Goal* goalFor(const std::vector<Goal>& goals, int type) {
    for (const auto& g : goals)
        if (g.type == type && g.open()) return &g;
    return nullptr;
}

constexpr int kDirs[4][2] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};

double valueOf(const Board& b, int ax, int ay, int bx, int by, const std::vector<Goal>& goals, bool seeObstacles,
               const std::vector<int>& frogDist) {
    std::vector<char> marked(b.cells.size(), 0);
    double value = 0, shapes = 0;  // shapes: the counters long lines hand out, lost when a sleeper spoils the match
    for (auto [x, y] : {std::pair{ax, ay}, {bx, by}}) {
        Runs r = runsAt(b, x, y);
        if (r.h < 3 && r.v < 3) continue;
        const Cell& c = b.at(x, y);
        if (r.h >= 3)
            for (int k = r.xl; k <= r.xr; ++k) marked[k * b.rows + y] = 1;
        if (r.v >= 3)
            for (int k = r.yb; k <= r.yt; ++k) marked[x * b.rows + k] = 1;
        const bool goalColour = goalFor(goals, c.type) != nullptr;
        if (basic(c) && (r.h == 5 || r.v == 5)) {
            // A line of five clears the colour from the whole board.
            int n = 0;
            for (const Cell& o : b.cells)
                if (basic(o) && o.type == c.type) ++n;
            value += n * (goalColour ? 2.0 : 0.6);
        } else if (r.h == 3 && r.v == 3) {
            shapes += goalColour ? 4 : 1.5;  // counters to the row, the column and the ring
        } else if (r.h == 4 || r.v == 4) {
            shapes += goalColour ? 3 : 1;
        }
        // Eggs in a line merge into the next stage.
        if (c.type == 7 || c.type == 17) value += goalFor(goals, c.type) ? 3.0 * (c.state + 1) : 0.5;
    }

    bool spoiled = false;  // a sleeping piece in the line credits nothing
    int lowest = b.rows;
    for (int x = 0; x < b.cols; ++x)
        for (int y = 0; y < b.rows; ++y)
            if (marked[x * b.rows + y] && basic(b.at(x, y)) && b.at(x, y).state == 1) spoiled = true;
    if (!spoiled) value += shapes;

    std::map<int, int> hits;  // obstacle cell -> hits it takes
    for (int x = 0; x < b.cols; ++x)
        for (int y = 0; y < b.rows; ++y) {
            if (!marked[x * b.rows + y]) continue;
            const Cell& c = b.at(x, y);
            lowest = std::min(lowest, y);
            value += 0.3;
            if (boxed(c)) {
                value += 1.0;
                continue;  // a box shields its neighbours
            }
            if (basic(c) && !spoiled)
                if (goalFor(goals, c.type)) value += 2.0 * (1 + c.number);
            if (!basic(c)) continue;
            for (auto [dx, dy] : kDirs) {
                int nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= b.cols || ny >= b.rows || marked[nx * b.rows + ny]) continue;
                if (b.at(nx, ny).hasPiece) ++hits[nx * b.rows + ny];
            }
        }
    for (auto [idx, n] : hits) {
        const Cell& o = b.cells[static_cast<size_t>(idx)];
        int ox = idx / b.rows, oy = idx % b.rows;
        if (o.type == 32) {
            // The frog is the goal a frog level is about: every player watches it. It jumps into a
            // cleared neighbour; a person takes the jump along the way to grass, and counts the
            // jump that leads away against the swap.
            if (!goalFor(goals, 32)) continue;
            int here = frogDist[static_cast<size_t>(idx)], jumps = 0;
            double gain = 0;
            for (auto [dx, dy] : kDirs) {
                int nx = ox + dx, ny = oy + dy;
                if (nx < 0 || ny < 0 || nx >= b.cols || ny >= b.rows || !marked[nx * b.rows + ny]) continue;
                int there = frogDist[static_cast<size_t>(nx * b.rows + ny)];
                ++jumps;
                if (there == 0) gain += 18;
                else if (here < 99) gain += 5.0 * std::clamp(here - there, -3, 3);
            }
            if (jumps) value += gain / jumps;
            continue;
        }
        if (!seeObstacles) continue;
        switch (o.type) {
        case 13:
        case 35:  // flower and cracking egg grow one state a hit, up to the third
            value += std::min(n, 3 - std::min(o.state, 3)) * (goalFor(goals, o.type) ? 4.0 : 0.5);
            break;
        case 18:
            if (goalFor(goals, 19)) value += 5.0 * n;
            break;
        case 21:
        case 22:
        case 23:
        case 24:
        case 25: value += 1.2 * std::min(n, o.type - 20); break;
        case 15:
        case 16:
        case 31:
            if (o.state == 0) value += 1.5;
            break;
        default: break;
        }
    }
    if (seeObstacles) {
        // Sheep fall into the cells cleared under them, or are swapped along; on grass they leave.
        for (int x = 0; x < b.cols; ++x)
            for (int y = 0; y < b.rows; ++y) {
                const Cell& s = b.at(x, y);
                if (!s.hasPiece || (s.type != 11 && s.type != 12) || s.state < 0) continue;
                const Goal* g = goalFor(goals, 11);
                if (!g && s.type == 11) continue;
                double weight = s.type == 11 ? 1.0 : 0.3;
                int fall = 0;
                for (int k = 0; k < y; ++k) fall += marked[x * b.rows + k];
                int ly = y - fall;
                bool moved = (x == ax && y == ay) || (x == bx && y == by);
                int fromX = x, fromY = y;
                if (moved) {  // where it stood before the swap
                    fromX = x == ax && y == ay ? bx : ax;
                    fromY = x == ax && y == ay ? by : ay;
                }
                bool onGrass = false;
                for (int k = ly; k <= y; ++k) onGrass = onGrass || (b.at(x, k).onBoard && b.at(x, k).kind == 2);
                if (onGrass) value += 12 * weight;
                else value += weight * 2 * (grassDistance(b, fromX, fromY) - grassDistance(b, x, std::max(ly, 0)));
            }
    }
    // Lines low on the board shake more pieces loose: cascades.
    if (lowest < b.rows) value += 0.8 * (b.rows - lowest) / b.rows;
    return value;
}

}  // namespace

std::vector<Valued> valueSwaps(const Board& board, const std::vector<Goal>& goals, bool seeObstacles) {
    std::vector<Valued> out;
    Board b = board;
    std::vector<int> frogDist;
    if (goalFor(goals, 32)) frogDist = frogDistances(board);
    for (int x = 0; x < b.cols; ++x)
        for (int y = 0; y < b.rows; ++y)
            for (int d = 0; d < 2; ++d) {
                int nx = x + (d == 0 ? 1 : 0), ny = y + (d == 0 ? 0 : 1);
                if (nx >= b.cols || ny >= b.rows) continue;
                if (!canMove(b.at(x, y)) || !canMove(b.at(nx, ny))) continue;
                std::swap(b.at(x, y), b.at(nx, ny));
                Runs r1 = runsAt(b, x, y), r2 = runsAt(b, nx, ny);
                bool line = r1.h >= 3 || r1.v >= 3 || r2.h >= 3 || r2.v >= 3;
                if (line) {
                    Valued v;
                    v.swap = Swap{x, y, d == 0 ? "right" : "up", 0, 0};
                    v.value = valueOf(b, x, y, nx, ny, goals, seeObstacles, frogDist);
                    out.push_back(v);
                }
                std::swap(b.at(x, y), b.at(nx, ny));
            }
    return out;
}

int grassDistance(const Board& b, int x, int y) {
    int best = 99;
    for (int gx = 0; gx < b.cols; ++gx)
        for (int gy = 0; gy < b.rows; ++gy)
            if (b.at(gx, gy).onBoard && b.at(gx, gy).kind == 2) best = std::min(best, std::abs(gx - x) + std::abs(gy - y));
    return best;
}

double Player::uniform() {
    // splitmix64: the player's own stream, so the game's random state is not touched.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) / 9007199254740992.0;
}

std::vector<Swap> Player::order(const Board& board, const std::vector<Goal>& goals) {
    // A casual player looks past the vegetables on only some turns, and takes a swap that looks
    // good enough rather than the best: its values carry noise.
    bool look = skill_ == Skill::Strong || uniform() < 0.55;
    std::vector<Valued> all = valueSwaps(board, goals, look);
    if (skill_ == Skill::Casual)
        for (auto& v : all) v.value += -1.6 * std::log(-std::log(std::max(uniform(), 1e-12)));  // Gumbel noise
    std::stable_sort(all.begin(), all.end(), [](const Valued& a, const Valued& b) { return a.value > b.value; });
    if (skill_ == Skill::Strong && rerank_) rerank_(all);
    std::vector<Swap> out;
    for (auto& v : all) out.push_back(v.swap);
    return out;
}

}  // namespace playbot
