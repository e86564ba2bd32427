#pragma once
// The level catalogue as the game reads it, with the invariants the content must keep.
#include <optional>
#include <string>
#include <vector>

#include "Report.h"

namespace lint {

constexpr int kLevelCount = 540;

struct StageRecord {
    int stageid = 0, move = 0, onestar = 0, twostar = 0, threestar = 0, stagetype = 1;
    std::optional<std::string> target, candy;
    std::vector<std::pair<int, int>> targets;  // (type, count) pairs
    std::vector<int> candyTypes;
};

// The game's list rule: cut at every comma, no empty item after a final comma, items converted as atoi.
std::vector<std::string> splitByComma(const std::string& text);
int atoiLike(const std::string& text);

// Reads the catalogue text. Records that cannot be read are reported and left out; the result
// holds one entry per record element in file order.
std::vector<StageRecord> readCatalogue(const std::string& xml, const std::string& file, Report& report);

// The invariants: 541 records, and every record by the game's own record rules (StageRules.h).
void checkCatalogue(const std::vector<StageRecord>& records, const std::string& file, Report& report);

}  // namespace lint
