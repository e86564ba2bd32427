/*
 * Turns a hand-written level file into a Design and looks for files in the recipe folder that no
 * level would read. readRecipe() works line by line: outside the grid the first word of a line
 * picks the field to set, and once the grid has begun the next eight non-empty lines go cell by
 * cell to parseToken(). The first fault ends the reading, and the Design may be half filled by
 * then, so it is complete only when true comes back. Rules that span several lines wait for the
 * end of the file, which lets the keys come in any order.
 */
#include "Recipe.h"

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

namespace levelgen {

namespace {

// Fails on an empty string and on an empty item, where stoi throws: "3,20" gives 3 and 20, "3,,20"
// fails. After a failure out may still hold the items before the fault.
bool parseList(const std::string& s, std::vector<int>& out) {
    out.clear();
    std::stringstream ss(s);
    std::string item;
    while (std::getline(ss, item, ',')) {
        try {
            size_t used = 0;
            out.push_back(std::stoi(item, &used));
            // stoi stops quietly at the first character it cannot use, so "2x" would pass as 2;
            // here used is 1 against a size of 2 and the list is refused.
            if (used != item.size()) return false;
        } catch (...) {
            return false;
        }
    }
    return !out.empty();
}

// One grid token: what stands on the cell, then an optional "/g" (grass) or "/z" (sleep cell).
bool parseToken(std::string tok, Spot& s, std::string& why) {
    // The cell is reset first, so nothing from an earlier value survives.
    s = Spot{};
    size_t slash = tok.find('/');
    if (slash != std::string::npos) {
        std::string ice = tok.substr(slash + 1);
        tok = tok.substr(0, slash);
        if (ice == "g") s.ice = 2;
        else if (ice == "z") s.ice = 3;
        else {
            why = "unknown cell mark \"/" + ice + "\" (use /g grass or /z sleep cell)";
            return false;
        }
    }
    if (tok == ".") {
        if (s.ice) {
            why = "a hole cannot be grass or a sleep cell";
            return false;
        }
        return true;
    }
    s.board = true;
    // Each pair is a piece type and its starting state. "o" has type 0, a playable cell whose
    // piece is drawn later; "z3/g" gives type 3, state 1 and ice 2.
    static const std::map<std::string, std::pair<int, int>> pieces = {
        {"o", {0, 0}},   {"1", {1, 0}},   {"2", {2, 0}},   {"3", {3, 0}},  {"4", {4, 0}},   {"5", {5, 0}},
        {"6", {6, 0}},   {"z1", {1, 1}},  {"z2", {2, 1}},  {"z3", {3, 1}}, {"z4", {4, 1}},  {"z5", {5, 1}},
        {"z6", {6, 1}},  {"H", {7, 0}},   {"D", {17, 0}},  {"F", {13, 0}}, {"B1", {21, 0}}, {"B2", {22, 0}},
        {"B3", {23, 0}}, {"B4", {24, 0}}, {"B5", {25, 0}}, {"T", {18, 0}}, {"P", {31, 0}},  {"S", {11, 0}},
        {"S2", {12, 0}}, {"RA", {15, 0}}, {"RB", {16, 0}}, {"K", {32, 0}}, {"E", {35, 0}},
    };
    // A box names no piece, so its colour is drawn later. The digit is kept as a positive number
    // here and the simulator turns it into a negative state: X2 becomes -2.
    if (tok.size() == 2 && tok[0] == 'X' && tok[1] >= '1' && tok[1] <= '3') {
        s.box = tok[1] - '0';
        return true;
    }
    auto it = pieces.find(tok);
    if (it == pieces.end()) {
        why = "unknown cell \"" + tok + "\"";
        return false;
    }
    s.piece = it->second.first;
    s.state = it->second.second;
    return true;
}

}  // namespace

bool readRecipe(const std::string& path, Design& d, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    std::string line;
    int lineNo = 0, gridRow = -1;
    bool haveMove = false, haveTarget = false, haveCandy = false;
    std::set<std::string> given;  // a line given twice: the second would silently win
    auto fail = [&](const std::string& why) {
        error = path + ":" + std::to_string(lineNo) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        size_t hash = line.find('#');
        // Cut before the split into words, so a remark may follow the values, and a line holding
        // nothing else counts as empty, even between grid rows.
        if (hash != std::string::npos) line = line.substr(0, hash);
        std::stringstream ss(line);
        std::vector<std::string> words;
        for (std::string w; ss >> w;) words.push_back(w);
        if (words.empty()) continue;
        // gridRow is -1 before the grid, 0 to 7 while rows are due and N afterwards, when lines
        // are read as keys again.
        if (gridRow >= 0 && gridRow < N) {
            if (words.size() != N) return fail("a grid row needs 8 cells, this one has " + std::to_string(words.size()));
            // The file lists the top row first but y grows upwards: row 0 is y 7 and row 7 is y 0.
            int y = N - 1 - gridRow;
            for (int x = 0; x < N; ++x) {
                std::string why;
                if (!parseToken(words[static_cast<size_t>(x)], d.at(x, y), why)) return fail(why);
            }
            ++gridRow;
            continue;
        }
        const std::string& key = words[0];
        // A key without a value reads as an empty string, which the list parser refuses and atoi
        // turns into 0.
        auto one = [&]() -> std::string { return words.size() > 1 ? words[1] : ""; };
        // Checks add up, one swap per line, so they alone may repeat.
        if (key != "check" && !given.insert(key).second) return fail("\"" + key + "\" is given twice");
        if (key == "level") {
            d.level = std::atoi(one().c_str());
        } else if (key == "moves") {
            d.move = std::atoi(one().c_str());
            // atoi gives 0 for text that is not a number, so this test catches words as well as
            // zero and negative values.
            haveMove = d.move > 0;
            if (!haveMove) return fail("moves must be a positive number");
        } else if (key == "target") {
            std::vector<int> v;
            // "3,20,7,2" becomes the targets (3, 20) and (7, 2); an odd count would make the loop
            // below read past the end.
            if (!parseList(one(), v) || v.size() % 2) return fail("target is a list of type,count pairs");
            d.targets.clear();
            for (size_t i = 0; i < v.size(); i += 2) d.targets.emplace_back(v[i], v[i + 1]);
            haveTarget = true;
        } else if (key == "candy") {
            if (!parseList(one(), d.candy)) return fail("candy is a list of piece types");
            haveCandy = true;
        } else if (key == "stagetype") {
            d.stagetype = std::atoi(one().c_str());
        } else if (key == "stars") {
            if (words.size() != 4) return fail("stars takes three thresholds");
            d.onestar = std::atoi(words[1].c_str());
            d.twostar = std::atoi(words[2].c_str());
            d.threestar = std::atoi(words[3].c_str());
            d.autoStars = false;
        } else if (key == "sizing") {
            if (one() != "fixed" && one() != "auto") return fail("sizing takes \"auto\" or \"fixed\"");
            d.autoSize = one() == "auto";
        } else if (key == "fill") {
            if (one() != "fixed") return fail("fill takes \"fixed\"");
            d.fixedFill = true;
        } else if (key == "check") {
            if (words.size() != 5) return fail("check takes: x y right|up line3|line4|cross|line5");
            Swap s;
            s.x = std::atoi(words[1].c_str());
            s.y = std::atoi(words[2].c_str());
            if (words[3] != "right" && words[3] != "up") return fail("a check swaps right or up");
            s.right = words[3] == "right";
            s.shape = words[4];
            if (s.shape != "line3" && s.shape != "line4" && s.shape != "cross" && s.shape != "line5")
                return fail("unknown shape \"" + s.shape + "\"");
            d.checks.push_back(s);
        } else if (key == "checks") {
            if (one() != "only") return fail("checks takes \"only\": no swap but the checks may make a line");
            d.onlyChecks = true;
        } else if (key == "grid") {
            gridRow = 0;
        } else {
            return fail("unknown line \"" + key + "\"");
        }
    }
    // Too few rows leave gridRow below N and a missing grid leaves it at -1, so both end here,
    // reported at the last line read.
    if (gridRow != N) return fail("the grid needs 8 rows (top row first)");
    if (!haveMove || !haveTarget || !haveCandy) return fail("a recipe needs moves, target and candy");
    // Tested after the loop because the fill line may stand below the checks.
    if (!d.checks.empty() && !d.fixedFill) return fail("check needs \"fill fixed\": on random pieces there is no swap to check");
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so a bare file name is
    // kept whole.
    d.origin = "recipe " + path.substr(path.find_last_of('/') + 1);
    return true;
}

// Pads to three digits, so 8 gives level008.txt. From 1000 on the name grows longer than
// recipeFolderFaults() accepts.
std::string recipeFileName(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "level%03d.txt", n);
    return name;
}

