#pragma once
// Shared by the fuzz targets: logging off (readers report every fault), and a hard stop
// when a property that must hold does not.
#include <cstdio>
#include <cstdlib>

#include "base/Log.h"

inline void fuzzQuietLogs() {
    static bool once = [] {
        engine::setLogSink([](engine::LogLevel, const std::string&, const std::string&) {});
        return true;
    }();
    (void)once;
}

#define FUZZ_CHECK(cond)                                                          \
    do {                                                                          \
        if (!(cond)) {                                                            \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                         \
        }                                                                         \
    } while (0)
