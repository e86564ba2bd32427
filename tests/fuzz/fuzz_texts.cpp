// The texts of the UI: any file gives a text for every key (the key itself when missing).
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "GameHelpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzQuietLogs();
    fuzzWriteContent("share/local/Localized_en", data, size);
    resetLocalizedTexts();
    for (const char* key : {"label_step", "checkin_success", "code_success", ""}) localizedText(key);
    return 0;
}
