/*
 * Plays game levels with a simulated player and turns the outcomes into win statistics. playMany
 * lists one task per skill, level and play and hands the tasks to forked workers; playOnce then
 * starts a game, builds its player and runs the turn loop in playLevel. That loop talks to the
 * game in text commands through ask and, after acting, takes a new board dump to see what
 * happened. Workers share only a task counter and an array of result slots. summarize goes over
 * the finished results in one pass and divides its sums into means at the end.
 */
#include "Play.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "GameData.h"
#include "base/Log.h"
#include "Lookahead.h"
#include "StageInfo.h"

namespace playbot {

// Each part between commas must be consumed whole: `extra` catches trailing characters, so "3x"
// and "3-" fail both patterns. On failure `out` may already hold the levels of earlier parts.
// Repeated levels are kept and played again.
bool parseLevelList(const std::string& text, int max, std::vector<int>& out) {
    size_t start = 0;
    // `<=` lets a trailing comma yield one last empty part, which is then rejected; "1," returns
    // false rather than passing as "1".
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        int a = 0, b = 0;
        char extra;
        if (std::sscanf(part.c_str(), "%d-%d%c", &a, &b, &extra) == 2) {
        } else if (std::sscanf(part.c_str(), "%d%c", &a, &extra) == 1) {
            b = a;
        } else {
            return false;
        }
        if (a < 1 || b < a || b > max) return false;
        for (int n = a; n <= b; ++n) out.push_back(n);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return !out.empty();
}

const char* outcomeName(Outcome o) {
    switch (o) {
    case Outcome::Won: return "won";
    case Outcome::OutOfMoves: return "out of moves";
    case Outcome::DeadBoard: return "dead board";
    case Outcome::Stuck: return "stuck";
    case Outcome::Error: return "error";
    }
    // Reached only for a number cast to Outcome that matches no enumerator.
    return "error";
}

namespace {

using JsonPtr = std::unique_ptr<json_t, decltype(&json_decref)>;

// Sends one command and returns the parsed answer, or null with `error` naming the command.
// Success needs a JSON object whose "ok" is true; `error` is left untouched then.
JsonPtr ask(Driver& driver, const std::string& line, std::string& error) {
    std::string answer = driver.handle(line);
    json_error_t je;
    JsonPtr j(json_loads(answer.c_str(), 0, &je), &json_decref);
    if (!j || !json_is_object(j.get())) {
        error = "\"" + line + "\": the driver's answer is not JSON: " + answer;
        return JsonPtr(nullptr, &json_decref);
    }
    if (!json_is_true(json_object_get(j.get(), "ok"))) {
        const char* e = json_string_value(json_object_get(j.get(), "error"));
        error = "\"" + line + "\": " + (e ? e : answer);
        return JsonPtr(nullptr, &json_decref);
    }
    return j;
}

// A missing key, a null object or a value that is not an integer reads as 0, since jansson's
// getters accept all of these.
int intOf(const json_t* o, const char* key) { return static_cast<int>(json_integer_value(json_object_get(o, key))); }

// The play scene's board, or null when the play scene has gone (kept in `holder`).
const json_t* dumpBoard(Driver& driver, JsonPtr& holder, std::string& error) {
    // Replacing the holder frees the dump it had, so pointers into the previous board are dead
    // after this call.
    holder = JsonPtr(driver.board(), &json_decref);
    if (!holder) error = "the play scene is gone";
    return holder.get();
}

// Sees every log line while it lives and passes it on to the sink it found (stderr when none).
class LogTap {
public:
    // The new sink needs the old one, which is known only once setLogSink returns. The shared
    // pointer bridges that: the lambda holds it while still empty, and the assignment fills it in.
    explicit LogTap(engine::LogSink see) {
        auto prev = std::make_shared<engine::LogSink>();
        *prev = engine::setLogSink(
            [see = std::move(see), prev](engine::LogLevel lv, const std::string& tag, const std::string& text) {
                see(lv, tag, text);
                if (*prev) {
                    (*prev)(lv, tag, text);
                } else {
                    // Indexed by the numeric level, so the order must follow engine::LogLevel.
                    static const char* names[] = {"DEBUG", "INFO", "WARN", "ERROR"};
                    std::fprintf(stderr, "[%s] %s: %s\n", names[static_cast<int>(lv)], tag.c_str(), text.c_str());
                }
            });
        previous_ = prev;
    }
    // Puts back the sink found at construction, so nested taps must end in reverse order.
    ~LogTap() { engine::setLogSink(*previous_); }
    LogTap(const LogTap&) = delete;
    LogTap& operator=(const LogTap&) = delete;

private:
    std::shared_ptr<engine::LogSink> previous_;
};

// Cuts the text to fit the fixed array, terminator included; a std::string member would not
// survive the trip through shared memory.
void setDetail(PlayResult& r, const std::string& text) { std::snprintf(r.detail, sizeof r.detail, "%s", text.c_str()); }

// The cap keeps a surplus on one goal from hiding a shortage on another: 5/10 and 12/8 give (0.5 +
// 1) / 2 = 0.75. A goal of 0 counts as reached.
float reached(const std::vector<Goal>& goals) {
    if (goals.empty()) return 0;
    double sum = 0;
    for (const auto& g : goals) sum += g.goal > 0 ? std::min(1.0, static_cast<double>(g.count) / g.goal) : 1.0;
    return static_cast<float>(sum / static_cast<double>(goals.size()));
}

// An empty list is not a win; otherwise a level without targets would be won before its first
// swap.
bool allMet(const std::vector<Goal>& goals) {
    if (goals.empty()) return false;
    for (const auto& g : goals)
        if (g.open()) return false;
    return true;
}

// Each turn judges the current dump, then tries swaps or waits, and leaves a fresh dump for the
// next turn. An error returns early with the counts so far, leaving goalsReached and stars at 0.
PlayResult playLevel(Driver& driver, int level, Player& player, bool trace) {
    PlayResult r;
    r.level = level;
    std::string error;
    auto fail = [&](const std::string& why) {
        r.outcome = Outcome::Error;
        setDetail(r, why);
        return r;
    };
    JsonPtr dump(nullptr, &json_decref);
    const json_t* board = nullptr;
    {
        // A level the game refuses goes back to the map; its reason is the line the game logs.
        std::string refusal;
        // The tap writes into `refusal`, so it is declared after it and destroyed first. If
        // several such lines arrive, the last is kept.
        LogTap tap([&refusal](engine::LogLevel lv, const std::string& tag, const std::string& text) {
            if (lv == engine::LogLevel::Error && tag == "GameScene") refusal = text;
        });
        if (!ask(driver, "play " + std::to_string(level), error)) return fail(error);
        if (!ask(driver, "settle 30", error)) return fail(error);
        board = dumpBoard(driver, dump, error);
        if (!board) return fail(refusal.empty() ? error : refusal);
    }
    r.moveBudget = intOf(board, "movesLeft");

    // A level ends when its goals are met or its moves are spent; a move the board refuses is
    // tried with the next choice, and a board with none is waited on for the game's shuffle.
    const int maxTurns = r.moveBudget + 40;
    // Counts turns in a row without a move; any accepted swap resets it.
    int idle = 0;
    bool ended = false;
    std::vector<Goal> goals;
    for (int turn = 0; turn < maxTurns; ++turn) {
        goals = readGoals(json_object_get(board, "targets"));
        r.score = intOf(board, "score");
        r.movesLeft = intOf(board, "movesLeft");
        // Tested before the moves, so a last swap that meets the goals with 0 left is a win.
        if (allMet(goals)) {
            // The bonus has already begun to spend what is left: count from the swaps played.
            r.movesLeft = std::max(0, r.moveBudget - r.movesUsed);
            r.outcome = Outcome::Won;
            ended = true;
            break;
        }
        if (r.movesLeft <= 0) {
            r.outcome = Outcome::OutOfMoves;
            ended = true;
            break;
        }
        Board b;
        if (!readBoard(json_object_get(board, "cells"), b, error)) return fail(error);
        // With lookahead on, this call plays trial swaps on the same driver and then restores the
        // level. The code below goes on using the dump taken before them.
        std::vector<Swap> swaps = player.order(b, goals);
        // Counts turns, not boards: a board that stays without a move for three turns adds 3.
        if (swaps.empty()) ++r.noMoveTurns;
        // Goals and moves have been tested above, so this branch means the level finished with a
        // goal open and moves left.
        if (json_is_true(json_object_get(json_object_get(board, "flags"), "isFinished"))) {
            // The game ended the level early: a board without a move that no shuffle could mend.
            r.outcome = Outcome::DeadBoard;
            r.deadAt = r.movesUsed;
            setDetail(r, "the game ended the level with " + std::to_string(r.movesLeft) + " moves left" +
                             (swaps.empty() ? ", on a board without a move" : ""));
            ended = true;
            break;
        }
        if (trace) {
            std::string text;
            for (const auto& g : goals)
                text += " " + std::to_string(g.type) + ":" + std::to_string(g.count) + "/" + std::to_string(g.goal);
            // Where the creatures that walk to grass stand: what a trace is read for on their levels.
            for (int x = 0; x < b.cols; ++x)
                for (int y = 0; y < b.rows; ++y)
                    if (b.at(x, y).hasPiece && (b.at(x, y).type == 32 || b.at(x, y).type == 11))
                        text += std::string(b.at(x, y).type == 32 ? ", frog at " : ", sheep at ") + std::to_string(x) + " " +
                                std::to_string(y);
            std::fprintf(stderr, "level %d move %d, %d left, score %d, goals%s\n", level, r.movesUsed, r.movesLeft, r.score,
                         text.c_str());
        }
        bool moved = false;
        // Whether a swap was taken is read from the game's own movesUsed counter, not from the
        // answer to the command, which only tells whether the command worked.
        int usedBefore = intOf(board, "movesUsed");
        // Up to six choices are tried within one turn. With no swaps the loop is skipped and the
        // turn counts as idle.
        for (size_t k = 0; k < swaps.size() && k < 6 && !moved; ++k) {
            const auto& s = swaps[k];
            std::string cmd = "swap " + std::to_string(s.x) + " " + std::to_string(s.y) + " " + s.dir;
            if (trace) std::fprintf(stderr, "  %s\n", cmd.c_str());
            if (!ask(driver, cmd, error)) return fail(error);
            if (!ask(driver, "settle 30", error)) return fail(error);
            // Frees the dump `board` pointed into; `goals` and `b` hold their own data and stay
            // valid.
            board = dumpBoard(driver, dump, error);
            if (!board) return fail(error);
            moved = intOf(board, "movesUsed") > usedBefore;
        }
        if (moved) {
            ++r.movesUsed;
            idle = 0;
            continue;
        }
        // Three idle turns are each followed by a wait; the fourth in a row gives up.
        if (++idle > 3) {
            r.outcome = Outcome::Stuck;
            setDetail(r, swaps.empty() ? "no move on the board, and the game did not reshuffle"
                                       : "the game refused every swap the player chose");
            ended = true;
            break;
        }
        if (!ask(driver, "wait 1", error) || !ask(driver, "settle 30", error)) return fail(error);
        board = dumpBoard(driver, dump, error);
        if (!board) return fail(error);
    }
    // The turn limit ran out without a break. With 20 moves it is 60 turns, the extra 40 being
    // room for idle ones.
    if (!ended) {
        r.outcome = Outcome::Stuck;
        setDetail(r, "the level did not end within " + std::to_string(maxTurns) + " turns");
    }
    // Read again because, at the turn limit, `goals` dates from the start of the last turn while
    // `board` was refreshed after it.
    goals = readGoals(json_object_get(board, "targets"));
    r.goalsReached = reached(goals);
    r.score = intOf(board, "score");
    if (const StageInfo* info = GameData::getInstance()->getStageInfo(level)) r.stars = info->starsForScore(r.score);
    return r;
}

}  // namespace

// The multiplications wrap modulo 2^64, and the shifts carry high bits down into the low ones, so
// neighbouring levels and plays get unrelated seeds. The final mask clears the top bits, which
// keeps the result non-negative as a signed 64-bit number.
uint64_t playSeed(uint64_t seed, int level, int play) {
    uint64_t z = seed * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(level) * 0xD1B54A32D192ED03ull +
                 static_cast<uint64_t>(play) * 0xAEF17502108EF2D9ull;
    z = (z ^ (z >> 31)) * 0x94D049BB133111EBull;
    return (z ^ (z >> 29)) & 0x7FFFFFFFFFFFull;
}

std::unique_ptr<Driver> startGame(const DriverOptions& options, std::string& error) {
    auto driver = std::make_unique<Driver>(options);
    if (driver->startFailed()) {
        error = driver->startError();
        return nullptr;
    }
    // The setting goes in before launch, and a failure in the first command skips the second.
    // Returning null also destroys the driver.
    if (!ask(*driver, "set gl int 100000", error) || !ask(*driver, "launch", error)) return nullptr;
    return driver;
}

PlayResult playOnce(const DriverOptions& options, int level, Skill skill, int play, uint64_t seed, bool trace, int lookahead) {
    DriverOptions o = options;
    // Play 0 keeps the base seed, so that one play of a level is the game a player of that seed gets.
    o.seed = play == 0 ? seed : playSeed(seed, level, play);
    std::string error;
    PlayResult r;
    std::unique_ptr<Driver> driver = startGame(o, error);
    if (!driver) {
        setDetail(r, error);
    } else {
        // The player's seed is derived from this play's game seed, with a fixed number in the play
        // slot, so its random choices repeat from run to run without using the game's own seed.
        Player player(skill, playSeed(o.seed, level, 7919));
        Lookahead ahead(*driver, lookahead);
        // The callback refers to `ahead`, which must outlive its use in playLevel. Only a strong
        // player calls it, so a casual one ignores `lookahead`.
        if (lookahead >= 2) player.setRerank([&ahead](std::vector<Valued>& ranked) { ahead.rerank(ranked); });
        r = playLevel(*driver, level, player, trace);
        // The rerank callback returns nothing, so a failed restore is noticed only here, and it
        // overrides whatever outcome the play reached.
        if (ahead.broken()) {
            r.outcome = Outcome::Error;
            setDetail(r, "the lookahead could not copy the level: " + ahead.lastError());
        }
    }
    // Set last because playLevel's result replaced the whole of `r`.
    r.level = level;
    r.play = play;
    r.skill = skill;
    return r;
}

std::vector<PlayResult> playMany(const PlayOptions& options, const std::vector<int>& levels) {
    // Every play starts from a fresh player store; in memory its syncs to disk cost nothing.
    const char* tmp = std::getenv("TMPDIR");
    // Overwriting is allowed because TMPDIR may exist but be empty. It is set before the forks so
    // that the workers inherit it.
    if ((!tmp || !*tmp) && options.driver.dataDir.empty() && access("/dev/shm", W_OK) == 0) setenv("TMPDIR", "/dev/shm", 1);
    struct Task {
        int level, play;
        Skill skill;
    };
    // A task's index is also its result's index, so results keep this order whichever worker
    // finishes first.
    std::vector<Task> tasks;
    for (Skill s : options.skills)
        for (int level : levels)
            for (int p = 0; p < options.plays; ++p) tasks.push_back({level, p, s});
    const size_t n = tasks.size();
    std::vector<PlayResult> out(n);
    // Never more workers than tasks, and at least 1: an empty task list gives 1 and returns an
    // empty result from the serial path below.
    int jobs = std::max(1, std::min<int>(options.jobs, static_cast<int>(n)));
    if (jobs == 1) {
        for (size_t i = 0; i < n; ++i)
            out[i] = playOnce(options.driver, tasks[i].level, tasks[i].skill, tasks[i].play, options.seed, options.trace,
                              options.lookahead);
        return out;
    }
    // Worker processes (the game is one per process) take the next play from a shared counter and
    // leave their results in shared memory.
    size_t bytes = sizeof(std::atomic<size_t>) + n * sizeof(PlayResult);
    // The mapping must be shared: ordinary memory such as `out` becomes private to each process
    // after a fork, and the workers' results would be lost.
    void* mem = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) {
        for (auto& r : out) setDetail(r, "cannot map memory for the worker processes");
        return out;
    }
    auto* next = new (mem) std::atomic<size_t>(0);
    auto* slots = reinterpret_cast<PlayResult*>(static_cast<char*>(mem) + sizeof(std::atomic<size_t>));
    // Slots start out as failures, so one whose worker dies mid-play still reports an error under
    // the right level and skill.
    for (size_t i = 0; i < n; ++i) {
        new (&slots[i]) PlayResult();
        slots[i].level = tasks[i].level;
        slots[i].play = tasks[i].play;
        slots[i].skill = tasks[i].skill;
        setDetail(slots[i], "the worker process playing it died");
    }
    // Text still buffered at the fork would be copied into each child and printed again by it.
    std::fflush(nullptr);
    std::vector<pid_t> pids;
    for (int j = 0; j < jobs; ++j) {
        pid_t pid = fork();
        if (pid == 0) {
            // fetch_add gives each index to one process, so the slots need no lock. Each worker
            // stops at its first index past the end: 3 tasks and 2 workers leave the counter at 5.
            for (size_t i; (i = next->fetch_add(1)) < n;)
                slots[i] = playOnce(options.driver, tasks[i].level, tasks[i].skill, tasks[i].play, options.seed, options.trace,
                                    options.lookahead);
            // _exit skips the usual flush and exit handlers, so buffered output is written by
            // hand. The child must end here, or it would run on into the parent's code.
            std::fflush(nullptr);
            _exit(0);
        }
        // A failed fork only means fewer workers, as those that started share out all the tasks.
        if (pid > 0) pids.push_back(pid);
    }
    if (pids.empty()) {
        // No process could start: play here.
        for (size_t i; (i = next->fetch_add(1)) < n;)
            slots[i] = playOnce(options.driver, tasks[i].level, tasks[i].skill, tasks[i].play, options.seed, options.trace,
                                options.lookahead);
    }
    // The slots are complete only once the workers have ended. A wait interrupted by a signal is
    // repeated.
    for (pid_t pid : pids) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }
    for (size_t i = 0; i < n; ++i) out[i] = slots[i];
    munmap(mem, bytes);
    return out;
}

