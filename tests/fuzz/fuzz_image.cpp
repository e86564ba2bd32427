// Picture decoding: a picture is refused with a reason, or decodes to exactly width x height x 4
// bytes within the size limits, the size its header promised.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "scene/Texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzQuietLogs();
    engine::Image head;
    std::string headError;
    const bool headOk = head.readHeader(data, size, headError);
    engine::Image img;
    std::string error;
    if (!img.decode(data, size, error)) {
        FUZZ_CHECK(!error.empty() && img.rgba.empty() && img.width == 0 && img.height == 0);
        return 0;
    }
    FUZZ_CHECK(headOk && head.width == img.width && head.height == img.height);
    FUZZ_CHECK(img.width > 0 && img.height > 0 && img.width <= engine::Image::kMaxSide && img.height <= engine::Image::kMaxSide);
    FUZZ_CHECK(img.rgba.size() == static_cast<size_t>(img.width) * static_cast<size_t>(img.height) * 4);
    img.premultiply();
    return 0;
}
