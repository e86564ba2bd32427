// levelgen: makes the level catalogue, the 540 maps and their tileset, sizes every level with the
// game itself against the difficulty curve, writes them into the content tree and checks the
// result with the content linter. Run by hand; the output is committed.
//   levelgen [--content DIR] [--recipes DIR] [--seed N] [--list] [--no-tune]
//            [--curve FILE] [--game-content DIR] [--tune-levels LIST [--from-committed]] [--plays A,B,...]
//            [--jobs N] [--out DIR]
// With --tune-levels the other levels are read back from the committed catalogue and maps and
// written again exactly as they are; --from-committed starts the listed ones from there too.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <algorithm>
#include <atomic>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "Generator.h"
#include "Lint.h"
#include "Play.h"
#include "Recipe.h"
#include "Tune.h"
#include "Writer.h"

namespace {

// Follows symbolic links and accepts directories as well as files. Whatever makes stat fail, a
// missing permission on the way included, counts as not there.
bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Count first, then type, the reverse of the order in the design: 12 of type 3 prints as 12x3.
std::string targetText(const levelgen::Design& d) {
    std::string s;
    for (auto [t, c] : d.targets) s += (s.empty() ? "" : " ") + std::to_string(c) + "x" + std::to_string(t);
    return s;
}

// The folder of the running program, from the link Linux keeps in /proc; when that cannot be read
// the current directory stands in.
std::string exeDir() {
    char exe[4096];
    // readlink does not end the text with a zero, so one byte of the buffer is held back for the
    // terminator set below.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return ".";
    exe[n] = '\0';
    std::string p = exe;
    return p.substr(0, p.rfind('/'));
}

}  // namespace

