// sproutle-playbot: plays shipped levels headless through the game itself with a person-like
// player, many plays a level on several processes, and reports per level how often it was won.
//   sproutle-playbot [--levels A-B[,C...]] [--plays N] [--jobs N] [--skill casual|strong|both]
//                    [--seed N] [--lookahead N] [--json] [--report DIR] [--curve FILE] [driver options]
#include <jansson.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Curve.h"
#include "GameData.h"
#include "Play.h"
#include "Report.h"

namespace {

// Accepts text that is a decimal number up to its end: an empty string leaves end at text, and
// "12x" leaves it at the x, so both fail. The range is checked on the long before narrowing;
// strtol clamps a number too big for it, which the callers' limits then reject. out keeps its old
// value on failure.
bool parseCount(const char* text, int low, int high, int& out) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!end || *end || end == text || v < low || v > high) return false;
    out = static_cast<int>(v);
    return true;
}

const char* kUsage =
    "usage: sproutle-playbot [--levels A-B[,C...]] [--plays N] [--jobs N] [--skill casual|strong|both] [--seed N]\n"
    "                        [--lookahead N (the strong player tries its N best swaps on copies of the level; 0 off)]\n"
    "                        [--json] [--trace] [--report DIR] [--curve FILE] [--content DIR]... [--data DIR] [--clock EPOCH]\n";

}  // namespace

