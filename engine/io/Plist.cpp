/*
 * Reads XML property lists into Value trees and writes them back with tinyxml2. Reading parses the
 * XML, checks for a plist root with exactly one child, then lets a Reader descend recursively from
 * that child. The first problem found is stored in the Reader, stops the descent and becomes the
 * result's error, naming the file and, where an element is known, the line. Writing walks the
 * Value recursively through a printer.
 */
#include "io/Plist.h"

#include <tinyxml2.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "io/FileUtils.h"

namespace engine {

namespace {

// Bounds the recursion of Reader::parse. The top-level object is depth 1, so 64 nested levels are
// accepted and an element at depth 65 is an error.
constexpr int kMaxDepth = 64;

// State of one parse: the name used in messages and the first error. The parse methods assign out
// only on success.
struct Reader {
    std::string file;
    std::string error;

    // Keeps the first message and ignores later ones. It returns false so that callers can write
    // "return fail(...)"; a null element just leaves out the line number.
    bool fail(const tinyxml2::XMLElement* at, const std::string& what) {
        if (error.empty()) {
            error = file + ": ";
            if (at) error += "line " + std::to_string(at->GetLineNum()) + ": ";
            error += what;
        }
        return false;
    }

    static std::string textOf(const tinyxml2::XMLElement* e) {
        // GetText gives null for an empty element, so <string/> and <key/> read as "".
        const char* t = e->GetText();
        return t ? t : "";
    }

    static std::string trimmed(const std::string& s) {
        // For " 42\n" b is 1 and e is 2, giving substr(1, 2), "42". Text of nothing but whitespace
        // has no first character and returns early.
        size_t b = s.find_first_not_of(" \t\r\n");
        if (b == std::string::npos) return "";
        size_t e = s.find_last_not_of(" \t\r\n");
        return s.substr(b, e - b + 1);
    }

    bool parseInteger(const tinyxml2::XMLElement* e, Value& out) {
        std::string t = trimmed(textOf(e));
        const char* b = t.c_str();
        const char* end = b + t.size();
        // from_chars takes a leading minus but not a plus, so the plus is stepped over by hand.
        if (*b == '+') ++b;
        int64_t v = 0;
        auto r = std::from_chars(b, end, v);
        // Tested first so that a well-formed but too large number, such as 9223372036854775808,
        // gets its own message. The next test requires the whole text to be used: "12x" stops at
        // the x and is refused.
        if (r.ec == std::errc::result_out_of_range) return fail(e, "integer '" + t + "' out of range");
        if (t.empty() || r.ec != std::errc() || r.ptr != end) return fail(e, "bad integer '" + t + "'");
        out = Value(v);
        return true;
    }

    bool parseReal(const tinyxml2::XMLElement* e, Value& out) {
        std::string t = trimmed(textOf(e));
        char* end = nullptr;
        errno = 0;
        double v = std::strtod(t.c_str(), &end);
        if (t.empty() || end != t.c_str() + t.size()) return fail(e, "bad real '" + t + "'");
        // Catches overflow such as 1e999, which strtod turns into infinity, and also the words
        // "inf" and "nan", which it accepts as numbers.
        if (!std::isfinite(v)) return fail(e, "real '" + t + "' out of range");
        out = Value(v);
        return true;
    }

