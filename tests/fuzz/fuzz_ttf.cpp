// TrueType fonts: a broken system font is reported and labels go on without it; a usable one
// lays out and rasterises text in Latin, Chinese and symbols.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "base/Ref.h"
#include "scene/Label.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzQuietLogs();
    fuzzWriteContent("font/system.ttf", data, size);
    engine::Label::purgeCaches();
    if (engine::Label* l = engine::Label::createWithSystemFont("Level 12 关卡 ✓ AVWA fi", "Arial", 24)) {
        l->setSystemFontSize(61);
        l->setString("x\ny 0123456789");
    }
    engine::AutoreleasePool::getInstance().clear();
    return 0;
}
