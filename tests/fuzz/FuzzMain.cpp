// Stands in for libFuzzer's driver: runs every file given (folders: every file inside, sorted).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Defined by the fuzz target this driver is linked with.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        fs::path p(argv[i]);
        if (argv[i][0] == '-') continue;  // libFuzzer flags
        if (fs::is_directory(p)) {
            std::vector<fs::path> inside;
            // Directory iteration has no set order; sorting makes runs repeatable. Subfolders are
            // not entered.
            for (const auto& e : fs::directory_iterator(p))
                if (e.is_regular_file()) inside.push_back(e.path());
            std::sort(inside.begin(), inside.end());
            files.insert(files.end(), inside.begin(), inside.end());
        } else {
            files.push_back(p);
        }
    }
    // Also reached when the arguments were just flags or empty folders.
    if (files.empty()) {
        std::fprintf(stderr, "usage: %s file-or-folder...\n", argv[0]);
        return 2;
    }
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        // One unreadable file ends the run with status 2, after the inputs before it have already
        // run.
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", f.c_str());
            return 2;
        }
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The result is ignored: a failed FUZZ_CHECK aborts the whole process, so reaching the end
        // means that no check failed. An empty file is passed on with size 0.
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("ran %zu inputs\n", files.size());
    return 0;
}
