/*
 * Estimates how hard a level is by playing it many times with a greedy player and collecting wins,
 * scores, spare moves and target progress. For each move the player tries every legal swap on a
 * full copy of the game and keeps the one whose outcome rates best. A turn swaps two pieces,
 * clears their lines, lets the board fall and refill until it is still, and then lets the
 * creatures and special cells act. The board, the move count and the random stream all live in the
 * game object, so a copy is a complete and independent trial, and equal seeds give equal results.
 */
#include "Sim.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "Rng.h"

namespace levelgen {

namespace {

// What state means depends on the type. For types 1 to 6, below 0 is a box, 0 is free and 1 is
// asleep; for 7 and 17 it is the stage reached; for 13 and 35 it counts hits. number is what a
// piece adds to its target beyond 1 when it is removed.
struct Piece {
    int type = 0;  // 0 = empty cell
    int state = 0, number = 0, countdown = 0;
};

bool basic(const Piece& p) { return p.type >= 1 && p.type <= 6; }
bool canMatch(const Piece& p) { return basic(p) || p.type == 7 || p.type == 17; }
// Type 17 moves in any state, other types above 12 stay put, and a negative state (a box) pins the
// rest. An empty cell also passes, so callers test for a piece first.
bool movable(const Piece& p) {
    if (p.type == 17) return true;
    if (p.type > 12) return false;
    return p.state >= 0;
}
// Tells whether removing the piece counts for its target. A boxed piece does not, nor does a 7
// before stage 2 or a 17 before stage 3; type 12 falls to the default and is never counted.
bool finalState(const Piece& p) {
    switch (p.type) {
    case 7: return p.state >= 2;
    case 13: case 17: case 35: return p.state >= 3;
    case 11: case 32: return p.state >= 0;
    default: return p.type >= 1 && p.type <= 6 && p.state >= 0;
    }
}
// Basic pieces compare by type alone, so a boxed or sleeping 3 lines up with a free one. Others
// must also agree in state: a stage 0 piece of type 7 does not join a stage 1.
bool same(const Piece& a, const Piece& b) {
    if (a.type == 0 || b.type == 0) return false;
    if (basic(a) && basic(b)) return a.type == b.type;
    return a.type == b.type && a.state == b.state;
}

class Game {
public:
    Game(const Design& d, uint64_t seed) : rng_(seed), moves_(d.move), kind2_(d.stagetype == 2) {
        for (int t : d.candy) candy_.push_back(t);
        for (size_t i = 0; i < d.targets.size() && i < 4; ++i) targets_.push_back({d.targets[i].first, 0, d.targets[i].second});
        for (int x = 0; x < N; ++x)
            for (int y = 0; y < N; ++y) {
                const Spot& s = d.at(x, y);
                // 0 is a hole and 1 a plain cell; 2 (grass) and 3 (sleep cell) are taken over from
                // ice. Any value above 0 is playable.
                kind_[x][y] = s.board ? (s.ice ? s.ice : 1) : 0;
                prod_[x][y] = s.producer;
            }
        for (int x = 0; x < N; ++x)
            for (int y = N - 1; y >= 0; --y) {
                const Spot& s = d.at(x, y);
                if (!s.board) continue;
                if (s.piece) {
                    cell_[x][y] = {s.piece, s.state, 0, 0};
                    continue;
                }
                bool excluded[21] = {};
                // Cells are laid column by column from the top, so the pairs already standing lie
                // to the left and above. With a 3 at (0, y) and (1, y), the draw for (2, y) leaves
                // out 3.
                excludeLines(x, y, excluded, false);
                int state = s.ice == 3 ? 1 : 0;
                if (s.box) {
                    state = -s.box;
                    // Types 7 and 17 keep their stage in state, so the negative box value would
                    // make no sense on them.
                    excluded[7] = excluded[17] = true;
                }
                cell_[x][y] = {randomType(excluded), state, 0, 0};
            }
    }

