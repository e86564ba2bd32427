// soundgen: makes every sound of the game from the recipes, and the particle pictures.
//   soundgen --recipes <dir> --out <content dir> [--only <name>]
//   soundgen --recipes <dir> --list          (the files the recipes make, one a line)
//   soundgen --textures --out <content dir>
//   --raw keeps the recipe's own levels instead of normalising each file (to compare parts)
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Recipe.h"
#include "Synth.h"
#include "Textures.h"
#include "Wav.h"

// Exit codes are 0 for success, 1 when loading, matching or writing fails, and 2 for a wrong
// command line. Files written before a failure stay in place.
int main(int argc, char** argv) {
    std::string recipes, out, only;
    bool list = false, textures = false, raw = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // An option that needs a value but comes last fails the length test and falls through to
        // the unknown argument message.
        if (a == "--recipes" && i + 1 < argc) recipes = argv[++i];
        else if (a == "--out" && i + 1 < argc) out = argv[++i];
        else if (a == "--only" && i + 1 < argc) only = argv[++i];
        else if (a == "--list") list = true;
        else if (a == "--textures") textures = true;
        else if (a == "--raw") raw = true;
        else {
            std::fprintf(stderr, "soundgen: unknown argument \"%s\"\n", a.c_str());
            return 2;
        }
    }
    // Textures come first and can be the whole job. If recipes are given as well, the run carries
    // on with the sounds.
    if (textures) {
        if (out.empty()) {
            std::fprintf(stderr, "soundgen: --textures needs --out\n");
            return 2;
        }
        std::string err;
        if (!soundgen::writeParticleTextures(out, err)) {
            std::fprintf(stderr, "soundgen: %s\n", err.c_str());
            return 1;
        }
        if (recipes.empty()) return 0;
    }
    if (recipes.empty() || (out.empty() && !list)) {
        std::fprintf(stderr, "usage: soundgen --recipes <dir> (--out <content dir> | --list) [--only <file>] [--textures]\n");
        return 2;
    }
    std::vector<soundgen::Recipe> all;
    std::string err;
    if (!soundgen::loadRecipeDir(recipes, all, err)) {
        std::fprintf(stderr, "soundgen: %s\n", err.c_str());
        return 1;
    }
    // Listing happens after loading, so it also reports bad recipes, and it ignores --only.
    if (list) {
        for (const auto& r : all) std::printf("%s\n", r.file.c_str());
        return 0;
    }
    auto t0 = std::chrono::steady_clock::now();
    size_t made = 0;
    for (const auto& r : all) {
        // The name must match the recipe's output path in full, such as sounds/pop3.wav, folder
        // and extension included.
        if (!only.empty() && r.file != only) continue;
        std::filesystem::path path = std::filesystem::path(out) / r.file;
        // The error code keeps this call from throwing. It is not checked, because a missing
        // folder shows up as a failed open in writeWav, which names the path.
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        std::vector<float> samples = soundgen::renderRecipe(r, !raw);
        if (!soundgen::writeWav(path.string(), samples, r.rate, err)) {
            std::fprintf(stderr, "soundgen: %s\n", err.c_str());
            return 1;
        }
        made++;
    }
    // Without this check a mistyped name would look like a successful run that made 0 sounds.
    if (!only.empty() && made == 0) {
        std::fprintf(stderr, "soundgen: no recipe makes %s\n", only.c_str());
        return 1;
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("soundgen: %zu sounds in %.0f ms\n", made, ms);
    return 0;
}
