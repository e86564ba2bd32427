#pragma once
// One level's catalogue record. Records live for the whole process and never change.
#include <optional>
#include <string>
#include <vector>

struct StageInfo {
    int stageid = 0;
    int move = 0;
    int onestar = 0;
    int twostar = 0;
    int threestar = 0;
    std::optional<std::string> target;  // raw "type,count,type,count..." text
    std::optional<std::string> candy;   // raw "type,type,..." text
    int stagetype = 1;

    // 3 at score >= threestar, 2 at >= twostar, 1 at >= onestar, else 0.
    int starsForScore(int score) const;
    // The target pairs (type, count) by the list rule; an odd last item is dropped.
    std::vector<std::pair<int, int>> targetPairs() const;
    std::vector<int> candyTypes() const;
};

// Cuts text at every comma; no empty item after a final comma; an empty text gives no items.
void splitByComma(const std::string& text, std::vector<std::string>& items);
// atoi as the C library does it (leading blanks, sign, digits up to the first non-digit).
int atoiLike(const std::string& text);

// Reads the level catalogue text. On any fault nothing is appended and error names the file,
// the record and the field. Records are allocated for the life of the process.
bool parseStageCatalogue(const std::string& xml, const std::string& fileName, std::vector<StageInfo*>& out, std::string& error);
