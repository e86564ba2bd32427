/*
 * Reads the level catalogue's XML into StageRecords and has the game's own functions judge them.
 * readCatalogue keeps a record even when fields are missing, because checkCatalogue passes each
 * record's place in the list to the rules as its number. Faults go to the report and reading
 * continues, except when the XML does not parse or has no root.
 */
#include "Catalogue.h"

#include <tinyxml2.h>

#include "StageInfo.h"
#include "StageRules.h"

namespace lint {

// The catalogue is checked with the very rule the game reads it by.
std::vector<std::string> splitByComma(const std::string& text) {
    // The call below needs its leading "::" to reach the game's two-argument function; the bare
    // name would find this wrapper, which takes one argument.
    std::vector<std::string> items;
    ::splitByComma(text, items);
    return items;
}

// Without the "::" this would call itself without end.
int atoiLike(const std::string& text) { return ::atoiLike(text); }

std::vector<StageRecord> readCatalogue(const std::string& xml, const std::string& file, Report& report) {
    std::vector<StageRecord> out;
    // Entities are decoded, and whitespace inside a field's text is kept as the file has it.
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
            // position is the number of the next record, so a comment that follows records 0 and 1
            // is reported as "after record 1".
            report.add(file, "after record " + std::to_string(position - 1),
                       kind + " between records; the game reads every child node of the root as a level");
            continue;
        }
        StageRecord r;
        // Gives nothing both for a missing field and for an empty one; the message for required
        // fields asks again to tell the two apart.
        auto text = [&](const char* name) -> std::optional<std::string> {
            const auto* f = e->FirstChildElement(name);
            if (!f || !f->GetText()) return std::nullopt;
            return std::string(f->GetText());
        };
        // The two arrays run in parallel: a name and its field must stand at the same index.
        const char* required[] = {"stageid", "move", "onestar", "twostar", "threestar"};
        int* fields[] = {&r.stageid, &r.move, &r.onestar, &r.twostar, &r.threestar};
        for (int i = 0; i < 5; ++i) {
            auto t = text(required[i]);
            if (!t)
                report.add(
                    file, where,
                    std::string("field \"") + required[i] + "\" is " + (e->FirstChildElement(required[i]) ? "empty" : "missing"));
            else *fields[i] = atoiLike(*t);
        }
        r.target = text("target");
        r.candy = text("candy");
        // Without this field the record keeps its default stagetype of 1.
        if (auto t = text("stagetype")) r.stagetype = atoiLike(*t);
        if (r.target) {
            // targetPairs belongs to StageInfo, so a blank one is filled with just the target text
            // to reach it.
            StageInfo goals;
            goals.target = r.target;
            r.targets = goals.targetPairs();
        }
        if (r.candy)
            for (const auto& s : splitByComma(*r.candy)) r.candyTypes.push_back(atoiLike(s));
        // Added even when required fields were reported, with those left at 0, so that later
        // records keep their numbers.
        out.push_back(r);
        ++position;
    }
    return out;
}

void checkCatalogue(const std::vector<StageRecord>& records, const std::string& file, Report& report) {
    // A wrong count does not end the check; the records that are there are still judged below.
    if (records.size() != kLevelCount + 1)
        report.add(file, "",
                   "holds " + std::to_string(records.size()) + " records, expected 541 (a placeholder, then levels 1 to 540)");
    // The record rules are the game's own: what it would refuse, and what it plays but a
    // designer should not ship.
    for (size_t n = 0; n < records.size(); ++n) {
        const StageRecord& r = records[n];
        // The rules get the raw target and candy texts, not the lists that readCatalogue has
        // already converted.
        StageInfo info;
        info.stageid = r.stageid;
        info.move = r.move;
        info.onestar = r.onestar;
        info.twostar = r.twostar;
        info.threestar = r.threestar;
        info.target = r.target;
        info.candy = r.candy;
        info.stagetype = r.stagetype;
        for (const StageFault& f : checkStageRecord(info, static_cast<int>(n)))
            report.add(file, "record " + std::to_string(n), f.what);
    }
}

}  // namespace lint
