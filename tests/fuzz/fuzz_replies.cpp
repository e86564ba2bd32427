// The web service's replies as the game reads them: the check-in time, the redemption amount
// and an issued code. A reply is taken within its range or refused.
#include <cstdint>
#include <string>

#include "CheckinLayer.h"
#include "EditBoxDialog.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzQuietLogs();
    const std::string reply = fuzzText(data, size);
    if (std::optional<int64_t> time = CheckinLayer::readServiceTime(reply)) {
        const int day = CheckinLayer::dayCode(*time);
        FUZZ_CHECK(day >= 120 * 10000 && day <= 8100 * 10000 + 1131);  // years 2020..9999, give or take a time zone
    }
    if (std::optional<int> coins = EditBoxDialog::readRedeemReply(reply)) FUZZ_CHECK(*coins > 0);
    if (EditBoxDialog::isIssuedCodeReply(reply)) FUZZ_CHECK(reply.size() == EditBoxDialog::kCodeLength);
    return 0;
}
