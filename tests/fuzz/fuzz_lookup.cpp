// The file-lookup table: entries that are no safe content name are skipped, never followed.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzQuietLogs();
    fuzzWriteContent("fileLookup.plist", data, size);
    auto& fu = engine::FileUtils::getInstance();
    fu.setFilenameLookupDictionary({});
    fu.loadFilenameLookupDictionaryFromFile("fileLookup.plist");
    for (const char* name : {"MainScene.ccbi", "sounds/bgm.mp3", "fileLookup.plist", "../x"}) {
        const std::string to = fu.lookupName(name);
        FUZZ_CHECK(to == name || engine::FileUtils::isSafeRelativeName(to));
        fu.getDataFromFile(name);
    }
    fu.setFilenameLookupDictionary({});
    return 0;
}