// Works in a fixed order: options, curve file, level count, plays, results, report. Returns 2 for
// bad arguments or a curve file that fails to load, 1 when the game cannot start, there are no
// levels, the report fails or some play got stuck or ended in an error, and 0 otherwise, so lost
// levels alone do not make the run fail.
int main(int argc, char** argv) {
    std::string levelsText, reportDir, curvePath;
    bool asJson = false;
    playbot::PlayOptions play;
    // Collects what the loop below does not recognise for parseDriverOptions, with the program
    // name first as in argv.
    std::vector<char*> driverArgs{argv[0]};
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An option that needs a value but comes last matches none of the branches below and ends
        // up in driverArgs, so the driver's parser decides about it.
        bool hasValue = i + 1 < argc;
        if (a == "--levels" && hasValue) levelsText = argv[++i];
        else if (a == "--json") asJson = true;
        else if (a == "--trace") play.trace = true;
        else if (a == "--report" && hasValue) reportDir = argv[++i];
        else if (a == "--curve" && hasValue) curvePath = argv[++i];
        else if (a == "--plays" && hasValue) {
            if (!parseCount(argv[++i], 1, 100000, play.plays)) {
                std::fprintf(stderr, "sproutle-playbot: --plays takes a number from 1 to 100000, not \"%s\"\n", argv[i]);
                return 2;
            }
        } else if (a == "--lookahead" && hasValue) {
            if (!parseCount(argv[++i], 0, 16, play.lookahead)) {
                std::fprintf(stderr, "sproutle-playbot: --lookahead takes a number from 0 to 16, not \"%s\"\n", argv[i]);
                return 2;
            }
        } else if (a == "--jobs" && hasValue) {
            if (!parseCount(argv[++i], 1, 256, play.jobs)) {
                std::fprintf(stderr, "sproutle-playbot: --jobs takes a number from 1 to 256, not \"%s\"\n", argv[i]);
                return 2;
            }
        } else if (a == "--skill" && hasValue) {
            std::string s = argv[++i];
            playbot::Skill k;
            if (s == "both") play.skills = {playbot::Skill::Casual, playbot::Skill::Strong};
            else if (playbot::parseSkill(s, k)) play.skills = {k};
            else {
                std::fprintf(stderr, "sproutle-playbot: --skill is casual, strong or both, not \"%s\"\n", s.c_str());
                return 2;
            }
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else driverArgs.push_back(argv[i]);
    }
    // A reference, so the parsed options and the clock set below reach playMany inside play.
    DriverOptions& options = play.driver;
    std::string error;
    if (!parseDriverOptions(static_cast<int>(driverArgs.size()), driverArgs.data(), options, error)) {
        std::fprintf(stderr, "sproutle-playbot: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    if (!options.clock) options.clock = 1767225600;  // a fixed day, so runs repeat exactly
    // --seed is left to the driver's parser, so the seed can be copied only after that has run.
    play.seed = options.seed;
    playbot::Curve curve;
    // Without --curve the curve stays as constructed, and the output below leaves out the target
    // wherever at() is negative.
    if (!curvePath.empty() && !playbot::readCurve(curvePath, curve, error)) {
        std::fprintf(stderr, "sproutle-playbot: %s\n", error.c_str());
        return 2;
    }
    int shipped = 0;
    {
        // The catalogue's size, from a game that is gone before any worker starts.
        std::unique_ptr<Driver> driver = playbot::startGame(options, error);
        if (!driver) {
            std::fprintf(stderr, "sproutle-playbot: %s\n", error.c_str());
            return 1;
        }
        // One entry of the list is not counted as a level. The cast comes before the subtraction,
        // so an empty list gives -1 and not a huge unsigned value, and the check below catches it.
        shipped = static_cast<int>(GameData::getInstance()->stageList.size()) - 1;
    }
    if (shipped < 1) {
        std::fprintf(stderr, "sproutle-playbot: the content has no levels\n");
        return 1;
    }
    std::vector<int> levels;
    // The default goes through the same parser as a typed list; 300 shipped levels give "1-300".
    if (levelsText.empty()) levelsText = "1-" + std::to_string(shipped);
    if (!playbot::parseLevelList(levelsText, shipped, levels)) {
        std::fprintf(stderr, "sproutle-playbot: --levels takes ranges and numbers from 1 to %d, like 1-3,8, not \"%s\"\n%s",
                     shipped, levelsText.c_str(), kUsage);
        return 2;
    }

    auto started = std::chrono::steady_clock::now();
    std::vector<playbot::PlayResult> results = playbot::playMany(play, levels);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::vector<playbot::LevelStats> stats = playbot::summarize(results);

    // Stuck and failed plays are listed on stderr, which keeps stdout parseable with --json, and
    // their count decides the exit code at the end.
    int problems = 0;
    for (const auto& r : results)
        if (r.outcome == playbot::Outcome::Stuck || r.outcome == playbot::Outcome::Error) {
            ++problems;
            std::fprintf(stderr, "sproutle-playbot: level %d, play %d (%s): %s: %s\n", r.level, r.play,
                         playbot::skillName(r.skill), playbot::outcomeName(r.outcome), r.detail);
        }
    if (asJson) {
        json_t* all = json_array();
        // One play a level gives an object per play with its result; more plays give an object per
        // summary row. json_array_append_new takes over the reference json_pack returns, so the
        // objects need no release of their own. Each format string must match its keys and values
        // in number, order and type.
        if (play.plays == 1) {
            for (const auto& r : results)
                json_array_append_new(
                    all, json_pack("{s:i,s:s,s:s,s:i,s:i,s:i,s:i,s:i,s:i,s:f}", "level", r.level, "skill",
                                   playbot::skillName(r.skill), "result", playbot::outcomeName(r.outcome), "movesUsed",
                                   r.movesUsed, "moves", r.moveBudget, "movesLeft", r.movesLeft, "score", r.score, "stars",
                                   r.stars, "noMoveTurns", r.noMoveTurns, "goalsReached", static_cast<double>(r.goalsReached)));
        } else {
            for (const auto& s : stats)
                json_array_append_new(
                    all,
                    json_pack("{s:i,s:s,s:i,s:i,s:f,s:f,s:f,s:f,s:f,s:i,s:i,s:i,s:i}", "level", s.level, "skill",
                              playbot::skillName(s.skill), "plays", s.plays, "wins", s.wins, "winRate", s.winRate, "low", s.low,
                              "high", s.high, "movesLeft", s.movesLeftWon, "goalsReached", s.goalsReached, "deadBoards",
                              s.deadBoards, "moves", s.moveBudget, "noMoveTurns", s.noMoveTurns, "failed", s.errors + s.stuck));
        }
        // json_dumps returns a string the caller has to free; json_decref releases the array
        // together with its objects.
        char* text = json_dumps(all, JSON_INDENT(1));
        std::puts(text);
        std::free(text);
        json_decref(all);
    } else if (play.plays == 1) {
        int won = 0, lost = 0;
        for (const auto& r : results) {
            // Adds 1 when the comparison holds. Stuck and failed plays enter neither sum and show
            // up in problems.
            won += r.outcome == playbot::Outcome::Won;
            lost += r.outcome == playbot::Outcome::OutOfMoves || r.outcome == playbot::Outcome::DeadBoard;
            std::printf("level %3d: %-12s moves %2d/%-2d  score %6d  stars %d  turns without a move %d%s%s\n", r.level,
                        playbot::outcomeName(r.outcome), r.movesUsed, r.moveBudget, r.score, r.stars, r.noMoveTurns,
                        r.detail[0] ? "  -- " : "", r.detail);
        }
        std::printf("%zu levels: %d won, %d lost, %d did not end\n", results.size(), won, lost, problems);
    } else {
        for (const auto& s : stats) {
            // Negative when the level has no target, which leaves that part of the line out.
            // Adding 0.5 before the cast rounds: 0.456 becomes 46.1 and prints as 46%. The
            // temporary strings live until printf returns, so their c_str pointers stay valid.
            double t = curve.at(s.level);
            std::printf(
                "level %3d %-6s won %3d/%-3d %4.0f%% (90%%: %3.0f-%3.0f%%)  moves %2d, left %4.1f  goals %3.0f%%  dead %d%s%s\n",
                s.level, playbot::skillName(s.skill), s.wins, s.plays, s.winRate * 100, s.low * 100, s.high * 100, s.moveBudget,
                s.movesLeftWon, s.goalsReached * 100, s.deadBoards,
                t >= 0 ? ("  target " + std::to_string(static_cast<int>(t * 100 + 0.5)) + "%").c_str() : "",
                // A play that failed is no loss: say so beside the rate it holds down.
                s.errors > 0 ? ("  FAILED " + std::to_string(s.errors) + " (see above)").c_str() : "");
        }
    }
    // Goes to stderr like the other messages, so stdout holds the results alone.
    std::fprintf(stderr, "sproutle-playbot: %zu plays of %zu levels in %.1f s with %d jobs\n", results.size(), levels.size(),
                 seconds, play.jobs);
    // The report is written even when some plays failed, since problems is tested after it.
    if (!reportDir.empty()) {
        if (!playbot::writeReport(reportDir, stats, curve, error)) {
            std::fprintf(stderr, "sproutle-playbot: %s\n", error.c_str());
            return 1;
        }
        std::fprintf(stderr, "sproutle-playbot: report in %s/index.html\n", reportDir.c_str());
    }
    return problems == 0 ? 0 : 1;
}
