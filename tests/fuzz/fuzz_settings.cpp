// The settings file: whatever it holds, every setting keeps a usable value.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzQuietLogs();
    const std::string path = fuzzWriteContent("settings.plist", data, size);
    Settings s;
    s.loadFromFile(path);
    FUZZ_CHECK(!s.webServiceBase.empty() && s.webServiceBase.back() == '/');
    FUZZ_CHECK(!s.analyticsLogPath.empty());
    return 0;
}