    std::vector<double> reached() const {
        std::vector<double> out;
        // Capped at 1 so that overshooting one target does not hide a shortfall in the average; a
        // goal of 0 is divided as 1.
        for (const auto& t : targets_) out.push_back(std::min(1.0, static_cast<double>(t.count) / std::max(1, t.goal)));
        return out;
    }

    // Plays to the end; returns the final score, -1 when lost.
    int play(int& spare) {
        for (int shuffles = 0; moves_ > 0;) {
            auto swaps = legalSwaps();
            if (swaps.empty()) {
                // Up to four shuffles in a row are tried when no swap makes a line, and they cost
                // no move. The count restarts after a playable board; a fifth dead board loses the
                // game.
                if (++shuffles > 4) return -1;
                shuffle();
                continue;
            }
            shuffles = 0;
            auto best = swaps[0];
            double bestValue = -1e18;
            for (auto s : swaps) {
                Game g = *this;
                // The trial gets a stream of its own, so the player judges a swap by a possible
                // refill and not by the one that will really come.
                g.rng_ = Rng(rng_.next());
                g.turn(s);
                // The small noise separates swaps of nearly equal value, which would otherwise
                // fall to the first in scan order.
                double v = g.value() + rng_.unit() * 0.01;
                if (v > bestValue) bestValue = v, best = s;
            }
            turn(best);
            // Tested right after the turn, so reaching the targets with the last move still wins,
            // with 0 moves to spare.
            if (done()) {
                spare = moves_;
                return bonusScore();
            }
        }
        return -1;
    }

private:
    struct Slot {
        int type, count, goal;
    };
    struct Swap {
        int x, y, x2, y2;
    };

    bool valid(int x, int y) const { return x >= 0 && x < N && y >= 0 && y < N && kind_[x][y] > 0; }
    bool hasPiece(int x, int y) const { return valid(x, y) && cell_[x][y].type != 0; }
    int slot(int type) const {
        for (size_t i = 0; i < targets_.size(); ++i)
            if (targets_[i].type == type) return static_cast<int>(i);
        return -1;
    }
    bool done() const {
        for (const auto& s : targets_)
            if (s.count < s.goal) return false;
        return true;
    }
    // Percent of all goals taken together, not capped: 30 collected of 20 gives 150. Without goals
    // it is 0.
    int score() const {
        long c = 0, g = 0;
        for (const auto& s : targets_) c += s.count, g += s.goal;
        return g > 0 ? static_cast<int>(c * 100 / g) : 0;
    }

    int randomType(const bool* excluded) {
        std::vector<int> c;
        for (int t : candy_)
            if (t >= 1 && t <= 20 && !excluded[t]) c.push_back(t);
        // When every candidate is excluded type 1 is used, even if that makes a line. A type
        // listed twice in candy_ is drawn twice as often.
        if (c.empty()) return 1;
        return c[rng_.next() % c.size()];
    }

    // Marks the types that would complete a line at (x, y). The first four pairs lie on one side
    // of the cell; the last two have the cell between them and are needed only when both sides are
    // already filled, as in shuffle().
    void excludeLines(int x, int y, bool* excluded, bool splits) {
        const int pairs[6][4] = {{x - 2, y, x - 1, y}, {x + 2, y, x + 1, y}, {x, y - 2, x, y - 1},
                                 {x, y + 2, x, y + 1}, {x - 1, y, x + 1, y}, {x, y - 1, x, y + 1}};
        for (int i = 0; i < (splits ? 6 : 4); ++i) {
            auto [ax, ay, bx, by] = std::array<int, 4>{pairs[i][0], pairs[i][1], pairs[i][2], pairs[i][3]};
            if (ax < 0 || ax >= N || ay < 0 || ay >= N || bx < 0 || bx >= N || by < 0 || by >= N) continue;
            const Piece& a = cell_[ax][ay];
            const Piece& b = cell_[bx][by];
            if (a.type && b.type && canMatch(a) && a.type == b.type && a.type <= 20) excluded[a.type] = true;
        }
    }