std::vector<std::string> recipeFolderFaults(const std::string& dir, int levels) {
    namespace fs = std::filesystem;
    std::vector<std::string> faults;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        faults.push_back(dir + ": the recipe folder is missing");
        return faults;
    }
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.' || name.back() == '~') continue;  // editors' own files
        // Wide on purpose: either sign is enough, so level8.txt and intro.txt are both reported,
        // while notes.md is passed over.
        const bool looksMeant = name.rfind("level", 0) == 0 || entry.path().extension() == ".txt";
        if (!looksMeant) continue;
        // The length comes first so that the fixed offsets below are in range: 5 letters, 3 digits
        // and 4 for the extension make 12. The casts matter because isdigit is undefined for
        // negative char values.
        const bool shaped = name.size() == 12 && name.rfind("level", 0) == 0 && name.compare(8, 4, ".txt") == 0 &&
                            std::isdigit(static_cast<unsigned char>(name[5])) &&
                            std::isdigit(static_cast<unsigned char>(name[6])) &&
                            std::isdigit(static_cast<unsigned char>(name[7]));
        // Three digits are proven by now, so stoi cannot throw; 000 gives 0 and is reported as out
        // of range.
        const int n = shaped ? std::stoi(name.substr(5, 3)) : 0;
        if (!shaped)
            faults.push_back(entry.path().string() + ": not read: a recipe is named levelNNN.txt (three digits, level008.txt)");
        else if (n < 1 || n > levels)
            faults.push_back(entry.path().string() + ": not read: there is no level " + std::to_string(n) + " (1 to " +
                             std::to_string(levels) + ")");
    }
    // A folder that cannot be opened yields an end iterator, so the loop is skipped and ec is the
    // one sign of it.
    if (ec) faults.push_back(dir + ": cannot be read (" + ec.message() + ")");
    // Directory order is unspecified; sorting keeps the report the same from run to run.
    std::sort(faults.begin(), faults.end());
    return faults;
}

}  // namespace levelgen
