/*
 * Feeds arbitrary bytes to the JSON decoder. A refusal must give a message starting with "line ";
 * an accepted value must come back equal after encoding and decoding, and encode to the same text
 * again.
 */
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "io/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzQuietLogs();
    engine::Value v;
    std::string error;
    if (!engine::jsonDecode(std::string(reinterpret_cast<const char*>(data), size), v, error)) {
        FUZZ_CHECK(error.rfind("line ", 0) == 0);
        return 0;
    }
    // Decoded values encode and decode to themselves.
    std::string text = engine::jsonEncode(v);
    engine::Value back;
    FUZZ_CHECK(engine::jsonDecode(text, back, error));
    FUZZ_CHECK(back == v);
    FUZZ_CHECK(engine::jsonEncode(back) == text);
    return 0;
}