    // ---- Matching and clearing.
    void hitNeighbours(int x, int y, int& frogX, int& frogY) {
        // Runs once per removed piece, so something touching two cleared cells is hit twice: a 22
        // becomes 21 and is then removed.
        const int d[4][2] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
        for (auto& o : d) {
            int nx = x + o[0], ny = y + o[1];
            if (!hasPiece(nx, ny)) continue;
            Piece& p = cell_[nx][ny];
            // Types 22 to 25 step down by one per hit and 21 disappears, so a 25 takes five hits.
            if (p.type == 21) remove(nx, ny, true);
            else if (p.type >= 22 && p.type <= 25) p.type -= 1, p.state = 0;
            else if ((p.type == 15 || p.type == 16 || p.type == 31) && p.state == 0) p.state = 1, p.countdown = 3;
            else if (p.type == 18) {
                // Type 18 stays as it is and feeds the target of type 19, once per hit.
                if (int s = slot(19); s >= 0) targets_[static_cast<size_t>(s)].count += 1;
            } else if (p.type == 32) frogX = nx, frogY = ny;
            else if ((p.type == 13 || p.type == 35) && !finalState(p)) {
                p.state += 1;
                // The third hit only queues the piece; settle() removes and counts it once nothing
                // falls any more.
                if (finalState(p)) pending_.push_back({nx, ny});
            }
        }
    }

    // Takes one hit's worth off a cell, which need not empty it. noNeighbours stops the hit from
    // spreading further.
    void remove(int x, int y, bool noNeighbours = false) {
        if (!hasPiece(x, y)) return;
        Piece& p = cell_[x][y];
        int frogX = -1, frogY = -1;
        if (!noNeighbours && basic(p) && p.state >= 0) hitNeighbours(x, y, frogX, frogY);
        Piece& q = cell_[x][y];
        // Boxes open in steps: -1 and -2 free the piece, -3 goes to -2 first. So a box of 3 needs
        // two hits, and the freed piece stays on the board uncounted.
        if (basic(q) && (q.state == -1 || q.state == -2)) q.state = 0;
        else if (basic(q) && q.state == -3) q.state = -2;
        else if (basic(q) && q.state == 1) q = Piece{};
        else {
            if (int s = slot(q.type); s >= 0 && finalState(q)) targets_[static_cast<size_t>(s)].count += q.number + 1;
            q = Piece{};
        }
        // A type 32 beside the cleared piece hops into its cell, but only if the cell was really
        // emptied.
        if (frogX >= 0 && cell_[x][y].type == 0 && cell_[frogX][frogY].type == 32) {
            cell_[x][y] = cell_[frogX][frogY];
            cell_[frogX][frogY] = Piece{};
        }
    }

    // Gives the inclusive ends of the run of equal pieces through (x, y), across and up. A lone
    // piece gets xl = xr = x, so the length is xr - xl + 1.
    void runs(int x, int y, int& xl, int& xr, int& yb, int& yt) const {
        const Piece& p = cell_[x][y];
        xl = xr = x;
        yb = yt = y;
        while (xl > 0 && hasPiece(xl - 1, y) && same(p, cell_[xl - 1][y])) --xl;
        while (xr < N - 1 && hasPiece(xr + 1, y) && same(p, cell_[xr + 1][y])) ++xr;
        while (yb > 0 && hasPiece(x, yb - 1) && same(p, cell_[x][yb - 1])) --yb;
        while (yt < N - 1 && hasPiece(x, yt + 1) && same(p, cell_[x][yt + 1])) ++yt;
    }

    bool matches(int x, int y) const {
        if (!hasPiece(x, y) || !canMatch(cell_[x][y])) return false;
        int xl, xr, yb, yt;
        runs(x, y, xl, xr, yb, yt);
        return xr - xl >= 2 || yt - yb >= 2;
    }

