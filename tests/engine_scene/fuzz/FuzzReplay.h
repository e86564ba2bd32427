/*
 * Gives a fuzz target its own main when SPROUTLE_LIBFUZZER is not defined, so that saved inputs
 * can be replayed. The including source defines LLVMFuzzerTestOneInput, and main hands it the
 * whole content of one file after another. As main is defined here, a program can include this
 * from one source file only.
 */
#pragma once
// Without libFuzzer, the target replays the files (or folders of files) named on its command line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// Aborts whether or not NDEBUG is set, unlike assert.
#define FUZZ_CHECK(cond)                                                                   \
    do {                                                                                   \
        if (!(cond)) {                                                                     \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                  \
        }                                                                                  \
    } while (0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

#ifndef SPROUTLE_LIBFUZZER
int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        if (fs::is_directory(argv[i])) {
            // Takes the regular files directly in the folder and does not go into subfolders.
            for (const auto& e : fs::directory_iterator(argv[i]))
                if (e.is_regular_file()) files.push_back(e.path());
        } else {
            files.emplace_back(argv[i]);
        }
    }
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("ran %zu inputs\n", files.size());
    // Having nothing to run returns 2, so an empty corpus does not pass as success.
    return files.empty() ? 2 : 0;
}
#endif
