/*
 * Runs the driver as a line-based process: each line of standard input becomes one answer line on
 * standard output until input ends, while errors go to standard error.
 */
#include <cstdio>
#include <iostream>
#include <string>

#include "Driver.h"

int main(int argc, char** argv) {
    DriverOptions options;
    std::string error;
    if (!parseDriverOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "sproutle-driver: %s\n", error.c_str());
        std::fprintf(stderr,
                     "usage: sproutle-driver [--content DIR]... [--data DIR] [--clock EPOCH] [--seed N] "
                     "[--lang en|zh] [--settings FILE] [--gl] [--height POINTS]\n");
        return 2;
    }
    Driver driver(options);
    if (driver.startFailed()) {
        std::fprintf(stderr, "sproutle-driver: %s\n", driver.startError().c_str());
        return 1;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        std::string answer = driver.handle(line);
        std::fwrite(answer.data(), 1, answer.size(), stdout);
        std::fputc('\n', stdout);
        // Output to a pipe is block-buffered, so a caller awaiting this answer would hang without
        // the flush.
        std::fflush(stdout);
    }
    return 0;
}