    // Returns true when the piece at (x, y) made a line; ring collects the pieces given counters.
    bool match(int x, int y, std::vector<std::pair<int, int>>* ring) {
        if (!hasPiece(x, y) || !canMatch(cell_[x][y])) return false;
        Piece p = cell_[x][y];
        int xl, xr, yb, yt;
        runs(x, y, xl, xr, yb, yt);
        int h = xr - xl + 1, v = yt - yb + 1;
        bool result = h >= 3 || v >= 3;
        if (result) {
            std::vector<std::pair<int, int>> clear, bonus;
            int weight = 1;
            auto addRow = [&](std::vector<std::pair<int, int>>& out) {
                for (int i = 0; i < N; ++i)
                    if (hasPiece(i, y) && basic(cell_[i][y])) out.push_back({i, y});
            };
            auto addCol = [&](std::vector<std::pair<int, int>>& out) {
                for (int j = 0; j < N; ++j)
                    if (hasPiece(x, j) && basic(cell_[x][j])) out.push_back({x, j});
            };
            // Exactly five of a basic type clear every piece of that type on the board, and weight
            // 0 means no counters are given.
            if (basic(p) && (h == 5 || v == 5)) {
                weight = 0;
                for (int i = 0; i < N; ++i)
                    for (int j = 0; j < N; ++j)
                        if (hasPiece(i, j) && basic(cell_[i][j]) && cell_[i][j].type == p.type) clear.push_back({i, j});
            } else if (h == 3 && v == 3) {
                weight = 3;
                addRow(bonus);
                addCol(bonus);
            } else if (h == 4) {
                weight = 2;
                addRow(bonus);
            } else if (v == 4) {
                weight = 2;
                addCol(bonus);
            }
            if (h >= 3)
                for (int i = xl; i <= xr; ++i)
                    if (i != x) clear.push_back({i, y});
            if (v >= 3)
                for (int j = yb; j <= yt; ++j)
                    if (j != y) clear.push_back({x, j});
            // Both loops above skip the crossing cell, so in a cross it is added once and not
            // removed twice.
            clear.push_back({x, y});
            bool asleep = false;
            for (auto [cx, cy] : clear) asleep = asleep || (basic(cell_[cx][cy]) && cell_[cx][cy].state == 1);
            // One sleeper spoils the whole line: all its pieces are put to sleep before remove()
            // sees them, so none of them counts.
            if (asleep)
                for (auto [cx, cy] : clear) cell_[cx][cy].state = 1;
            int matchedState = cell_[x][y].state;  // a spoiled match gives no counters
            if (weight) {
                std::vector<std::pair<int, int>> around;
                const int d[4][2] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
                for (auto [cx, cy] : clear)
                    for (auto& o : d) {
                        std::pair<int, int> n{cx + o[0], cy + o[1]};
                        if (!hasPiece(n.first, n.second)) continue;
                        if (std::find(clear.begin(), clear.end(), n) != clear.end()) continue;
                        if (std::find(around.begin(), around.end(), n) == around.end()) around.push_back(n);
                    }
                // The bonus row or column includes the line's own pieces, which are raised before
                // they are cleared. Four awake target pieces without counters get 2 each and then
                // count 3 each, 12 in all.
                for (auto b : bonus)
                    if (std::find(around.begin(), around.end(), b) == around.end()) around.push_back(b);
                for (auto [cx, cy] : around) {
                    Piece& r = cell_[cx][cy];
                    if (basic(r) && matchedState != 1 && slot(r.type) >= 0) r.number += weight, numbered_[cx][cy] = true;
                    // The ring tells turn() which counters are fresh; lines made by falling pieces
                    // pass null.
                    if (ring) ring->push_back({cx, cy});
                }
            }
            for (auto [cx, cy] : clear) remove(cx, cy);
            // Three equal stages merge into one of the next at (x, y). Type 7 is final at stage 2,
            // so from stage 0 it takes nine pieces; type 17 is final at stage 3 and takes 27. A
            // final one is queued for settle() to count.
            if ((p.type == 7 || p.type == 17) && cell_[x][y].type == 0) {
                cell_[x][y] = {p.type, p.state + 1, 0, 0};
                if (finalState(cell_[x][y])) pending_.push_back({x, y});
            }
        }
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < N; ++j) {
                Piece& q = cell_[i][j];
                if (q.type && (!basic(q) || q.state == 1)) q.number = 0;
            }
        return result;
    }

