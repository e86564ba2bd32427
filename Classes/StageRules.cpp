/*
 * Judges one level record and returns its faults as ready messages, each marked as refusing the
 * record or merely worth reporting. checkStageRecord goes through the fields in order and keeps
 * going after a fault, so one call can report several. The goal and candy lists are decoded by
 * StageInfo's own methods, so they are judged as the numbers those methods return.
 */
#include "StageRules.h"

#include <set>

namespace {
std::string field(const char* name) { return std::string("field \"") + name + "\""; }
}  // namespace

bool isGoalPieceType(int type) {
    static const std::set<int> goals = {1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 15, 16, 17, 18, 19, 21, 22, 23, 24, 25, 31, 32, 35};
    return goals.count(type) != 0;
}

std::vector<StageFault> checkStageRecord(const StageInfo& r, int position) {
    std::vector<StageFault> out;
    // Builds the message with the field's name in front; a fault refuses the record unless false
    // is passed.
    auto add = [&](const char* name, const std::string& rest, bool refused = true) {
        out.push_back({name, field(name) + " " + rest, refused});
    };
    if (r.stageid != position)
        add("stageid", "is " + std::to_string(r.stageid) + ", expected " + std::to_string(position) +
                           " (scores are saved by stageid and read back by position)");
    // The placeholder at position 0 may have any move count.
    if (position > 0 && (r.move < 1 || r.move > kMaxStageMoves))
        add("move", "is " + std::to_string(r.move) + "; a level has 1 to " + std::to_string(kMaxStageMoves) + " moves");
    const int marks[] = {r.onestar, r.twostar, r.threestar};
    const char* names[] = {"onestar", "twostar", "threestar"};
    // Each mark is checked for range first and compared with the one before only if in range.
    // Equal neighbours pass: 100, 100, 200 is in order, while 100, 50, 200 faults twostar.
    for (int i = 0; i < 3; ++i) {
        if (marks[i] < 0 || marks[i] > kMaxStarThreshold)
            add(names[i],
                "is " + std::to_string(marks[i]) + "; star thresholds run from 0 to " + std::to_string(kMaxStarThreshold));
        else if (i > 0 && marks[i] < marks[i - 1])
            add(names[i], "is " + std::to_string(marks[i]) + ", below " + names[i - 1] + " " + std::to_string(marks[i - 1]) +
                              ": star thresholds " + std::to_string(r.onestar) + ", " + std::to_string(r.twostar) + ", " +
                              std::to_string(r.threestar) + " are not in order");
    }
    if (position == 0) return out;

    const auto goals = r.targetPairs();
    // A single item such as "5" forms no pair, so it too counts as having no goal.
    if (!r.target || goals.empty()) {
        add("target", "is missing or has no goal");
    } else {
        std::vector<std::string> items;
        splitByComma(*r.target, items);
        // targetPairs has already dropped the unpaired item, so the raw text is cut again here to
        // notice it.
        if (items.size() % 2 != 0) add("target", "\"" + *r.target + "\" has an odd number of items; the last is ignored");
        // Playable: the goals past the fourth are neither shown nor scored.
        if (goals.size() > static_cast<size_t>(kMaxShownGoals))
            add("target", "has " + std::to_string(goals.size()) + " goals; only four are shown and scored", false);
        for (auto [type, count] : goals) {
            if (!isGoalPieceType(type))
                add("target", "names type " + std::to_string(type) + ", which is no piece a goal can count");
            if (count < 0 || count > kMaxGoalCount)
                add("target", "asks for " + std::to_string(count) + " pieces of type " + std::to_string(type) + " (1 to " +
                                  std::to_string(kMaxGoalCount) + ")");
            else if (count == 0)  // playable: that goal is met before the first move
                add("target", "asks for 0 pieces of type " + std::to_string(type) + "; the goal is met before the first move",
                    false);
        }
    }
    const auto types = r.candyTypes();
    if (!r.candy || types.empty()) {
        add("candy", "is missing or empty");
    } else {
        // A set, so repeats count once: "1,1,2,9" has two colours, since 9 is allowed but lies
        // outside 1 to 6. That record is reported but still accepted.
        std::set<int> colours;
        for (int t : types) {
            if (t < 1 || t > 20) add("candy", "names type " + std::to_string(t) + " (1 to 20 allowed)");
            if (t >= 1 && t <= 6) colours.insert(t);
        }
        if (colours.size() < 3) add("candy", "\"" + *r.candy + "\" has fewer than three vegetable colours", false);
    }
    if (r.stagetype != 1 && r.stagetype != 2)
        add("stagetype", "is " + std::to_string(r.stagetype) + "; levels are of kind 1 or 2");
    return out;
}
