// levelgen: writes the level catalogue, the 540 maps and their tileset into the content tree,
// then checks the result with the content linter. Run by hand; the output is committed.
//   levelgen [--content DIR] [--recipes DIR] [--seed N] [--list]
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "Generator.h"
#include "Lint.h"
#include "Recipe.h"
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

    std::vector<levelgen::Design> levels;
    int failures = 0, fromRecipes = 0;
    for (int n = 1; n <= lint::kLevelCount; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/level%03d.txt", n);
        std::string recipe = recipes + name;
        levelgen::Design d;
        std::string why;
        if (exists(recipe)) {
            ++fromRecipes;
            if (!levelgen::readRecipe(recipe, d, why)) {
                std::cerr << "levelgen: " << why << "\n";
                ++failures;
                continue;
            }
            if (d.level != n) {
                std::cerr << "levelgen: " << recipe << ": says level " << d.level << ", the file name " << n << "\n";
                ++failures;
                continue;
            }
            d.summary = "hand-made";
            if (!levelgen::finishLevel(d, seed, why)) {
                std::cerr << "levelgen: " << recipe << ": " << why << "\n";
                ++failures;
                continue;
            }
        } else {
            d = levelgen::generateLevel(n, seed);
            if (!levelgen::checkDesign(d, why)) {
                std::cerr << "levelgen: level " << n << ": no board passes the content rules (last: " << why << ")\n";
                ++failures;
                continue;
            }
        }
        levels.push_back(d);
        if (list)
            std::printf("%3d  %-9s moves %2d  stars %d/%d/%d  targets %-22s candy %-16s %s\n", n,
                        d.stagetype == 2 ? "kind 2" : "", d.move, d.onestar, d.twostar, d.threestar, targetText(d).c_str(),
                        [&] {
                            static std::string s;
                            s.clear();
                            for (int t : d.candy) s += (s.empty() ? "" : ",") + std::to_string(t);
                            return s.c_str();
                        }(),
                        d.summary.c_str());
    }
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