    // ---- Refill.
    bool upperCanProduce(int x, int y) const {
        if (!valid(x, y) || y == N - 1) return false;
        for (int i = y + 1; i < N; ++i) {
            if (prod_[x][i] == 1) return cell_[x][i].type == 0 || movable(cell_[x][i]);
            if (prod_[x][i] == 2 || prod_[x][i] == 3) return false;
            if (hasPiece(x, i)) return movable(cell_[x][i]);
        }
        return false;
    }

    bool dropColumn(int x, int top, int bottom, std::vector<std::pair<int, int>>& landed) {
        if (top < bottom) return false;
        bool result = false;
        // Goes upwards so that the lowest gap takes the nearest piece first and the order in the
        // column is kept. Pieces pass over holes.
        for (int y = bottom; y <= top; ++y) {
            if (kind_[x][y] == 0 || cell_[x][y].type != 0) continue;
            int found = -1;
            for (int i = y + 1; i <= top; ++i)
                if (hasPiece(x, i)) {
                    found = i;
                    break;
                }
            if (found >= 0) {
                // An immovable piece shuts off everything above it, so the gap stays open for a
                // diagonal slide.
                if (!movable(cell_[x][found])) continue;
                cell_[x][y] = cell_[x][found];
                numbered_[x][y] = numbered_[x][found];
                cell_[x][found] = Piece{};
                numbered_[x][found] = false;
                landed.push_back({x, y});
                result = true;
            } else if (prod_[x][top] == 1) {
                bool none[21] = {};
                int t = randomType(none);
                // With stagetype 2 about one new piece in five arrives asleep, but never a 7 or
                // 17, whose state is a stage.
                int state = kind2_ && t != 7 && t != 17 && rng_.unit() > 0.8 ? 1 : 0;
                cell_[x][y] = {t, state, 0, 0};
                landed.push_back({x, y});
                result = true;
            }
        }
        return result;
    }

    bool fillPass(std::vector<std::pair<int, int>>& landed) {
        for (int x = 0; x < N; ++x)
            for (int y = 0; y < N; ++y) leaveOnGrass(x, y);
        bool any = false;
        for (int x = 0; x < N; ++x) {
            // The highest and lowest playable cells are the default span. In a column of holes
            // both stay -1 and nothing is dropped.
            int hi = -1, lo = -1;
            for (int y = 0; y < N; ++y)
                if (kind_[x][y] > 0) hi = y, lo = lo < 0 ? y : lo;
            int top = -1, bottom = -1;
            for (int j = 0; j < N; ++j) {
                int f = prod_[x][j];
                if (f == 1 || f == 6) top = j;
                if (f == 2 || f == 3) bottom = j;
                if (top == -1 || bottom == -1) top = hi, bottom = lo;
                // dropColumn() stands first because with any in front a true value would skip the
                // call.
                if (top != -1 && bottom != -1) any = dropColumn(x, top, bottom, landed) || any;
            }
        }
        for (int x = 0; x < N; ++x)
            for (int y = 0; y < N; ++y) {
                if (!valid(x, y) || cell_[x][y].type != 0 || prod_[x][y] == 1 || upperCanProduce(x, y)) continue;
                for (int sx : {x + 1, x - 1}) {
                    int sy = y + 1;
                    if (!hasPiece(sx, sy) || !movable(cell_[sx][sy]) || prod_[sx][sy] == 2 || prod_[sx][sy] == 3) continue;
                    cell_[x][y] = cell_[sx][sy];
                    numbered_[x][y] = numbered_[sx][sy];
                    cell_[sx][sy] = Piece{};
                    numbered_[sx][sy] = false;
                    landed.push_back({x, y});
                    // One slide per pass: returning at once lets the columns fall straight again
                    // before another piece goes sideways. The upper right neighbour is tried
                    // before the upper left.
                    return true;
                }
            }
        return any;
    }

