#include "Tune.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "Generator.h"
#include "Play.h"
#include "Writer.h"

namespace levelgen {

namespace {

bool isColour(int type) { return type >= 1 && type <= 6; }

constexpr int kMaxMoves = 45;

// Fewer colours, fewer fixed obstacles: what makes a board run out of moves less often.
bool redesign(Design& d, bool fromRecipe) {
    std::set<int> colours, needed;
    for (int t : d.candy)
        if (isColour(t)) colours.insert(t);
    for (auto& [type, goal] : d.targets)
        if (isColour(type)) needed.insert(type);
    if (d.has(15)) needed.insert(2);  // rabbits eat their colour
    if (d.has(16)) needed.insert(4);
    if (colours.size() > 3) {
        // The colour that is no goal and is drawn least goes.
        int drop = 0, fewest = 1 << 30;
        for (int c : colours) {
            if (needed.count(c)) continue;
            int n = static_cast<int>(std::count(d.candy.begin(), d.candy.end(), c));
            if (n < fewest) fewest = n, drop = c;
        }
        if (drop) {
            d.candy.erase(std::remove(d.candy.begin(), d.candy.end(), drop), d.candy.end());
            for (int x = 0; x < N; ++x)
                for (int y = 0; y < N; ++y)
                    if (d.at(x, y).piece == drop) d.at(x, y).piece = 0, d.at(x, y).state = 0;
            return true;
        }
    }
    if (fromRecipe) return false;
    // Every other block and box goes.
    bool changed = false, skip = false;
    for (int x = 0; x < N; ++x)
        for (int y = 0; y < N; ++y) {
            Spot& s = d.at(x, y);
            bool fixed = (s.piece >= 21 && s.piece <= 25) || s.box > 0;
            if (!fixed) continue;
            skip = !skip;
            if (skip) continue;
            if (s.box > 0) s.box = 0;
            else s.piece = 0;
            changed = true;
        }
    return changed;
}

// Clears from each cell to a grass cell a frog can stand on. The frog jumps into a neighbour a
// line clears, and that line cannot run through the frog's own cell: a cell next to the frog that
// only such lines reach is closed to it (a boxed cell takes one more clear, to open the box).
std::vector<int> frogSteps(const Design& d) {
    auto lineable = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= N || y >= N) return false;
        const Spot& s = d.at(x, y);
        return s.board && (s.piece == 0 || (s.piece >= 1 && s.piece <= 7) || s.piece == 17);
    };
    auto clearable = [&](int qx, int qy, int px, int py) {
        for (int k = -2; k <= 0; ++k) {
            bool row = true, column = true;
            for (int i = k; i < k + 3; ++i) {
                row = row && lineable(qx + i, qy) && !(qx + i == px && qy == py);
                column = column && lineable(qx, qy + i) && !(qx == px && qy + i == py);
            }
            if (row || column) return true;
        }
        return false;
    };
    std::vector<int> dist(N * N, 99);
    for (int x = 0; x < N; ++x)
        for (int y = 0; y < N; ++y)
            if (d.at(x, y).board && d.at(x, y).ice == 2) dist[x * N + y] = 0;
    for (bool changed = true; changed;) {
        changed = false;
        for (int x = 0; x < N; ++x)
            for (int y = 0; y < N; ++y) {
                if (!d.at(x, y).board || dist[x * N + y] == 0) continue;
                for (auto [dx, dy] : {std::pair{0, 1}, {1, 0}, {0, -1}, {-1, 0}}) {
                    int nx = x + dx, ny = y + dy;
                    if (!lineable(nx, ny) || !clearable(nx, ny, x, y)) continue;
                    int cost = 1 + (d.at(nx, ny).box > 0 ? 1 : 0);
                    if (dist[nx * N + ny] + cost >= dist[x * N + y]) continue;
                    dist[x * N + y] = dist[nx * N + ny] + cost;
                    changed = true;
                }
            }
    }
    return dist;
}

// Grass one cell further: every free board cell next to grass gets it.
bool spreadGrass(Design& d) {
    std::vector<std::pair<int, int>> next;
    for (int x = 0; x < N; ++x)
        for (int y = 0; y < N; ++y) {
            const Spot& s = d.at(x, y);
            if (!s.board || s.ice || s.piece != 0) continue;
            for (auto [dx, dy] : {std::pair{0, 1}, {1, 0}, {0, -1}, {-1, 0}}) {
                int nx = x + dx, ny = y + dy;
                if (nx >= 0 && ny >= 0 && nx < N && ny < N && d.at(nx, ny).board && d.at(nx, ny).ice == 2) {
                    next.emplace_back(x, y);
                    break;
                }
            }
        }
    for (auto [x, y] : next) d.at(x, y).ice = 2;
    return !next.empty();
}

