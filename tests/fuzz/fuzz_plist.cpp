/*
 * Feeds arbitrary bytes to the plist parser. A refusal must name the file and leave a null value;
 * an accepted value must still parse after being written out.
 */
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "io/Plist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzQuietLogs();
    engine::PlistResult r = engine::parsePlist(std::string(reinterpret_cast<const char*>(data), size), "fuzz.plist");
    if (!r.ok()) {
        FUZZ_CHECK(r.error.rfind("fuzz.plist: ", 0) == 0);
        FUZZ_CHECK(r.value.isNull());
        return 0;
    }
    // What was read can be written and read again.
    engine::PlistResult again = engine::parsePlist(engine::writePlist(r.value), "again.plist");
    FUZZ_CHECK(again.ok());
    return 0;
}