    // Types 11, 12 and 32 leave the board on reaching grass. Types 11 and 32 add 1 to their target
    // if there is one; 12 adds nothing.
    void leaveOnGrass(int x, int y) {
        if (!hasPiece(x, y) || kind_[x][y] != 2) return;
        Piece& p = cell_[x][y];
        if (p.type != 11 && p.type != 12 && p.type != 32) return;
        if (int s = slot(p.type); s >= 0 && finalState(p)) targets_[static_cast<size_t>(s)].count += 1;
        p = Piece{};
    }

    void settle() {
        // Falling comes first, and queued pieces are removed only when a pass moves nothing; their
        // gaps then start the falling again. The limit of 200 passes ends a chain that will not
        // come to rest.
        for (int guard = 0; guard < 200; ++guard) {
            std::vector<std::pair<int, int>> landed;
            if (fillPass(landed)) {
                for (auto [x, y] : landed) match(x, y, nullptr);
                continue;
            }
            if (pending_.empty()) return;
            // Works on a copy, since remove() can append to pending_ and that would invalidate the
            // iterators.
            auto p = pending_;
            pending_.clear();
            for (auto it = p.rbegin(); it != p.rend(); ++it) remove(it->first, it->second);
        }
    }

    // ---- A turn.
    std::vector<Swap> legalSwaps() {
        std::vector<Swap> out;
        // Looking only right and up visits each pair of neighbours once.
        for (int x = 0; x < N; ++x)
            for (int y = 0; y < N; ++y)
                for (auto [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}}) {
                    int x2 = x + dx, y2 = y + dy;
                    if (!hasPiece(x, y) || !hasPiece(x2, y2) || !movable(cell_[x][y]) || !movable(cell_[x2][y2])) continue;
                    std::swap(cell_[x][y], cell_[x2][y2]);
                    bool m = matches(x, y) || matches(x2, y2);
                    // The trial swap is made on the real board and must be undone before the next
                    // pair is tested.
                    std::swap(cell_[x][y], cell_[x2][y2]);
                    if (m) out.push_back({x, y, x2, y2});
                }
        return out;
    }

    void turn(const Swap& s) {
        std::swap(cell_[s.x][s.y], cell_[s.x2][s.y2]);
        std::swap(numbered_[s.x][s.y], numbered_[s.x2][s.y2]);
        std::vector<std::pair<int, int>> ring;
        match(s.x, s.y, &ring);
        match(s.x2, s.y2, &ring);
        // Counters last one turn: a flagged piece loses its number unless it stands on grass or
        // was raised again by this swap. Numbers grown on grass are not flagged and so are kept.
        for (int x = 0; x < N; ++x)
            for (int y = 0; y < N; ++y)
                if (numbered_[x][y] && kind_[x][y] != 2 && std::find(ring.begin(), ring.end(), std::pair{x, y}) == ring.end())
                    cell_[x][y].number = 0, numbered_[x][y] = false;
        --moves_;
        settle();
        // A turn that ends the game skips the creatures, so they cannot disturb a board already
        // won.
        if (done() || moves_ <= 0) return;
        creatures();
    }

