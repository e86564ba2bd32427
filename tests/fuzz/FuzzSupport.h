#pragma once
// Shared by the fuzz targets: logging off (readers report every fault), a content root of the
// target's own for readers that go through FileUtils, and a hard stop when a property that must
// hold does not.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/Log.h"
#include "io/FileUtils.h"

#define FUZZ_CHECK(cond)                                                                                                         \
    do {                                                                                                                         \
        if (!(cond)) {                                                                                                           \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                                        \
            std::abort();                                                                                                        \
        }                                                                                                                        \
    } while (0)

inline void fuzzQuietLogs() {
    static bool once = [] {
        engine::setLogSink([](engine::LogLevel, const std::string&, const std::string&) {});
        return true;
    }();
    (void)once;
}

// A temporary folder of this process, removed when it exits: a campaign in fork mode starts
// hundreds of processes, and each would leave its folder behind.
inline std::string fuzzTempDir(const char* prefix) {
    struct Folders {
        std::vector<std::string> paths;
        ~Folders() {
            std::error_code ec;
            for (const std::string& p : paths) std::filesystem::remove_all(p, ec);
        }
    };
    static Folders folders;
    std::string t = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    FUZZ_CHECK(mkdtemp(t.data()) != nullptr);
    folders.paths.push_back(t);
    return t;
}

// A temporary folder, made once, that is the only content root.
inline const std::string& fuzzContentRoot() {
    static const std::string root = [] {
        std::string t = fuzzTempDir("sproutle-fuzz");
        engine::FileUtils::getInstance().setContentRoots({t});
        return t;
    }();
    return root;
}

// Writes a content file (name relative to the root) and forgets what FileUtils had found.
inline std::string fuzzWriteContent(const std::string& name, const void* data, size_t size) {
    const std::string path = fuzzContentRoot() + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    engine::FileUtils::getInstance().purgeCachedEntries();
    return path;
}

// A 64 x 64 picture, for readers whose files name one.
constexpr char kFuzzPng[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x40\x00\x00\x00\x40"
    "\x08\x06\x00\x00\x00\xaa\x69\x71\xde\x00\x00\x00\x64\x49\x44\x41\x54\x78\xda\xed\xd0\x31\x11\x00"
    "\x00\x08\x04\x20\xa3\x19\xcd\xe6\x6f\x0e\x4f\x06\x0a\x50\x99\xce\x67\x25\x40\x80\x00\x01\x02\x04"
    "\x08\x10\x20\x40\x80\x00\x01\x02\x04\x08\x10\x20\x40\x80\x00\x01\x02\x04\x08\x10\x20\x40\x80\x00"
    "\x01\x02\x04\x08\x10\x20\x40\x80\x00\x01\x02\x04\x08\x10\x20\x40\x80\x00\x01\x02\x04\x08\x10\x20"
    "\x40\x80\x00\x01\x02\x04\x08\x10\x20\x40\x80\x00\x01\x02\x04\xdc\xb7\xdb\x70\xe2\x86\xfa\x63\x4e"
    "\xe5\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";

inline std::string fuzzText(const uint8_t* data, size_t size) { return std::string(reinterpret_cast<const char*>(data), size); }
