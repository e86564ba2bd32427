// sproutle-playbot: plays shipped levels headless through the game itself with a greedy swap
// choice, and tells for each level whether it was won, in how many moves and with how many stars.
//   sproutle-playbot [--levels A-B[,C...]] [--seed N] [--json] [driver options]
#include <jansson.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Driver.h"
#include "GameData.h"
#include "Greedy.h"
#include "StageInfo.h"

namespace {

struct Result {
    int level = 0;
    std::string outcome;  // "won", "out of moves", "lost" (ended by the game), "stuck", "error"
    std::string detail;
    int movesUsed = 0;  // swaps the game took (a won level may spend the rest in its bonus)
    int moveBudget = 0, score = 0, stars = 0;
    int noMoveTurns = 0;
    std::vector<int> noMoveAt;  // moves used when the board had no move
};

using JsonPtr = std::unique_ptr<json_t, decltype(&json_decref)>;

bool g_trace = false;  // one line a turn on stderr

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

int intOf(const json_t* o, const char* key) { return static_cast<int>(json_integer_value(json_object_get(o, key))); }

bool targetsMet(const json_t* board) {
    const json_t* targets = json_object_get(board, "targets");
    if (!json_is_array(targets) || json_array_size(targets) == 0) return false;
    size_t i;
    const json_t* t;
    json_array_foreach(targets, i, t) if (intOf(t, "count") < intOf(t, "goal")) return false;
    return true;
}

std::set<int> openGoals(const json_t* board) {
    std::set<int> types;
    size_t i;
    const json_t* t;
    json_array_foreach(json_object_get(board, "targets"), i, t) if (intOf(t, "count") < intOf(t, "goal")) types.insert(intOf(t, "type"));
    return types;
}

// The play scene's board, or null when the play scene has gone (the answer is kept in `holder`).
const json_t* dumpBoard(Driver& driver, JsonPtr& holder, std::string& error) {
    holder = ask(driver, "dump", error);
    if (!holder) return nullptr;
    const json_t* b = json_object_get(holder.get(), "board");
    if (!json_is_object(b)) error = "the play scene is gone";
    return json_is_object(b) ? b : nullptr;
}

Result playLevel(Driver& driver, int level) {
    Result r;
    r.level = level;
    std::string error;
    auto fail = [&](const std::string& why) {
        r.outcome = "error";
        r.detail = why;
        return r;
    };
    if (!ask(driver, "play " + std::to_string(level), error)) return fail(error);
    if (!ask(driver, "settle 30", error)) return fail(error);
    JsonPtr dump(nullptr, &json_decref);
    const json_t* board = dumpBoard(driver, dump, error);
    if (!board) return fail(error);
    r.moveBudget = intOf(board, "movesLeft");

    // A level ends when its goals are met or its moves are spent; a move the board refuses is
    // tried with the next best swap, and a board with none is waited on for the game's shuffle.
    const int maxTurns = r.moveBudget + 40;
    int idle = 0;
    for (int turn = 0; turn < maxTurns; ++turn) {
        r.score = intOf(board, "score");
        if (targetsMet(board)) {
            r.outcome = "won";
            break;
        }
        if (intOf(board, "movesLeft") <= 0) {
            r.outcome = "out of moves";
            break;
        }
        if (g_trace) {
            std::string goals;
            size_t i;
            const json_t* t;
            json_array_foreach(json_object_get(board, "targets"), i, t) goals += " " + std::to_string(intOf(t, "type")) + ":" +
                                                                               std::to_string(intOf(t, "count")) + "/" + std::to_string(intOf(t, "goal"));
            std::fprintf(stderr, "level %d move %d, %d left, score %d, goals%s\n", level, r.movesUsed, intOf(board, "movesLeft"), r.score, goals.c_str());
        }
        playbot::Board b;
        if (!playbot::readBoard(json_object_get(board, "cells"), b, error)) return fail(error);
        auto swaps = playbot::rankSwaps(b, openGoals(board));
        if (json_is_true(json_object_get(json_object_get(board, "flags"), "isFinished"))) {
            r.outcome = "lost";
            r.detail = "the game ended the level with " + std::to_string(intOf(board, "movesLeft")) + " moves left";
            if (swaps.empty()) {
                ++r.noMoveTurns;
                r.noMoveAt.push_back(r.movesUsed);
                r.detail += ", on a board without a move";
            }
            break;
        }
        bool moved = false;
        int usedBefore = intOf(board, "movesUsed");
        for (size_t k = 0; k < swaps.size() && k < 6 && !moved; ++k) {
            const auto& s = swaps[k];
            std::string cmd = "swap " + std::to_string(s.x) + " " + std::to_string(s.y) + " " + s.dir;
            if (g_trace) std::fprintf(stderr, "  %s (a line of %d)\n", cmd.c_str(), s.cleared);
            if (!ask(driver, cmd, error)) return fail(error);
            if (!ask(driver, "settle 30", error)) return fail(error);
            board = dumpBoard(driver, dump, error);
            if (!board) return fail(error);
            moved = intOf(board, "movesUsed") > usedBefore;
        }
        if (moved) {
            ++r.movesUsed;
            idle = 0;
            continue;
        }
        if (swaps.empty()) {
            ++r.noMoveTurns;
            r.noMoveAt.push_back(r.movesUsed);
        }
        if (++idle > 3) {
            r.outcome = "stuck";
            r.detail = swaps.empty() ? "no move on the board, and the game did not reshuffle"
                                     : "the game refused every swap the bot chose";
            break;
        }
        if (!ask(driver, "wait 1", error) || !ask(driver, "settle 30", error)) return fail(error);
        board = dumpBoard(driver, dump, error);
        if (!board) return fail(error);
    }
    if (r.outcome.empty()) {
        r.outcome = "stuck";
        r.detail = "the level did not end within " + std::to_string(maxTurns) + " turns";
    }
    r.score = intOf(board, "score");
    if (const StageInfo* info = GameData::getInstance()->getStageInfo(level)) r.stars = info->starsForScore(r.score);
    return r;
}

// "1-3,8,14" -> 1 2 3 8 14; false on anything else.
bool parseLevels(const std::string& text, int maxLevel, std::vector<int>& out) {
    size_t start = 0;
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
        if (a < 1 || b < a || b > maxLevel) return false;
        for (int n = a; n <= b; ++n) out.push_back(n);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return !out.empty();
}

// A fresh game with every tutorial marked as seen (they are the player's, not the bot's).
std::unique_ptr<Driver> startGame(const DriverOptions& options, std::string& error) {
    auto driver = std::make_unique<Driver>(options);
    if (driver->startFailed()) {
        error = driver->startError();
        return nullptr;
    }
    if (!ask(*driver, "set gl int 100000", error) || !ask(*driver, "launch", error)) return nullptr;
    return driver;
}

const char* kUsage =
    "usage: sproutle-playbot [--levels A-B[,C...]] [--seed N] [--json] [--trace] [--content DIR]... [--data DIR] [--clock EPOCH]\n";

}  // namespace