// What is left to make a level at the move cap easier, one thing a round: more eggs drawn for an
// egg goal; a frog placed a jump nearer the grass (or the box on its way taken off, or the grass
// spread a cell when no way leads there); then fewer colours and fewer fixed obstacles.
bool ease(Design& d, bool fromRecipe) {
    for (auto [type, goal] : d.targets) {
        if (type != 7 && type != 17) continue;
        if (std::count(d.candy.begin(), d.candy.end(), type) >= 3) continue;
        Design trial = d;
        trial.candy.push_back(type);
        std::string why;
        if (checkDesign(trial, why)) {
            d = trial;
            return true;
        }
    }
    if (!fromRecipe && d.has(32)) {
        std::vector<int> dist = frogSteps(d);
        for (int x = 0; x < N; ++x)
            for (int y = 0; y < N; ++y) {
                if (d.at(x, y).piece != 32 || dist[x * N + y] <= 2) continue;
                if (dist[x * N + y] >= 99) {
                    // No way leads to the grass: the grass comes nearer.
                    Design trial = d;
                    std::string why;
                    if (spreadGrass(trial) && checkDesign(trial, why)) {
                        d = trial;
                        return true;
                    }
                    continue;
                }
                int bx = -1, by = -1;
                for (auto [dx, dy] : {std::pair{0, -1}, {-1, 0}, {1, 0}, {0, 1}}) {
                    int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= N || ny >= N) continue;
                    const Spot& to = d.at(nx, ny);
                    if (to.piece != 0 || to.ice || dist[nx * N + ny] >= dist[x * N + y]) continue;
                    if (bx < 0 || dist[nx * N + ny] < dist[bx * N + by]) bx = nx, by = ny;
                }
                if (bx < 0) continue;
                Design trial = d;
                if (trial.at(bx, by).box) trial.at(bx, by).box = 0;
                else std::swap(trial.at(x, y).piece, trial.at(bx, by).piece);
                std::string why;
                if (checkDesign(trial, why)) {
                    d = trial;
                    return true;
                }
            }
    }
    Design trial = d;
    std::string why;
    if (redesign(trial, fromRecipe) && checkDesign(trial, why)) {
        d = trial;
        return true;
    }
    // Last, for the creatures that leave on grass: more grass.
    trial = d;
    if (!fromRecipe && (d.has(11) || d.has(32)) && spreadGrass(trial) && checkDesign(trial, why)) {
        d = trial;
        return true;
    }
    return false;
}

// Scales the goals by `factor`, within [floor, ceiling] of the level as first made.
bool scaleGoals(Design& d, const Design& start, double factor, bool coloursOnly) {
    bool changed = false;
    for (size_t k = 0; k < d.targets.size(); ++k) {
        auto& [type, goal] = d.targets[k];
        if (coloursOnly && !isColour(type)) continue;
        int first = k < start.targets.size() ? start.targets[k].second : goal;
        int lo = isColour(type) ? std::max(4, first / 3) : type == 19 ? std::max(3, first / 3) : 1;
        int hi = isColour(type) ? first * 2 : first;
        int next = static_cast<int>(std::lround(goal * factor));
        if (next == goal) next = factor > 1 ? goal + 1 : goal - 1;
        next = std::clamp(next, lo, hi);
        if (isColour(type) && next > 20) next = std::max(lo, next / 5 * 5);
        if (next != goal) goal = next, changed = true;
    }
    return changed;
}

}  // namespace

bool adjustLevel(Design& d, const Design& start, bool fromRecipe, double target, double tolerance, const Measured& m,
                 std::vector<std::pair<int, double>>& history, uint64_t seed) {
    (void)seed;
    if (m.plays == 0 || target < 0) return false;
    bool changed = false;
    if (m.deadBoards * 100 > m.plays) {
        // Moves do not mend a board that runs dry: a different board does.
        Design trial = d;
        std::string why;
        if (redesign(trial, fromRecipe) && checkDesign(trial, why)) {
            d = trial;
            history.clear();
            changed = true;
        }
        if (changed) {
            if (d.autoStars) setStars(d);
            return true;
        }
    }
    double gap = target - m.winRate;
    if (std::abs(gap) <= tolerance * 0.6) return changed;
    history.emplace_back(d.move, m.winRate);

    // Moves that would meet the target: from the slope of the last two budgets when there are
    // two, otherwise a step in proportion to the gap.
    int want = d.move;
    if (history.size() >= 2) {
        auto [m1, w1] = history[history.size() - 2];
        auto [m2, w2] = history.back();
        double slope = m1 != m2 ? (w2 - w1) / (m2 - m1) : 0;
        if (slope > 0.004) want = static_cast<int>(std::lround(m2 + gap / slope));
    }
    if (want == d.move) want = d.move + static_cast<int>(std::lround(gap * d.move * 0.8));
    if (want == d.move) want += gap > 0 ? 1 : -1;
    int step = std::max(2, d.move / 3);
    want = std::clamp(want, d.move - step, d.move + step);

    if (gap > 0) {  // too hard: more moves, then smaller goals
        if (d.move < kMaxMoves) {
            d.move = std::min(kMaxMoves, want);
            changed = true;
        } else {
            changed = scaleGoals(d, start, std::max(0.6, 1 - gap), false) || changed;
            history.clear();
            if (!changed) changed = ease(d, fromRecipe);
        }
    } else if (fromRecipe) {  // a recipe gives back only what the tuning added
        if (d.move > start.move) {
            d.move = std::max(start.move, want);
            changed = true;
        } else {
            Design back = d;
            for (size_t k = 0; k < back.targets.size() && k < start.targets.size(); ++k)
                if (back.targets[k].second < start.targets[k].second)
                    back.targets[k].second =
                        std::min(start.targets[k].second, back.targets[k].second + std::max(1, back.targets[k].second / 5));
            if (back.targets != d.targets) d = back, changed = true, history.clear();
        }
    } else {  // too easy: fewer moves, then larger vegetable goals
        int floor = std::max(5, start.move / 2);
        if (d.move > floor) {
            d.move = std::max(floor, want);
            changed = true;
        } else if (scaleGoals(d, start, 1 - gap, true)) {
            changed = true;
            history.clear();
        } else if (d.move > std::max(6, start.move / 4)) {
            // Goals at their ceiling (an eased board can be that much easier): fewer moves still.
            d.move = std::max(std::max(6, start.move / 4), std::min(want, d.move - 1));
            changed = true;
        }
    }
    if (changed && d.autoStars) setStars(d);
    return changed;
}