    void creatures() {
        // Type 15 eats type 2 and type 16 eats type 4, and only the first of each kind in scan
        // order acts. This runs after settle(), so the gaps left here stay open until the next
        // turn.
        for (auto [type, colour] : {std::pair{15, 2}, std::pair{16, 4}}) {
            int rx = -1, ry = -1;
            for (int x = 0; x < N && rx < 0; ++x)
                for (int y = 0; y < N; ++y)
                    if (cell_[x][y].type == type) {
                        rx = x, ry = y;
                        break;
                    }
            if (rx < 0) continue;
            Piece& r = cell_[rx][ry];
            if (r.state != 0) {
                // A hit sets the countdown to 3 and this same turn already takes one off, so the
                // creature rests for three passes and acts again in the fourth.
                if (r.countdown-- <= 1) r.state = 0;
                continue;
            }
            std::vector<std::pair<int, int>> food;
            for (int x = 0; x < N; ++x)
                for (int y = 0; y < N; ++y)
                    if (hasPiece(x, y) && cell_[x][y].type == colour && cell_[x][y].state == 0) food.push_back({x, y});
            if (food.empty()) continue;
            auto [fx, fy] = food[rng_.next() % food.size()];
            cell_[fx][fy] = r;
            cell_[rx][ry] = Piece{};
        }
        for (int x = 0; x < N; ++x)
            for (int y = 0; y < N; ++y) {
                Piece& p = cell_[x][y];
                if (!valid(x, y) || p.type != 31) continue;
                if (p.state == 0) {
                    const int d[4][2] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
                    // An active 31 wipes out the free basic pieces on its four sides; they add
                    // nothing to the targets.
                    for (auto& o : d)
                        if (hasPiece(x + o[0], y + o[1]) && basic(cell_[x + o[0]][y + o[1]]) && cell_[x + o[0]][y + o[1]].state == 0)
                            cell_[x + o[0]][y + o[1]] = Piece{};
                } else if (p.countdown-- <= 1) {
                    p.state = 0;
                }
            }
        for (int x = 0; x < N; ++x)
            for (int y = 0; y < N; ++y) {
                Piece& p = cell_[x][y];
                if (!hasPiece(x, y) || !basic(p)) continue;
                // Grass wakes a sleeper first and from the next turn adds 1 per turn to a target
                // piece: after three such turns it is worth 4. A sleep cell does the reverse and
                // takes the number away.
                if (kind_[x][y] == 2) {
                    if (p.state == 1) p.state = 0;
                    else if (slot(p.type) >= 0) p.number += 1;
                } else if (kind_[x][y] == 3 && p.state != 1) {
                    p.state = 1;
                    p.number = 0;
                }
            }
    }

    // Draws new types in place instead of moving pieces. Boxed, sleeping, staged and numbered ones
    // are kept. Nothing guarantees a legal swap afterwards, so play() looks again.
    void shuffle() {
        for (int x = 0; x < N; ++x)
            for (int y = 0; y < N; ++y) {
                Piece& p = cell_[x][y];
                if (!hasPiece(x, y) || !canMatch(p) || p.state != 0 || p.number != 0) continue;
                bool excluded[21] = {};
                excludeLines(x, y, excluded, true);
                p.type = randomType(excluded);
            }
    }

