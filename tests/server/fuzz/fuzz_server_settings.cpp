// The service's settings, from a settings file and from command-line arguments: whatever the
// text, reading it ends in an error message or in settings within their ranges.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "settings.h"

using namespace sproutle::server;

namespace {

void checkRanges(const Settings& s) {
    bool ok = s.port >= 0 && s.port <= 65535 && s.threads >= 1 && s.maxConnections >= 1 && s.maxConnectionsPerAddress >= 1 &&
              s.requestTimeoutMs >= 1 && s.keepAliveMax >= 1 && s.maxRequestBytes >= 256 && s.inviteCoinsMax >= 1 &&
              s.inviteCoinsMax <= 1379 && s.inviteUses >= 1 && s.maxCodes >= 1 && s.redeemPerMinute > 0 && s.redeemBurst >= 1 &&
              s.createPerMinute > 0 && s.createBurst >= 1 && s.createNetworkPerMinute > 0 && s.createNetworkBurst >= 1 &&
              s.purgeIntervalS >= 1 && !s.db.empty() && !s.listen.empty();
    if (!ok) {
        std::fprintf(stderr, "fuzz_server_settings: a setting out of its range was accepted\n");
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 8192) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);

    // As a settings file, removed again at once.
    char path[] = "/tmp/sproutle-fuzz-settings-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) std::abort();
    close(fd);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    Settings fromFile;
    bool fileOk = !loadSettingsFile(path, fromFile);
    unlink(path);
    if (fileOk) checkRanges(fromFile);

    // As arguments, split at NUL bytes ("--config" would read other files: left out).
    std::vector<std::string> args;
    std::string current;
    for (char c : text) {
        if (c == '\0') {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    args.push_back(current);
    for (const auto& a : args)
        if (a.find("config") != std::string::npos) return 0;
    Settings fromArgs;
    std::vector<std::string> positional;
    if (!parseArguments(args, fromArgs, positional)) checkRanges(fromArgs);
    return 0;
}