bool writeLevels(const std::vector<Design>& levels, const std::string& root) {
    std::error_code ec;
    std::filesystem::create_directories(root + "/share/map", ec);
    if (ec) return false;
    bool ok = writeFile(root + "/share/map/tiles.tsx", tilesetXml());
    for (const auto& d : levels) ok = ok && writeFile(root + "/share/map/m" + std::to_string(d.level) + ".tmx", mapXml(d));
    return ok && writeFile(root + "/share/stage.xml", catalogueXml(levels));
}

bool tuneLevels(std::vector<Design>& levels, const std::vector<char>& fromRecipe, const TuneOptions& options,
                std::vector<Measured>& out, std::string& error) {
    const std::vector<Design> start = options.start.size() == levels.size() ? options.start : levels;
    out.assign(levels.size() + 1, Measured{});
    std::map<int, std::vector<std::pair<int, double>>> history;
    std::set<int> open(options.levels.begin(), options.levels.end());
    playbot::PlayOptions play;
    play.driver.contentRoots = {options.workDir, options.gameContent};
    play.driver.clock = 1767225600;
    play.skills = {playbot::Skill::Casual};
    play.jobs = options.jobs;
    // The tiles picture the maps name sits with the built content.
    std::error_code ec;
    std::filesystem::create_directories(options.workDir + "/share/map", ec);
    std::filesystem::copy_file(options.gameContent + "/share/map/tiles.png", options.workDir + "/share/map/tiles.png",
                               std::filesystem::copy_options::overwrite_existing, ec);
    for (size_t round = 0; round < options.plays.size() && !open.empty(); ++round) {
        if (!writeLevels(levels, options.workDir)) {
            error = "cannot write the levels under test into " + options.workDir;
            return false;
        }
        play.plays = options.plays[round];
        play.seed = options.seed + round * 7919;
        std::vector<int> list(open.begin(), open.end());
        auto results = playbot::playMany(play, list);
        int within = 0, changed = 0;
        for (const auto& s : playbot::summarize(results)) {
            if (s.errors > 0) {
                error = "level " + std::to_string(s.level) + " cannot be played (" + std::to_string(s.errors) + " plays failed";
                for (const auto& r : results)
                    if (r.level == s.level && r.outcome == playbot::Outcome::Error && r.detail[0]) {
                        error += std::string(", the first: ") + r.detail;
                        break;
                    }
                error += ")";
                return false;
            }
            Measured& m = out[static_cast<size_t>(s.level)];
            m.plays = s.plays;
            m.wins = s.wins;
            m.deadBoards = s.deadBoards;
            m.winRate = s.winRate;
            m.low = s.low;
            m.high = s.high;
            double target = options.curve.at(s.level);
            m.within = std::abs(s.winRate - target) <= options.curve.tolerance && m.deadBoards * 100 <= m.plays;
            within += m.within;
            Design& d = levels[static_cast<size_t>(s.level - 1)];
            bool last = round + 1 == options.plays.size();
            if (last) continue;
            Design before = d;
            if (adjustLevel(d, start[static_cast<size_t>(s.level - 1)], fromRecipe[static_cast<size_t>(s.level - 1)] != 0, target,
                            options.curve.tolerance, m, history[s.level], options.seed)) {
                ++m.changes;
                ++changed;
                if (options.verbose)
                    std::fprintf(stderr, "  level %3d: won %3.0f%% (target %3.0f%%, dead %d/%d) -> moves %d\n", s.level,
                                 s.winRate * 100, target * 100, m.deadBoards, m.plays, d.move);
            } else if (m.within && m.plays >= 48) {
                open.erase(s.level);  // measured well enough, and where it should be
            }
        }
        std::fprintf(stderr, "levelgen: round %zu: %zu levels, %d plays each: %d within the tolerance, %d changed\n", round + 1,
                     list.size(), play.plays, within, changed);
    }
    return true;
}

}  // namespace levelgen
