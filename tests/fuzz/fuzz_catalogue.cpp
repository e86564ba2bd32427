// The level catalogue: a fault appends nothing and names the file; records read keep their rules.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "StageInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzQuietLogs();
    std::vector<StageInfo*> list;
    std::string error;
    const bool ok = parseStageCatalogue(fuzzText(data, size), "share/stage.xml", list, error);
    if (!ok) {
        FUZZ_CHECK(list.empty());
        FUZZ_CHECK(error.rfind("share/stage.xml", 0) == 0);
    }
    for (StageInfo* s : list) {
        if (!s) continue;
        s->targetPairs();
        s->candyTypes();
        delete s;
    }
    return 0;
}
