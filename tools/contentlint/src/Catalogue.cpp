#include "Catalogue.h"

#include <tinyxml2.h>

#include <set>

#include "StageInfo.h"

namespace lint {

// The catalogue is checked with the very rule the game reads it by.
std::vector<std::string> splitByComma(const std::string& text) {
    std::vector<std::string> items;
    ::splitByComma(text, items);
    return items;
}

int atoiLike(const std::string& text) { return ::atoiLike(text); }

std::vector<StageRecord> readCatalogue(const std::string& xml, const std::string& file, Report& report) {
    std::vector<StageRecord> out;
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    if (doc.Parse(xml.c_str(), xml.size()) != tinyxml2::XML_SUCCESS) {
        report.add(file, "", "not well-formed XML (line " + std::to_string(doc.ErrorLineNum()) + ")");
        return out;
    }
    const auto* root = doc.FirstChildElement();
    if (!root) {
        report.add(file, "", "has no root element");
        return out;
    }
    int position = 0;
    for (const auto* node = root->FirstChild(); node; node = node->NextSibling()) {
        std::string where = "record " + std::to_string(position);
        const auto* e = node->ToElement();
        if (!e) {
            // The game takes every child of the root as a record; anything else shifts the levels.
            std::string kind = node->ToComment() ? "a comment" : "text";
            report.add(file, "after record " + std::to_string(position - 1), kind + " between records; the game reads every child node of the root as a level");
            continue;
        }
        StageRecord r;
        auto text = [&](const char* name) -> std::optional<std::string> {
            const auto* f = e->FirstChildElement(name);
            if (!f || !f->GetText()) return std::nullopt;
            return std::string(f->GetText());
        };
        const char* required[] = {"stageid", "move", "onestar", "twostar", "threestar"};
        int* fields[] = {&r.stageid, &r.move, &r.onestar, &r.twostar, &r.threestar};
        for (int i = 0; i < 5; ++i) {
            auto t = text(required[i]);
            if (!t) report.add(file, where, std::string("field \"") + required[i] + "\" is " +
                                                (e->FirstChildElement(required[i]) ? "empty" : "missing"));
            else *fields[i] = atoiLike(*t);
        }
        r.target = text("target");
        r.candy = text("candy");
        if (auto t = text("stagetype")) r.stagetype = atoiLike(*t);
        if (r.target) {
            auto items = splitByComma(*r.target);
            if (items.size() % 2 != 0)
                report.add(file, where, "target \"" + *r.target + "\" has an odd number of items; the last is ignored");
            for (size_t i = 0; i + 1 < items.size(); i += 2) r.targets.emplace_back(atoiLike(items[i]), atoiLike(items[i + 1]));
        }
        if (r.candy)
            for (const auto& s : splitByComma(*r.candy)) r.candyTypes.push_back(atoiLike(s));
        out.push_back(r);
        ++position;
    }
    return out;
}

void checkCatalogue(const std::vector<StageRecord>& records, const std::string& file, Report& report) {
    if (records.size() != kLevelCount + 1)
        report.add(file, "", "holds " + std::to_string(records.size()) + " records, expected 541 (a placeholder, then levels 1 to 540)");
    for (size_t n = 0; n < records.size(); ++n) {
        const StageRecord& r = records[n];
        std::string where = "record " + std::to_string(n);
        if (r.stageid != static_cast<int>(n))
            report.add(file, where, "stageid is " + std::to_string(r.stageid) + ", expected " + std::to_string(n) +
                                        " (scores are saved by stageid and read back by position)");
        if (!(r.onestar <= r.twostar && r.twostar <= r.threestar))
            report.add(file, where, "star thresholds " + std::to_string(r.onestar) + ", " + std::to_string(r.twostar) + ", " +
                                        std::to_string(r.threestar) + " are not in order");
        if (n == 0) continue;
        if (r.move <= 0) report.add(file, where, "move is " + std::to_string(r.move) + "; a level needs at least one move");
        if (!r.target || r.targets.empty()) report.add(file, where, "has no target list");
        if (!r.candy || r.candyTypes.empty()) report.add(file, where, "has no candy list");
        if (r.stagetype != 1 && r.stagetype != 2)
            report.add(file, where, "stagetype is " + std::to_string(r.stagetype) + "; levels are of kind 1 or 2");
        std::set<int> colours;
        for (int t : r.candyTypes) {
            if (t < 1 || t > 20) report.add(file, where, "candy type " + std::to_string(t) + " is outside 1..20");
            if (t >= 1 && t <= 6) colours.insert(t);
        }
        if (r.candy && colours.size() < 3)
            report.add(file, where, "candy list \"" + *r.candy + "\" has fewer than three vegetable colours");
        if (r.targets.size() > 4)
            report.add(file, where, "has " + std::to_string(r.targets.size()) + " targets; only four are shown and scored");
        long goal = 0;
        for (size_t i = 0; i < r.targets.size(); ++i) {
            if (r.targets[i].second <= 0)
                report.add(file, where, "target " + std::to_string(r.targets[i].first) + " asks for " +
                                            std::to_string(r.targets[i].second) + " pieces");
            if (i < 4) goal += r.targets[i].second;
        }
        if (!r.targets.empty() && goal <= 0) report.add(file, where, "targets add up to no pieces; the score is undefined");
    }
}

}  // namespace lint
