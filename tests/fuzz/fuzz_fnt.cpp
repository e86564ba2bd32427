// The .fnt reader: any text is refused with its file name or gives a font
// whose every char names a page that exists.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "io/FileUtils.h"
#include "scene/BMFont.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzQuietLogs();
    engine::BMFontInfo info;
    std::string error;
    bool ok = engine::parseBMFont(std::string(reinterpret_cast<const char*>(data), size), "fuzz.fnt", info, error);
    if (!ok) {
        FUZZ_CHECK(error.rfind("fuzz.fnt", 0) == 0);
        return 0;
    }
    FUZZ_CHECK(info.lineHeight > 0 && !info.pages.empty() && !info.chars.empty());
    for (const auto& [id, c] : info.chars) {
        FUZZ_CHECK(c.page >= 0 && static_cast<size_t>(c.page) < info.pages.size());
        FUZZ_CHECK(c.width >= 0 && c.height >= 0 && c.x >= 0 && c.y >= 0);
    }
    for (const std::string& p : info.pages) FUZZ_CHECK(engine::FileUtils::isSafeRelativeName(p));
    return 0;
}