    // What the greedy player aims at: target progress first, then what leads to it.
    double value() const {
        double v = 0;
        // A full target is worth 1000 and 5 of 20 is worth 250; anything beyond the goal adds
        // nothing, which steers the player to the targets still open.
        for (const auto& s : targets_) v += 1000.0 * std::min(s.count, s.goal) / std::max(1, s.goal);
        for (int x = 0; x < N; ++x)
            for (int y = 0; y < N; ++y) {
                if (!hasPiece(x, y)) continue;
                const Piece& p = cell_[x][y];
                if (basic(p) && slot(p.type) >= 0) v += 0.0 * p.number;
                // Each hit still needed costs 4, so a 25 weighs -20 and every step down is a gain.
                if (p.type >= 21 && p.type <= 25) v -= 4.0 * (p.type - 20);
                // Box state -3 costs double because it takes two hits to open.
                if (basic(p) && p.state < 0) v -= 3.0 * (p.state == -3 ? 2 : 1);
                if (basic(p) && p.state == 1) v -= 2.0;
                if ((p.type == 13 || p.type == 35) && slot(p.type) >= 0) v += 15.0 * p.state;
                // Three eggs make one of the next stage, so a stage is worth more than three of the last.
                if ((p.type == 7 || p.type == 17) && slot(p.type) >= 0) v += 4.0 * (std::pow(4.0, p.state) - 1);
                if ((p.type == 11 || p.type == 32) && slot(p.type) >= 0) v -= 6.0 * grassDistance(x, y);
            }
        return v;
    }

    int grassDistance(int x, int y) const {
        // Steps are counted across and up, ignoring obstacles. Without grass the result is 99
        // everywhere, so where the piece stands makes no difference to value().
        int best = 99;
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < N; ++j)
                if (kind_[i][j] == 2) best = std::min(best, std::abs(i - x) + std::abs(j - y));
        return best;
    }

    // The bonus moves: numbered pieces are cashed, then each move left clears a target piece for
    // its number plus six.
    int bonusScore() {
        for (int x = 0; x < N; ++x)
            for (int y = 0; y < N; ++y)
                if (hasPiece(x, y) && cell_[x][y].number > 0) remove(x, y);
        settle();
        std::vector<std::pair<int, int>> cands;
        for (int x = 0; x < N; ++x)
            for (int y = 0; y < N; ++y)
                if (hasPiece(x, y) && slot(cell_[x][y].type) >= 0 && finalState(cell_[x][y])) cands.push_back({x, y});
        rng_.shuffle(cands);
        // The board is not settled between removals, so the listed positions are not shifted by
        // falling pieces.
        for (int i = 0; i < moves_ && i < static_cast<int>(cands.size()); ++i) {
            auto [x, y] = cands[static_cast<size_t>(i)];
            // remove() adds number + 1, so 5 more makes the promised six. With one target at 40 of
            // 40, four moves left and plain pieces, 24 are added and the score is 160.
            if (basic(cell_[x][y])) cell_[x][y].number += 5;
            remove(x, y);
        }
        return score();
    }

    Rng rng_;
    int moves_;
    bool kind2_;
    std::vector<int> candy_;
    std::vector<Slot> targets_;
    int kind_[N][N] = {}, prod_[N][N] = {};
    Piece cell_[N][N];
    // Marks cells whose piece got its counter from a line. The flag has to travel with the piece
    // in swaps, falls and slides, or turn() would clear the wrong counters.
    bool numbered_[N][N] = {};
    // Positions of finished pieces waiting for settle() to remove them.
    std::vector<std::pair<int, int>> pending_;
};

}  // namespace

SimResult simulate(const Design& d, int games, uint64_t seed) {
    SimResult r;
    Rng seeds(seed);
    for (int g = 0; g < games; ++g) {
        // Every game gets its own seed from one stream, so a game's result does not depend on how
        // many random numbers the earlier ones used.
        Game game(d, seeds.next());
        int spare = 0;
        int s = game.play(spare);
        auto reached = game.reached();
        if (r.reached.size() < reached.size()) r.reached.resize(reached.size(), 0.0);
        // Divided by the number of games here, so the sums end up as averages over wins and losses
        // alike.
        for (size_t i = 0; i < reached.size(); ++i) r.reached[i] += reached[i] / games;
        ++r.games;
        // A loss is -1, so a win with score 0 still counts. winScores and spareMoves grow
        // together, and the same index means the same game.
        if (s >= 0) {
            ++r.wins;
            r.winScores.push_back(s);
            r.spareMoves.push_back(spare);
        }
    }
    return r;
}

}  // namespace levelgen
