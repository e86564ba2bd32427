/*
 * Turns the text of a .fnt description into a BMFontInfo in one pass over its lines, then checks
 * what only the whole file can tell. tokenize cuts a line into a tag and fields, intField reads
 * and range checks the numbers, and parseBMFont stores them by tag. The fields are views into the
 * caller's text and are refilled for each line, so whatever must outlive a line is copied. The
 * first fault ends the parse and can leave out partly filled.
 */
#include "scene/BMFont.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "io/FileUtils.h"

namespace engine {

namespace {

// These limits bound the memory a file can claim, whatever its numbers say.
constexpr size_t kMaxFileBytes = 16u << 20;
constexpr size_t kMaxChars = 65536;
constexpr size_t kMaxKernings = 1u << 20;
constexpr int kMaxPages = 64;

struct Field {
    std::string_view key, value;
};

// Splits one record into its tag and key=value fields; values may be quoted.
bool tokenize(std::string_view line, std::string_view& tag, std::vector<Field>& fields, std::string& fault) {
    // A blank line succeeds with an empty tag and no fields. The line page id=0 file="a b.png"
    // gives the tag page, id with 0 and file with a b.png: the quotes are dropped, the space
    // inside them is kept.
    fields.clear();
    size_t i = 0;
    auto skipSpace = [&] {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    };
    skipSpace();
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    tag = line.substr(start, i - start);
    while (true) {
        skipSpace();
        if (i >= line.size()) return true;
        size_t k = i;
        while (i < line.size() && line[i] != '=' && line[i] != ' ' && line[i] != '\t') ++i;
        // The key must touch its equals sign: "id =5" stops at the space and is a fault.
        if (i >= line.size() || line[i] != '=') {
            fault = "expected key=value, found \"" + std::string(line.substr(k, i - k)) + "\"";
            return false;
        }
        std::string_view key = line.substr(k, i - k);
        ++i;
        std::string_view value;
        if (i < line.size() && line[i] == '"') {
            // Quotes have no escape: the value ends at the next quote on the same line.
            size_t close = line.find('"', i + 1);
            if (close == std::string_view::npos) {
                fault = "unterminated quoted value of \"" + std::string(key) + "\"";
                return false;
            }
            value = line.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            size_t v = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
            value = line.substr(v, i - v);
        }
        // Text such as "=5" gets this far, since the key scan stops at once on the equals sign.
        if (key.empty()) {
            fault = "empty key";
            return false;
        }
        fields.push_back({key, value});
    }
}

// When a key is repeated on a line, the first one counts. The pointer holds only until fields is
// refilled.
const Field* find(const std::vector<Field>& fields, std::string_view key) {
    for (const Field& f : fields)
        if (f.key == key) return &f;
    return nullptr;
}

// Reads an integer field in [lo, hi]; absent fields take def, or fail when required.
bool intField(const std::vector<Field>& fields, std::string_view key, long long lo, long long hi, bool required, long long def,
              long long& out, std::string& fault) {
    // def is not range checked, and out is written only on success.
    const Field* f = find(fields, key);
    if (!f) {
        if (required) {
            fault = "missing " + std::string(key);
            return false;
        }
        out = def;
        return true;
    }
    long long v = 0;
    const char* b = f->value.data();
    const char* e = b + f->value.size();
    // from_chars takes a minus sign but no plus, so a leading plus is stepped over first.
    if (b < e && *b == '+') ++b;
    auto r = std::from_chars(b, e, v);
    // r.ptr short of e means trailing characters, as in 12px or 1.5. An empty value and a number
    // too big for long long are refused here too.
    if (r.ec != std::errc() || r.ptr != e || b == e) {
        fault = std::string(key) + "=\"" + std::string(f->value) + "\" is not a whole number";
        return false;
    }
    if (v < lo || v > hi) {
        fault = std::string(key) + "=" + std::to_string(v) + " out of range " + std::to_string(lo) + ".." + std::to_string(hi);
        return false;
    }
    out = v;
    return true;
}

}  // namespace

bool parseBMFont(const std::string& text, const std::string& fileName, BMFontInfo& out, std::string& error) {
    // Start from nothing, so no records of an earlier font mix with this one.
    out = BMFontInfo{};
    if (text.size() > kMaxFileBytes) {
        error = fileName + ": file too large";
        return false;
    }
    if (text.compare(0, 3, "BMF") == 0) {
        error = fileName + ": binary .fnt files are not supported (use the text format)";
        return false;
    }
    if (text.find('\0') != std::string::npos) {
        error = fileName + ": not a text file";
        return false;
    }
    bool haveCommon = false;
    long long pageCount = -1;
    std::string_view all(text);
    std::string_view tag;
    std::vector<Field> fields;
    int lineNo = 0;
    size_t pos = 0;
    while (pos <= all.size()) {
        size_t nl = all.find('\n', pos);
        std::string_view line = all.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        // After the last line pos goes one past the end, which stops the loop. A text ending in a
        // newline yields one more empty line, which is skipped for its empty tag.
        pos = nl == std::string_view::npos ? all.size() + 1 : nl + 1;
        ++lineNo;
        // With CRLF line ends the CR would otherwise stick to the last value of the line.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string fault;
        auto fail = [&](const std::string& what) {
            error = fileName + ":" + std::to_string(lineNo) + ": " + what;
            return false;
        };
        // This runs before the tag is looked at, so a malformed info or chars line is a fault too,
        // though its values are not used.
        if (!tokenize(line, tag, fields, fault)) return fail(fault);
        if (tag.empty()) continue;
        // Each branch reads only the slots that its own successful intField calls have written.
        long long v[10];
        if (tag == "info" || tag == "chars" || tag == "kernings") {
            continue;  // informative only
        } else if (tag == "common") {
            // The chain stops at the first bad field, so fault describes that one. Only lineHeight
            // is required.
            if (!intField(fields, "lineHeight", 1, 4096, true, 0, v[0], fault) ||
                !intField(fields, "base", 0, 4096, false, 0, v[1], fault) ||
                !intField(fields, "scaleW", 0, 16384, false, 0, v[2], fault) ||
                !intField(fields, "scaleH", 0, 16384, false, 0, v[3], fault) ||
                !intField(fields, "pages", 1, kMaxPages, false, 1, v[4], fault))
                return fail(fault);
            out.lineHeight = static_cast<int>(v[0]);
            out.base = static_cast<int>(v[1]);
            out.scaleW = static_cast<int>(v[2]);
            out.scaleH = static_cast<int>(v[3]);
            pageCount = v[4];
            haveCommon = true;
        } else if (tag == "page") {
            if (!intField(fields, "id", 0, kMaxPages - 1, true, 0, v[0], fault)) return fail(fault);
            const Field* f = find(fields, "file");
            if (!f || f->value.empty()) return fail("page without a file");
            std::string name(f->value);
            if (name[0] == '/' || !FileUtils::isSafeRelativeName(name))
                return fail("page file \"" + name + "\" is not a name inside the content");
            size_t id = static_cast<size_t>(v[0]);
            // Pages may come in any order: page 2 read first makes three entries, with 0 and 1
            // empty until their own records arrive. An empty name marks a hole, which is why an
            // empty file name is refused above.
            if (out.pages.size() <= id) out.pages.resize(id + 1);
            if (!out.pages[id].empty()) return fail("page " + std::to_string(id) + " given twice");
            out.pages[id] = name;
        } else if (tag == "char") {
            if (!intField(fields, "id", 0, 0x10FFFF, true, 0, v[0], fault) ||
                !intField(fields, "x", 0, 16384, true, 0, v[1], fault) ||
                !intField(fields, "y", 0, 16384, true, 0, v[2], fault) ||
                !intField(fields, "width", 0, 4096, true, 0, v[3], fault) ||
                !intField(fields, "height", 0, 4096, true, 0, v[4], fault) ||
                !intField(fields, "xoffset", -4096, 4096, true, 0, v[5], fault) ||
                !intField(fields, "yoffset", -4096, 4096, true, 0, v[6], fault) ||
                !intField(fields, "xadvance", -4096, 4096, true, 0, v[7], fault) ||
                !intField(fields, "page", 0, kMaxPages - 1, false, 0, v[8], fault))
                return fail(fault);
            // A repeated id replaces its earlier entry and takes no room, so it passes even when
            // the table is full.
            if (out.chars.size() >= kMaxChars && !out.chars.count(static_cast<uint32_t>(v[0]))) return fail("too many chars");
            BMFontChar c;
            c.id = static_cast<uint32_t>(v[0]);
            c.x = static_cast<int>(v[1]);
            c.y = static_cast<int>(v[2]);
            c.width = static_cast<int>(v[3]);
            c.height = static_cast<int>(v[4]);
            c.xoffset = static_cast<int>(v[5]);
            c.yoffset = static_cast<int>(v[6]);
            c.xadvance = static_cast<int>(v[7]);
            c.page = static_cast<int>(v[8]);
            c.line = lineNo;
            out.chars[c.id] = c;
        } else if (tag == "kerning") {
            if (!intField(fields, "first", 0, 0x10FFFF, true, 0, v[0], fault) ||
                !intField(fields, "second", 0, 0x10FFFF, true, 0, v[1], fault) ||
                !intField(fields, "amount", -4096, 4096, true, 0, v[2], fault))
                return fail(fault);
            if (out.kernings.size() >= kMaxKernings) return fail("too many kerning pairs");
            // A pair given again takes the later amount.
            out.kernings[BMFontInfo::pairKey(static_cast<uint32_t>(v[0]), static_cast<uint32_t>(v[1]))] = static_cast<int>(v[2]);
        } else {
            return fail("unknown record \"" + std::string(tag.substr(0, 32)) + "\"");
        }
    }
    auto failFile = [&](const std::string& what) {
        error = fileName + ": " + what;
        return false;
    };
    if (!haveCommon) return failFile("no common record (lineHeight)");
    if (out.pages.empty()) return failFile("no page record");
    // Ids start at 0, so the size is the highest id plus one: with pages=2, a record for id 2
    // makes three entries and fails.
    if (static_cast<long long>(out.pages.size()) > pageCount)
        return failFile("page " + std::to_string(out.pages.size() - 1) + " beyond pages=" + std::to_string(pageCount));
    for (size_t i = 0; i < out.pages.size(); ++i)
        if (out.pages[i].empty()) return failFile("page " + std::to_string(i) + " missing");
    if (out.chars.empty()) return failFile("no char records");
    // Checked last because page records may follow the chars that name them. The stored line lets
    // the message point at the char itself.
    for (const auto& [id, c] : out.chars) {
        if (static_cast<size_t>(c.page) >= out.pages.size()) {
            error = fileName + ":" + std::to_string(c.line) + ": char " + std::to_string(id) + " names page " +
                    std::to_string(c.page) + ", which does not exist";
            return false;
        }
    }
    return true;
}

}  // namespace engine
