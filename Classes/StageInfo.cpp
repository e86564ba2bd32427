/*
 * Turns the level catalogue's XML into StageInfo records and decodes the comma lists inside them.
 * parseStageCatalogue walks the root's children in order, reads each record's fields, has
 * checkStageRecord judge it, and hands the records over only when the whole text has passed. The
 * target and candy lists stay raw text in the record; targetPairs and candyTypes cut and convert
 * them anew on each call, through splitByComma and atoiLike.
 */
#include "StageInfo.h"

#include <cctype>
#include <climits>

int atoiLike(const std::string& text) {
    // Text without leading digits gives 0, so "abc" and "" both read as 0, and "12x" reads as 12.
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long v = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        v = v * 10 + (text[i] - '0');
        // The cap is one above INT_MAX so that INT_MIN can still be reached: "-2147483649" is held
        // at 2147483648 and negated to exactly INT_MIN, while the positive form is cut to INT_MAX
        // below.
        if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;  // saturate, never overflow
    }
    if (negative) v = -v;
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    return static_cast<int>(v);
}

void splitByComma(const std::string& text, std::vector<std::string>& items) {
    if (text.empty()) return;
    size_t start = 0;
    // The loop ends when start reaches the end of the text, which is why a final comma adds no
    // item. Empty items between commas are kept: "1,,2," gives "1", "" and "2".
    while (start < text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) {
            items.push_back(text.substr(start));
            return;
        }
        items.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
}

int StageInfo::starsForScore(int score) const {
    if (score >= threestar) return 3;
    if (score >= twostar) return 2;
    if (score >= onestar) return 1;
    return 0;
}

std::vector<std::pair<int, int>> StageInfo::targetPairs() const {
    std::vector<std::pair<int, int>> out;
    if (!target) return out;
    std::vector<std::string> items;
    splitByComma(*target, items);
    // Testing i + 1 drops an unpaired last item: "1,20,3,15,7" gives (1, 20) and (3, 15).
    for (size_t i = 0; i + 1 < items.size(); i += 2) out.emplace_back(atoiLike(items[i]), atoiLike(items[i + 1]));
    return out;
}

std::vector<int> StageInfo::candyTypes() const {
    std::vector<int> out;
    if (!candy) return out;
    std::vector<std::string> items;
    splitByComma(*candy, items);
    for (auto& s : items) out.push_back(atoiLike(s));
    return out;
}

#include <tinyxml2.h>

#include "StageRules.h"

#include <memory>

bool parseStageCatalogue(const std::string& xml, const std::string& fileName, std::vector<StageInfo*>& out, std::string& error) {
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    if (doc.Parse(xml.c_str(), xml.size()) != tinyxml2::XML_SUCCESS) {
        error = fileName + ": not well-formed XML (line " + std::to_string(doc.ErrorLineNum()) + ")";
        return false;
    }
    const tinyxml2::XMLElement* root = doc.FirstChildElement();
    if (!root) {
        error = fileName + ": no root element";
        return false;
    }
    // Owned here until the end, so that each early return frees what was read and leaves out
    // untouched.
    std::vector<std::unique_ptr<StageInfo>> records;
    int position = 0;
    for (const tinyxml2::XMLNode* child = root->FirstChild(); child; child = child->NextSibling()) {
        if (child->ToComment()) continue;  // editors leave comments; they are not records
        if (const tinyxml2::XMLText* t = child->ToText()) {
            std::string s = t->Value() ? t->Value() : "";
            if (s.find_first_not_of(" \t\r\n") == std::string::npos) continue;  // layout whitespace
        }
        const tinyxml2::XMLElement* level = child->ToElement();
        std::string where = fileName + ": record " + std::to_string(position);
        if (!level) {
            error = where + ": text between records";
            return false;
        }
        auto info = std::make_unique<StageInfo>();
        // Leaves text as it was when the element is absent or has no text. Only a required field
        // then fails, with error set; an optional one still returns true.
        auto field = [&](const char* name, bool required, std::optional<std::string>& text) {
            const tinyxml2::XMLElement* e = level->FirstChildElement(name);
            const char* t = e ? e->GetText() : nullptr;
            if (t) text = t;
            if (required && !t) {
                error = where + ": field \"" + name + "\" is " + (e ? "empty" : "missing");
                return false;
            }
            return true;
        };
        std::optional<std::string> v;
        int* ints[] = {&info->stageid, &info->move, &info->onestar, &info->twostar, &info->threestar};
        const char* names[] = {"stageid", "move", "onestar", "twostar", "threestar"};
        for (int i = 0; i < 5; ++i) {
            v.reset();
            if (!field(names[i], true, v)) return false;
            *ints[i] = atoiLike(*v);
        }
        if (!field("target", false, info->target) || !field("candy", false, info->candy)) return false;
        // v still holds the threestar text; without the reset a record lacking stagetype would
        // take that number as its kind.
        v.reset();
        field("stagetype", false, v);
        info->stagetype = v ? atoiLike(*v) : 1;

        for (const StageFault& f : checkStageRecord(*info, position)) {
            if (!f.refused) continue;  // playable; the linter tells the designer
            error = where + ": " + f.what;
            return false;
        }
        records.push_back(std::move(info));
        // Counts records only, since comments and blank text skip this line; the next record's
        // stageid is checked against it.
        ++position;
    }
    // Record 0 is the placeholder, so a catalogue needs at least two records to hold one level.
    if (records.size() < 2) {
        error = fileName + ": no level records";
        return false;
    }
    // Ownership passes to out's raw pointers, which nothing here deletes.
    for (auto& r : records) out.push_back(r.release());
    return true;
}
