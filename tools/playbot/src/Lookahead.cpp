#include "Lookahead.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "LevelSnapshot.h"

namespace playbot {

namespace {
constexpr double kWin = 1000;
constexpr double kCounterWeight = 0.5;  // a counter is credit not yet taken
constexpr double kPartialWeight = 0.6;  // a goal piece on its way: a riper egg or flower, a creature nearer grass
constexpr double kRefused = -std::numeric_limits<double>::infinity();

bool allMet(const std::vector<Goal>& goals) {
    if (goals.empty()) return false;
    for (const auto& g : goals)
        if (g.open()) return false;
    return true;
}
}  // namespace

double potential(const std::vector<Goal>& goals, const Board& board) {
    double value = 0;
    for (const Goal& g : goals) {
        if (g.goal <= 0) continue;
        const double share = 1.0 / g.goal;
        value += std::min(g.count, g.goal) * share;
        if (!g.open()) continue;
        int counters = 0;
        double partial = 0;
        for (int x = 0; x < board.cols; ++x)
            for (int y = 0; y < board.rows; ++y) {
                const Cell& c = board.at(x, y);
                if (!c.hasPiece || c.type != g.type) continue;
                counters += c.number;
                switch (c.type) {
                case 7: partial += std::clamp(c.state, 0, 2) / 2.0; break;  // hen egg: a chicken at 2
                case 13:
                case 17:
                case 35: partial += std::clamp(c.state, 0, 3) / 3.0; break;  // flower, duck egg, cracking egg: 3
                case 11:
                case 32: partial += 1.0 / (1 + grassDistance(board, x, y)); break;  // sheep and frog leave on grass
                default: break;
                }
            }
        value += kCounterWeight * std::min(counters, g.goal - g.count) * share;
        value += kPartialWeight * std::min(partial, static_cast<double>(g.goal - g.count)) * share;
    }
    return value;
}

double turnValue(const std::vector<Goal>& before, const Board& boardBefore, const std::vector<Goal>& after,
                 const Board& boardAfter, bool finished) {
    if (allMet(after)) return kWin;
    double value = potential(after, boardAfter) - potential(before, boardBefore);
    // A level the game ended without the goals (its last move, or a board no shuffle could mend).
    if (finished) value -= kWin;
    return value;
}

void Lookahead::rerank(std::vector<Valued>& ranked) {
    const size_t n = std::min(ranked.size(), static_cast<size_t>(std::max(width_, 0)));
    if (n < 2 || broken_) return;
    LevelSnapshot start;
    if (!driver_.snapshot(start, error_)) return;  // not at rest: the one-ply order stands
    std::vector<Goal> before;
    Board boardBefore;
    {
        std::unique_ptr<json_t, decltype(&json_decref)> board(driver_.board(), &json_decref);
        std::string error;
        if (!board || !readBoard(json_object_get(board.get(), "cells"), boardBefore, error)) return;
        before = readGoals(json_object_get(board.get(), "targets"));
    }

    std::vector<double> value(n, kRefused);
    for (size_t k = 0; k < n; ++k) {
        // The first swap is tried on the level itself; the snapshot brings it back afterwards.
        if (k > 0 && !driver_.restore(start, error_)) {
            broken_ = true;
            return;
        }
        const Swap& s = ranked[k].swap;
        driver_.handle("swap " + std::to_string(s.x) + " " + std::to_string(s.y) + " " + s.dir);
        driver_.handle("settle 30");
        ++copies_;
        std::unique_ptr<json_t, decltype(&json_decref)> board(driver_.board(), &json_decref);
        if (!board) continue;
        if (json_integer_value(json_object_get(board.get(), "movesUsed")) <= start.movesUsed) continue;  // no line after all
        Board cells;
        std::string error;
        if (!readBoard(json_object_get(board.get(), "cells"), cells, error)) continue;
        bool finished = json_is_true(json_object_get(json_object_get(board.get(), "flags"), "isFinished"));
        value[k] = turnValue(before, boardBefore, readGoals(json_object_get(board.get(), "targets")), cells, finished);
        if (value[k] >= kWin) break;  // nothing beats a win
    }
    if (!driver_.restore(start, error_)) {
        broken_ = true;
        return;
    }
    std::vector<size_t> order(n);
    for (size_t k = 0; k < n; ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return value[a] > value[b]; });
    std::vector<Valued> best;
    for (size_t k : order) best.push_back(ranked[k]);
    std::copy(best.begin(), best.end(), ranked.begin());
}

}  // namespace playbot
