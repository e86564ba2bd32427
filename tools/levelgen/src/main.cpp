// levelgen: writes the level catalogue, the 540 maps and their tileset into the content tree,
// then checks the result with the content linter. Run by hand; the output is committed.
//   levelgen [--content DIR] [--recipes DIR] [--seed N] [--list]
#include <sys/stat.h>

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
#include "Recipe.h"
#include "Sim.h"
#include "Writer.h"

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

std::string targetText(const levelgen::Design& d) {
    std::string s;
    for (auto [t, c] : d.targets) s += (s.empty() ? "" : " ") + std::to_string(c) + "x" + std::to_string(t);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    std::string content = "content", recipes;
    uint64_t seed = 20261223;  // fixed: the committed levels come from this seed
    bool list = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--content" && i + 1 < argc) content = argv[++i];
        else if (a == "--recipes" && i + 1 < argc) recipes = argv[++i];
        else if (a == "--seed" && i + 1 < argc) seed = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--list") list = true;
        else {
            std::cerr << "usage: levelgen [--content DIR] [--recipes DIR] [--seed N] [--list]\n";
            return 2;
        }
    }
    if (recipes.empty()) recipes = content + "/recipes/levels";
    if (!exists(content + "/share")) {
        std::cerr << "levelgen: " << content << "/share does not exist (run from the repository root or pass --content)\n";
        return 2;
    }
    mkdir((content + "/share/map").c_str(), 0755);

    // Each level has its own random streams, so the levels can be made in parallel and still come
    // out the same.
    std::vector<levelgen::Design> levels(lint::kLevelCount);
    std::vector<std::string> errors(lint::kLevelCount);
    std::vector<char> fromRecipe(lint::kLevelCount, 0);
    std::atomic<int> nextLevel{1};
    auto work = [&] {
        for (int n; (n = nextLevel++) <= lint::kLevelCount;) {
            char name[32];
            std::snprintf(name, sizeof name, "/level%03d.txt", n);
            std::string recipe = recipes + name;
            levelgen::Design d;
            std::string why;
            std::string& error = errors[static_cast<size_t>(n - 1)];
            if (exists(recipe)) {
                fromRecipe[static_cast<size_t>(n - 1)] = 1;
                if (!levelgen::readRecipe(recipe, d, why)) {
                    error = why;
                    continue;
                }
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
                if (!levelgen::checkDesign(d, why)) {
                    error = "level " + std::to_string(n) + ": no board passes the content rules (last: " + why + ")";
                    continue;
                }
            }
            // A recipe's goals and moves are a starting point unless it says "sizing fixed".
            levelgen::SimResult r = levelgen::calibrate(d, seed, d.autoSize, !fromRecipe[static_cast<size_t>(n - 1)]);
            d.simWinRate = r.winRate();
            if (!r.spareMoves.empty()) {
                auto v = r.spareMoves;
                std::sort(v.begin(), v.end());
                d.simSpare = v[v.size() / 2];
            }
            if (!levelgen::checkDesign(d, why)) {
                error = "level " + std::to_string(n) + ": after sizing: " + why;
                continue;
            }
            levels[static_cast<size_t>(n - 1)] = d;
        }
    };
    unsigned threads = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < threads; ++i) pool.emplace_back(work);
    for (auto& t : pool) t.join();

    int failures = 0, fromRecipes = 0;
    std::string hardForModel;
    for (int n = 1; n <= lint::kLevelCount; ++n) {
        const auto& d = levels[static_cast<size_t>(n - 1)];
        fromRecipes += fromRecipe[static_cast<size_t>(n - 1)];
        if (!errors[static_cast<size_t>(n - 1)].empty()) {
            std::cerr << "levelgen: " << errors[static_cast<size_t>(n - 1)] << "\n";
            ++failures;
            continue;
        }
        if (d.simWinRate < 0.3) hardForModel += (hardForModel.empty() ? "" : " ") + std::to_string(n);
        if (list) {
            std::string candy;
            for (int t : d.candy) candy += (candy.empty() ? "" : ",") + std::to_string(t);
            std::printf("%3d  %-6s moves %2d  stars %3d/%3d/%3d  targets %-24s candy %-20s model wins %3d%% spare %2d  %s\n", n,
                        d.stagetype == 2 ? "kind 2" : "", d.move, d.onestar, d.twostar, d.threestar, targetText(d).c_str(),
                        candy.c_str(), static_cast<int>(d.simWinRate * 100 + 0.5), d.simSpare, d.summary.c_str());
        }
    }
    if (!hardForModel.empty())
        std::cerr << "levelgen: the model player wins under 30% of its games on levels " << hardForModel
                  << " (it steers eggs, sheep and frogs worse than a person; play them)\n";
    if (failures) {
        std::cerr << "levelgen: " << failures << " level(s) failed; nothing written\n";
        return 1;
    }

    bool ok = levelgen::writeFile(content + "/share/map/tiles.tsx", levelgen::tilesetXml());
    for (const auto& d : levels)
        ok = ok && levelgen::writeFile(content + "/share/map/m" + std::to_string(d.level) + ".tmx", levelgen::mapXml(d));
    ok = ok && levelgen::writeFile(content + "/share/stage.xml", levelgen::catalogueXml(levels));
    if (!ok) {
        std::cerr << "levelgen: cannot write into " << content << "/share\n";
        return 1;
    }

    // What the game will read is checked as the game will read it.
    lint::Context ctx(content);
    lint::Report report;
    for (const auto& p : lint::allPasses())
        if (p.name == "catalogue" || p.name == "maps" || p.name == "levels") p.run(ctx, report);
    report.print(std::cerr);
    if (!report.empty()) {
        std::cerr << "levelgen: the written content has " << report.size() << " fault(s)\n";
        return 1;
    }
    std::cerr << "levelgen: wrote " << levels.size() << " levels (" << fromRecipes << " from recipes) into " << content
              << "/share\n";
    return 0;
}