    bool parse(const tinyxml2::XMLElement* e, int depth, Value& out) {
        if (depth > kMaxDepth) return fail(e, "nested deeper than " + std::to_string(kMaxDepth) + " levels");
        const char* name = e->Name();
        if (std::strcmp(name, "dict") == 0) {
            ValueMap map;
            // Children are taken in pairs: k is the key and v the element after it. Setting k to v
            // at the end makes the loop's own step land on the next key. Two keys in a row fail
            // because the second is parsed as a value and <key> is no value type.
            for (const auto* k = e->FirstChildElement(); k; k = k->NextSiblingElement()) {
                if (std::strcmp(k->Name(), "key") != 0)
                    return fail(k, std::string("expected <key> in dict, found <") + k->Name() + ">");
                const auto* v = k->NextSiblingElement();
                // Key text is not trimmed, so " a" and "a" are different keys.
                std::string key = textOf(k);
                if (!v) return fail(k, "key '" + key + "' has no value");
                // Needed because emplace would silently keep the first value and drop the second.
                if (map.count(key)) return fail(k, "key '" + key + "' repeated");
                Value item;
                if (!parse(v, depth + 1, item)) return false;
                map.emplace(std::move(key), std::move(item));
                k = v;
            }
            out = Value(std::move(map));
            return true;
        }
        if (std::strcmp(name, "array") == 0) {
            ValueVector vec;
            for (const auto* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
                Value item;
                if (!parse(c, depth + 1, item)) return false;
                vec.push_back(std::move(item));
            }
            out = Value(std::move(vec));
            return true;
        }
        // Only dict and array, handled above, may have child elements. Without this test
        // <string>a<b/>c</string> would quietly read as "a", since GetText sees only the leading
        // text.
        if (e->FirstChildElement()) return fail(e, std::string("<") + name + "> may not hold elements");
        if (std::strcmp(name, "string") == 0) {
            // Spaces at the ends belong to the string, so it is not trimmed, unlike the other text
            // values.
            out = Value(textOf(e));
            return true;
        }
        if (std::strcmp(name, "date") == 0 || std::strcmp(name, "data") == 0) {
            // The text is passed on undecoded; only whitespace at its ends is removed.
            out = Value(trimmed(textOf(e)));
            return true;
        }
        if (std::strcmp(name, "integer") == 0) return parseInteger(e, out);
        if (std::strcmp(name, "real") == 0) return parseReal(e, out);
        if (std::strcmp(name, "true") == 0) {
            out = Value(true);
            return true;
        }
        if (std::strcmp(name, "false") == 0) {
            out = Value(false);
            return true;
        }
        return fail(e, std::string("unknown element <") + name + ">");
    }
};

// Writes one value as one element, so a dict alternates key and value elements just as
// Reader::parse expects. Each OpenElement needs its CloseElement, or what follows would be nested
// inside it.
void writeValue(tinyxml2::XMLPrinter& p, const Value& v) {
    switch (v.getType()) {
    case Value::Type::MAP:
        p.OpenElement("dict");
        for (const auto& [k, item] : v.asValueMap()) {
            p.OpenElement("key");
            p.PushText(k.c_str());
            p.CloseElement();
            writeValue(p, item);
        }
        p.CloseElement();
        break;
    case Value::Type::VECTOR:
        p.OpenElement("array");
        for (const auto& item : v.asValueVector()) writeValue(p, item);
        p.CloseElement();
        break;
    case Value::Type::BOOLEAN:
        p.OpenElement(v.asBool() ? "true" : "false");
        p.CloseElement();
        break;
    case Value::Type::INTEGER:
        p.OpenElement("integer");
        p.PushText(v.asString().c_str());
        p.CloseElement();
        break;
    case Value::Type::REAL:
        p.OpenElement("real");
        // Infinity and NaN become 0 because parseReal refuses them and the written file could not
        // be read back. The temporary string lives until the PushText call ends, so its pointer
        // stays valid.
        p.PushText(std::isfinite(v.asDouble()) ? v.asString().c_str() : "0");
        p.CloseElement();
        break;
    case Value::Type::STRING:
    // The format has no null element, so an empty Value is written as a string and reads back as
    // one.
    case Value::Type::NONE:
        p.OpenElement("string");
        p.PushText(v.asString().c_str());
        p.CloseElement();
        break;
    }
}

}  // namespace

PlistResult parsePlist(const std::string& text, const std::string& fileNameForErrors) {
    PlistResult result;
    // The first argument turns on entity decoding; preserving whitespace keeps the spaces that
    // string values and keys rely on.
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
        result.error =
            fileNameForErrors + ": line " + std::to_string(doc.ErrorLineNum()) + ": malformed XML (" + doc.ErrorName() + ")";
        return result;
    }
    Reader reader{fileNameForErrors, {}};
    const tinyxml2::XMLElement* root = doc.RootElement();
    if (!root || std::strcmp(root->Name(), "plist") != 0) {
        // The root may be null here, for instance when the text holds only a comment; fail then
        // omits the line.
        reader.fail(root, "not a property list (no <plist> root)");
        result.error = reader.error;
        return result;
    }
    const tinyxml2::XMLElement* top = root->FirstChildElement();
    if (!top) {
        reader.fail(root, "empty property list");
    } else if (top->NextSiblingElement()) {
        reader.fail(top->NextSiblingElement(), "more than one top-level object");
    } else {
        // The returned bool can be ignored: a failure has already set reader.error, which is
        // copied below.
        reader.parse(top, 1, result.value);
    }
    result.error = reader.error;
    // A failed result carries an empty value, never a partly read one.
    if (!result.ok()) result.value = Value();
    return result;
}

PlistResult readPlistFile(const std::string& contentName) {
    auto text = FileUtils::getInstance().getStringFromFile(contentName);
    if (!text) {
        PlistResult r;
        r.error = contentName + ": file not found";
        return r;
    }
    return parsePlist(*text, contentName);
}

std::string writePlist(const Value& value) {
    tinyxml2::XMLPrinter p;
    // No byte order mark, but an XML declaration. It has to come before the first element, and the
    // version attribute right after plist is opened, while its start tag can still take one.
    p.PushHeader(false, true);
    p.OpenElement("plist");
    p.PushAttribute("version", "1.0");
    writeValue(p, value);
    p.CloseElement();
    // CStr points into the printer's buffer; the returned string copies it before the printer is
    // destroyed.
    return p.CStr();
}

}  // namespace engine
