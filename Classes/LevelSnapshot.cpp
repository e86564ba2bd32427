/*
 * Turns a snapshot into text lines and compares two snapshots through those lines. Both describe
 * and difference go through the same lines function, so a value added there shows up in both. The
 * order of lines is fixed: level, cells, targets, counts, flags, numbered cells, random state.
 */
#include "LevelSnapshot.h"

#include <algorithm>
#include <cstdio>

namespace {
// Splits the index back into x and y: 23 is (2, 5), since 23 = 2 * 9 + 5.
std::string cellLine(int idx, const LevelSnapshot::Cell& c) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "(%d, %d) kind %d producer %d piece %d state %d number %d countdown %d", idx / 9, idx % 9,
                  c.kind, c.producer, c.type, c.state, c.number, c.countdown);
    return buf;
}

// Puts a space before each number except the first, so {3, 12} gives "3 12" and an empty list
// gives an empty text.
std::string listText(const std::vector<int>& v) {
    std::string s;
    for (int i : v) s += (s.empty() ? "" : " ") + std::to_string(i);
    return s;
}

std::vector<std::string> lines(const LevelSnapshot& s) {
    std::vector<std::string> out;
    out.push_back("level " + std::to_string(s.level));
    // Empty holes get no line, so two snapshots can differ in their number of lines.
    for (int i = 0; i < LevelSnapshot::kCells; ++i)
        if (s.cells[static_cast<size_t>(i)].kind || s.cells[static_cast<size_t>(i)].type)
            out.push_back(cellLine(i, s.cells[static_cast<size_t>(i)]));
    for (size_t i = 0; i < s.targets.size(); ++i)
        out.push_back("target " + std::to_string(i + 1) + ": type " + std::to_string(s.targets[i].type) + " " +
                      std::to_string(s.targets[i].count) + "/" + std::to_string(s.targets[i].goal));
    char buf[256];
    std::snprintf(buf, sizeof buf, "moves left %d used %d, props %d, score %d, removed %d, no-move turns %d", s.movesLeft,
                  s.movesUsed, s.propsUsed, s.score, s.removedCount, s.noSolutionCount);
    out.push_back(buf);
    std::snprintf(buf, sizeof buf, "started %d, counters cashed %d, boosts %d%d%d%d, rabbits %d %d", s.isLevelStarted,
                  s.isPowerPopDone, s.canUseBoostPlus5, s.canUseBoostShovel, s.canUseBoostShuffle, s.canUseBoostWatering,
                  s.rabbitA, s.rabbitB);
    out.push_back(buf);
    out.push_back("counters on " + listText(s.numbered));
    // The generators' state is printed too, so snapshots that look alike but would draw different
    // numbers still differ.
    std::snprintf(buf, sizeof buf, "random %016llx %016llx %016llx %016llx %012llx",
                  static_cast<unsigned long long>(s.random.system[0]), static_cast<unsigned long long>(s.random.system[1]),
                  static_cast<unsigned long long>(s.random.system[2]), static_cast<unsigned long long>(s.random.system[3]),
                  static_cast<unsigned long long>(s.random.lcg));
    out.push_back(buf);
    return out;
}
}  // namespace

std::string LevelSnapshot::describe() const {
    std::string s;
    for (auto& l : lines(*this)) s += l + "\n";
    return s;
}

// Pairs lines by position, not by cell. When one list is shorter, its side reads "(none)"; equal
// lists give an empty text.
std::string LevelSnapshot::difference(const LevelSnapshot& a, const LevelSnapshot& b) {
    std::vector<std::string> la = lines(a), lb = lines(b);
    std::string out;
    size_t n = std::max(la.size(), lb.size());
    for (size_t i = 0; i < n; ++i) {
        const std::string& x = i < la.size() ? la[i] : std::string("(none)");
        const std::string& y = i < lb.size() ? lb[i] : std::string("(none)");
        if (x != y) out += "- " + x + "\n+ " + y + "\n";
    }
    return out;
}