int main(int argc, char** argv) {
    std::string levelsText;
    bool asJson = false;
    std::vector<char*> driverArgs{argv[0]};
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--levels" && i + 1 < argc) levelsText = argv[++i];
        else if (a == "--json") asJson = true;
        else if (a == "--trace") g_trace = true;
        else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else driverArgs.push_back(argv[i]);
    }
    DriverOptions options;
    std::string error;
    if (!parseDriverOptions(static_cast<int>(driverArgs.size()), driverArgs.data(), options, error)) {
        std::fprintf(stderr, "sproutle-playbot: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    if (!options.clock) options.clock = 1767225600;  // a fixed day, so runs repeat exactly
    std::unique_ptr<Driver> driver = startGame(options, error);
    if (!driver) {
        std::fprintf(stderr, "sproutle-playbot: %s\n", error.c_str());
        return 1;
    }
    int shipped = static_cast<int>(GameData::getInstance()->stageList.size()) - 1;
    if (shipped < 1) {
        std::fprintf(stderr, "sproutle-playbot: the content has no levels\n");
        return 1;
    }
    std::vector<int> levels;
    if (levelsText.empty()) levelsText = "1-" + std::to_string(shipped);
    if (!parseLevels(levelsText, shipped, levels)) {
        std::fprintf(stderr, "sproutle-playbot: --levels takes ranges and numbers from 1 to %d, like 1-3,8, not \"%s\"\n%s",
                     shipped, levelsText.c_str(), kUsage);
        return 2;
    }

    JsonPtr all(json_array(), &json_decref);
    int won = 0, lost = 0, other = 0;
    for (int level : levels) {
        // Each level from a fresh start, so that it plays the same alone as in a longer run.
        if (!driver) {
            driver = startGame(options, error);
            if (!driver) {
                std::fprintf(stderr, "sproutle-playbot: %s\n", error.c_str());
                return 1;
            }
        }
        Result r = playLevel(*driver, level);
        driver.reset();
        if (r.outcome == "won") ++won;
        else if (r.outcome == "out of moves" || r.outcome == "lost") ++lost;
        else ++other;
        if (asJson) {
            json_t* o = json_object();
            json_object_set_new(o, "level", json_integer(r.level));
            json_object_set_new(o, "result", json_string(r.outcome.c_str()));
            if (!r.detail.empty()) json_object_set_new(o, "detail", json_string(r.detail.c_str()));
            json_object_set_new(o, "movesUsed", json_integer(r.movesUsed));
            json_object_set_new(o, "moves", json_integer(r.moveBudget));
            json_object_set_new(o, "score", json_integer(r.score));
            json_object_set_new(o, "stars", json_integer(r.stars));
            json_t* at = json_array();
            for (int m : r.noMoveAt) json_array_append_new(at, json_integer(m));
            json_object_set_new(o, "noMoveTurns", at);
            json_array_append_new(all.get(), o);
        } else {
            std::printf("level %3d: %-12s moves %2d/%-2d  score %6d  stars %d  turns without a move %d%s%s\n", r.level,
                        r.outcome.c_str(), r.movesUsed, r.moveBudget, r.score, r.stars, r.noMoveTurns,
                        r.detail.empty() ? "" : "  -- ", r.detail.c_str());
            std::fflush(stdout);
        }
    }
    if (asJson) {
        char* text = json_dumps(all.get(), JSON_INDENT(1));
        std::puts(text);
        std::free(text);
    } else {
        std::printf("%zu levels: %d won, %d lost, %d did not end\n", levels.size(), won, lost, other);
    }
    return other == 0 ? 0 : 1;
}