// With no plays the rate could be anything, hence 0 to 1. For 8 wins in 10 the centre is about
// 0.736 and the half width 0.195, giving 0.54 to 0.93. For 0 in 10 the range is 0 to 0.21, where
// the plain normal formula would shrink to a point.
void wilson(int wins, int plays, double& low, double& high) {
    if (plays <= 0) {
        low = 0;
        high = 1;
        return;
    }
    const double z = 1.6448536269514722, nn = plays, p = wins / nn;
    double centre = (p + z * z / (2 * nn)) / (1 + z * z / nn);
    double half = z * std::sqrt(p * (1 - p) / nn + z * z / (4 * nn * nn)) / (1 + z * z / nn);
    low = std::max(0.0, centre - half);
    high = std::min(1.0, centre + half);
}

std::vector<LevelStats> summarize(const std::vector<PlayResult>& results) {
    std::vector<LevelStats> out;
    // Holds positions in `out` rather than pointers, since growing the vector moves its elements.
    std::map<std::pair<int, int>, size_t> index;
    for (const auto& r : results) {
        auto key = std::make_pair(static_cast<int>(r.skill), r.level);
        auto it = index.find(key);
        if (it == index.end()) {
            it = index.emplace(key, out.size()).first;
            out.emplace_back();
            out.back().level = r.level;
            out.back().skill = r.skill;
        }
        LevelStats& s = out[it->second];
        ++s.plays;
        // A play that failed before its board was read reports a budget of 0; the maximum ignores
        // it.
        s.moveBudget = std::max(s.moveBudget, r.moveBudget);
        s.noMoveTurns += r.noMoveTurns;
        s.goalsReached += r.goalsReached;
        switch (r.outcome) {
        case Outcome::Won:
            ++s.wins;
            s.movesLeftWon += r.movesLeft;
            // Grown on demand: a win with 6 moves left needs 7 entries, 0 to 6.
            if (static_cast<int>(s.movesLeftHistogram.size()) <= r.movesLeft)
                s.movesLeftHistogram.resize(static_cast<size_t>(r.movesLeft) + 1, 0);
            ++s.movesLeftHistogram[static_cast<size_t>(r.movesLeft)];
            break;
        case Outcome::DeadBoard: ++s.deadBoards; break;
        case Outcome::Stuck: ++s.stuck; break;
        case Outcome::Error: ++s.errors; break;
        case Outcome::OutOfMoves: break;
        }
    }
    // Until here movesLeftWon and goalsReached are sums. The first is averaged over wins only, the
    // second over all plays; stuck and failed plays also count in the win rate's denominator.
    for (auto& s : out) {
        if (s.wins) s.movesLeftWon /= s.wins;
        if (s.plays) s.goalsReached /= s.plays;
        s.winRate = s.plays ? static_cast<double>(s.wins) / s.plays : 0;
        wilson(s.wins, s.plays, s.low, s.high);
    }
    return out;
}

}  // namespace playbot