// Works in stages, each stopping the run on a fault: options and inputs, making the levels in
// threads, checking their records, reading back the levels a partial retune leaves alone, tuning,
// writing, and linting what was written. Trouble with options or setup returns 2, faults in
// recipes, levels, tuning or output return 1.
int main(int argc, char** argv) {
    std::string content = "content", recipes, curvePath, gameContent, tuneText, playsText, out;
    uint64_t seed = 20261223;  // fixed: the committed levels come from this seed
    bool list = false, tune = true, fromCommitted = false;
    int jobs = 8;
    const char* usage =
        "usage: levelgen [--content DIR] [--recipes DIR] [--seed N] [--list] [--no-tune] [--curve FILE]\n"
        "                [--game-content DIR] [--tune-levels LIST [--from-committed]] [--plays A,B,...] [--jobs N]\n"
        "                [--out DIR]\n";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An option that needs a value but comes last matches none of the branches below and ends
        // at the usage text, so argv is not read past its end.
        bool more = i + 1 < argc;
        if (a == "--content" && more) content = argv[++i];
        else if (a == "--recipes" && more) recipes = argv[++i];
        else if (a == "--seed" && more) seed = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--list") list = true;
        else if (a == "--no-tune") tune = false;
        else if (a == "--curve" && more) curvePath = argv[++i];
        else if (a == "--game-content" && more) gameContent = argv[++i];
        else if (a == "--tune-levels" && more) tuneText = argv[++i];
        else if (a == "--from-committed") fromCommitted = true;
        else if (a == "--plays" && more) playsText = argv[++i];
        else if (a == "--jobs" && more) jobs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--out" && more) out = argv[++i];
        else {
            std::cerr << usage;
            return 2;
        }
    }
    // Filled in after the loop because these defaults hang on --content, which may come after the
    // other options on the command line.
    if (recipes.empty()) recipes = content + "/recipes/levels";
    if (curvePath.empty()) curvePath = content + "/recipes/curve.txt";
    if (gameContent.empty()) gameContent = exeDir() + "/../content";
    if (out.empty()) out = content;
    if (!exists(content + "/share")) {
        std::cerr << "levelgen: " << content << "/share does not exist (run from the repository root or pass --content)\n";
        return 2;
    }
    // Faults of the recipe folder as a whole are reported together and end the run before a level
    // is made.
    if (auto faults = levelgen::recipeFolderFaults(recipes, lint::kLevelCount); !faults.empty()) {
        for (const auto& f : faults) std::cerr << "levelgen: " << f << "\n";
        std::cerr << "levelgen: nothing written\n";
        return 1;
    }
    levelgen::TuneOptions tuning;
    tuning.jobs = jobs;
    tuning.seed = seed;
    if (tune) {
        std::string why;
        if (!playbot::readCurve(curvePath, tuning.curve, why)) {
            std::cerr << "levelgen: " << why << "\n";
            return 2;
        }
        // An empty text means no list was given, so it is not parsed; the levels are then filled
        // in below as 1 to the last.
        if (!tuneText.empty() ? !playbot::parseLevelList(tuneText, lint::kLevelCount, tuning.levels) : false) {
            std::cerr << "levelgen: --tune-levels takes ranges and numbers from 1 to " << lint::kLevelCount << ", not \""
                      << tuneText << "\"\n";
            return 2;
        }
        if (tuneText.empty())
            for (int n = 1; n <= lint::kLevelCount; ++n) tuning.levels.push_back(n);
        // A level the curve leaves out would be tuned towards a win rate below zero: as hard as it goes.
        std::string untargeted;
        // A negative value from the curve means it has no target for that level. The numbers are
        // gathered first so that one message names them all.
        for (int n : tuning.levels)
            if (tuning.curve.at(n) < 0) untargeted += (untargeted.empty() ? "" : " ") + std::to_string(n);
        if (!untargeted.empty()) {
            std::cerr << "levelgen: " << curvePath << ": no target win rate for level " << untargeted
                      << " (every level tuned needs one)\n";
            return 2;
        }
        if (!playsText.empty()) {
            tuning.plays.clear();
            // Borrows the level list parser with a higher limit. Each number in the result is the
            // play count of one round, so the length of the list sets how many rounds there are at
            // most.
            std::vector<int> p;
            if (!playbot::parseLevelList(playsText, 100000, p)) {
                std::cerr << "levelgen: --plays takes play counts separated by commas, like 24,48,100\n";
                return 2;
            }
            tuning.plays = p;
        }
        tuning.gameContent = gameContent;
        // One file stands for the whole built content: it is looked for now so that a wrong folder
        // shows before the long work starts.
        if (!exists(gameContent + "/share/candy.plist")) {
            std::cerr << "levelgen: " << gameContent << " is not the built game content (build first, or pass --game-content)\n";
            return 2;
        }
    }
    // The results are not looked at, since the folders usually exist already; writeLevels creates
    // the path again and reports when it cannot.
    mkdir((out + "/share").c_str(), 0755);
    mkdir((out + "/share/map").c_str(), 0755);

    // Each level has its own random streams, so the levels can be made in parallel and still come
    // out the same.
    std::vector<levelgen::Design> levels(lint::kLevelCount);
    std::vector<std::string> errors(lint::kLevelCount);
    // char and not bool: vector<bool> packs its flags into shared words, and threads setting
    // neighbouring levels would then race.
    std::vector<char> fromRecipe(lint::kLevelCount, 0);
    // The one thing the threads compete for. Each increment hands out a level number once, and a
    // thread stops when its number is past the last level.
    std::atomic<int> nextLevel{1};
    auto work = [&] {
        for (int n; (n = nextLevel++) <= lint::kLevelCount;) {
            std::string recipe = recipes + "/" + levelgen::recipeFileName(n);
            levelgen::Design d;
            std::string why;
            // Each thread touches just the slots of the level it drew in errors, fromRecipe and
            // levels, so these vectors need no lock. They must not be resized while the threads
            // run.
            std::string& error = errors[static_cast<size_t>(n - 1)];
            if (exists(recipe)) {
                // Set before the recipe is read, so a level whose recipe fails still counts as
                // hand-made.
                fromRecipe[static_cast<size_t>(n - 1)] = 1;
                if (!levelgen::readRecipe(recipe, d, why)) {
                    error = why;
                    continue;
                }
                // The file name decides which slot the level takes, so a recipe that names another
                // level is refused rather than stored in the wrong place.
                if (d.level != n) {
                    error = recipe + ": says level " + std::to_string(d.level) + ", the file name " + std::to_string(n);
                    continue;
                }
                d.summary = "hand-made";
                if (!levelgen::finishLevel(d, seed, why)) {
                    error = recipe + ": " + why;
                    continue;
                }
            } else {
                d = levelgen::generateLevel(n, seed);
                // generateLevel hands back a design even when it found no good board, so the check
                // here is what tells success from failure.
                if (!levelgen::checkDesign(d, why)) {
                    error = "level " + std::to_string(n) + ": no board passes the content rules (last: " + why + ")";
                    continue;
                }
            }
            // For recipes this is the first check in this function, after finishLevel has filled
            // the design in.
            if (!levelgen::checkDesign(d, why)) {
                error = "level " + std::to_string(n) + ": after sizing: " + why;
                continue;
            }
            // Reached by levels that passed; a failed one leaves a default Design in its slot, and
            // its text in errors is what marks it.
            levels[static_cast<size_t>(n - 1)] = d;
        }
    };
    // hardware_concurrency may return 0 when it cannot tell, which becomes one thread; 64 cores
    // are held to 16.
    unsigned threads = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < threads; ++i) pool.emplace_back(work);
    // Everything below reads what the threads wrote, so all of them must have ended first.
    for (auto& t : pool) t.join();

    int failures = 0, fromRecipes = 0;
    for (int n = 1; n <= lint::kLevelCount; ++n)
        if (!errors[static_cast<size_t>(n - 1)].empty()) {
            std::cerr << "levelgen: " << errors[static_cast<size_t>(n - 1)] << "\n";
            ++failures;
        }
    // Each record by the game's own rules before anything is played or written, named by its recipe.
    lint::Report records;
    // The catalogue is built and parsed in memory, under the name the linter knows it by, so the
    // records are checked while no file has been touched.
    lint::checkCatalogue(lint::readCatalogue(levelgen::catalogueXml(levels), lint::Context::kCatalogueName, records),
                         lint::Context::kCatalogueName, records);
    std::vector<char> refused(lint::kLevelCount + 1, 0);
    for (const auto& f : records.faults()) {
        // A fault at "record 12" gives 12, the digits starting after the seven characters of the
        // prefix. Any other place gives 0, which stands for no level.
        int n = f.where.rfind("record ", 0) == 0 ? std::atoi(f.where.c_str() + 7) : 0;
        // A level that failed above left an empty design behind, whose record is bound to draw
        // faults of its own; they would only repeat the message.
        if (n >= 1 && n <= lint::kLevelCount && !errors[static_cast<size_t>(n - 1)].empty()) continue;  // said above
        if (n >= 1 && n <= lint::kLevelCount)
            std::cerr << "levelgen: "
                      << (fromRecipe[static_cast<size_t>(n - 1)] ? recipes + "/" + levelgen::recipeFileName(n)
                                                                 : "level " + std::to_string(n))
                      << ": " << f.what << "\n";
        else std::cerr << "levelgen: " << f.file << ": " << f.where << ": " << f.what << "\n";
        // Counts a level once however many faults its record has: three on level 12 add 1, as the
        // old value of refused is 0 just the first time. Faults tied to no level add 1 each.
        if (n < 1 || n > lint::kLevelCount || !refused[static_cast<size_t>(n)]++) ++failures;
    }
    if (failures) {
        std::cerr << "levelgen: " << failures << " level(s) failed; nothing written\n";
        return 1;
    }
    // A partial retune leaves every other level as it was committed.
    if (tune && !tuneText.empty()) {
        std::vector<char> listed(lint::kLevelCount + 1, 0);
        for (int n : tuning.levels) listed[static_cast<size_t>(n)] = 1;
        std::vector<int> others, own;
        for (int n = 1; n <= lint::kLevelCount; ++n) (listed[static_cast<size_t>(n)] ? own : others).push_back(n);
        // Taken before the committed levels are read over them: the limits on goals and moves
        // follow the levels as freshly made, also with --from-committed.
        tuning.start = levels;
        std::string why;
        // The unlisted levels are always read back; the listed ones keep their fresh design unless
        // --from-committed asks for the committed one.
        if (!levelgen::readCommitted(content, levels, others, why) ||
            (fromCommitted && !levelgen::readCommitted(content, levels, own, why))) {
            std::cerr << "levelgen: " << why << "\n";
            return 1;
        }
    } else if (fromCommitted) {
        std::cerr << "levelgen: --from-committed goes with --tune-levels\n";
        return 2;
    }
    // Sized by the game itself: the casual player plays each level until it meets the curve.
    std::vector<levelgen::Measured> measured(lint::kLevelCount + 1);
    if (tune) {
        // An array and not a pointer to a literal, because mkdtemp writes the name it chose over
        // the X's.
        char dir[] = "/tmp/levelgen-XXXXXX";
        if (!mkdtemp(dir)) {
            std::cerr << "levelgen: cannot make a working directory\n";
            return 1;
        }
        tuning.workDir = dir;
        // Levels with autoSize off are not tuned. The choice waits until here because the designs
        // may just have been replaced from the files. If none remain, tuneLevels plays no round
        // and succeeds.
        std::vector<int> sized;
        for (int n : tuning.levels)
            if (levels[static_cast<size_t>(n - 1)].autoSize) sized.push_back(n);
        tuning.levels = sized;
        std::string why;
        bool ok = levelgen::tuneLevels(levels, fromRecipe, tuning, measured, why);
        std::error_code ec;
        // Done before ok is looked at, so the folder goes after a failed tuning too. With the
        // error code passed, a failed removal does not throw and is let pass.
        std::filesystem::remove_all(dir, ec);
        if (!ok) {
            std::cerr << "levelgen: " << why << "\n";
            return 1;
        }
    }
    std::string offCurve;
    for (int n = 1; n <= lint::kLevelCount; ++n) {
        const auto& d = levels[static_cast<size_t>(n - 1)];
        fromRecipes += fromRecipe[static_cast<size_t>(n - 1)];
        const levelgen::Measured& m = measured[static_cast<size_t>(n)];
        // Levels that were not played have no result to judge and are left out of the list.
        if (tune && m.plays > 0 && !m.within) offCurve += (offCurve.empty() ? "" : " ") + std::to_string(n);
        if (list) {
            std::string candy;
            for (int t : d.candy) candy += (candy.empty() ? "" : ",") + std::to_string(t);
            std::printf(
                "%3d  %-6s moves %2d  stars %3d/%3d/%3d  targets %-24s candy %-20s casual wins %3.0f%% of %3d (target %3.0f%%) "
                "dead %d  %s\n",
                n, d.stagetype == 2 ? "kind 2" : "", d.move, d.onestar, d.twostar, d.threestar, targetText(d).c_str(),
                candy.c_str(), m.winRate * 100, m.plays, tuning.curve.at(n) * 100, m.deadBoards, d.summary.c_str());
        }
    }
    // Just a message: a level off its target is still written and the exit status stays as it was.
    if (!offCurve.empty()) std::cerr << "levelgen: the casual player's win rate is off the curve on levels " << offCurve << "\n";

    if (!levelgen::writeLevels(levels, out)) {
        std::cerr << "levelgen: cannot write into " << out << "/share\n";
        return 1;
    }

    // What the game will read is checked as the game will read it.
    lint::Context ctx(out);
    lint::Report report;
    for (const auto& p : lint::allPasses())
        if (p.name == "catalogue" || p.name == "maps" || p.name == "levels") p.run(ctx, report);
    report.print(std::cerr);
    // The files are already in place by now. A fault changes the exit status but does not take
    // them back.
    if (!report.empty()) {
        std::cerr << "levelgen: the written content has " << report.size() << " fault(s)\n";
        return 1;
    }
    std::cerr << "levelgen: wrote " << levels.size() << " levels (" << fromRecipes << " from recipes) into " << out << "/share\n";
    return 0;
}
