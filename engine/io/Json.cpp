/*
 * Converts Value trees to JSON text and back, with a jansson tree as the middle step. Encoding
 * builds that tree recursively, repairing strings on the way, then dumps it; decoding parses the
 * text and copies the tree into Values. Containers take over their children's references, so one
 * json_decref on the root releases the whole tree.
 */
#include "io/Json.h"

#include <jansson.h>

#include <cmath>
#include <cstdlib>

namespace engine {

namespace {

// jansson refuses text that is not UTF-8; a stray byte becomes U+FFFD instead of losing the value.
std::string validUtf8(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    while (i < s.size()) {
        unsigned char c = p[i];
        // The lead byte gives the sequence length; 0 marks a byte that cannot start one. The
        // bounds test below must come before the loop, which reads up to p[i + len - 1].
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool ok = len > 0 && i + len <= s.size();
        uint32_t cp = 0;
        if (ok) {
            cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
            for (size_t k = 1; k < len && ok; ++k) {
                if ((p[i + k] & 0xC0) != 0x80) ok = false;
                cp = (cp << 6) | (p[i + k] & 0x3F);
            }
        }
        if (ok) {
            // Smallest code point allowed for each length, indexed by len. Overlong forms fail
            // here: C0 80 decodes to 0, below 0x80, so each of its two bytes ends up as its own
            // U+FFFD.
            static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
            ok = cp >= kMin[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (ok) {
            out.append(s, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Skips one byte, not len, so a valid character right after a broken lead byte is
            // kept.
            ++i;
        }
    }
    return out;
}

json_t* toJson(const Value& v) {
    switch (v.getType()) {
    case Value::Type::NONE: return json_null();
    case Value::Type::BOOLEAN: return json_boolean(v.asBool());
    case Value::Type::INTEGER: return json_integer(static_cast<json_int_t>(v.asInt64()));
    // JSON has no infinity or NaN. json_real would return a null pointer for them and the append
    // would drop the element, shifting later array items; null holds the place.
    case Value::Type::REAL: return std::isfinite(v.asDouble()) ? json_real(v.asDouble()) : json_null();
    case Value::Type::STRING: {
        std::string s = validUtf8(v.asString());
        return json_stringn(s.data(), s.size());
    }
    case Value::Type::VECTOR: {
        json_t* a = json_array();
        for (const auto& item : v.asValueVector()) json_array_append_new(a, toJson(item));
        return a;
    }
    case Value::Type::MAP: {
        json_t* o = json_object();
        for (const auto& [k, item] : v.asValueMap()) {
            std::string key = validUtf8(k);
            json_object_setn_new(o, key.data(), key.size(), toJson(item));
        }
        return o;
    }
    }
    return json_null();
}

Value fromJson(const json_t* j) {
    switch (json_typeof(j)) {
    case JSON_OBJECT: {
        ValueMap m;
        const char* key;
        size_t keyLen;
        json_t* item;
        void* tmp;
        json_object_keylen_foreach_safe(const_cast<json_t*>(j), tmp, key, keyLen, item) {
            m.emplace(std::string(key, keyLen), fromJson(item));
        }
        return Value(std::move(m));
    }
    case JSON_ARRAY: {
        ValueVector a;
        a.reserve(json_array_size(j));
        for (size_t i = 0; i < json_array_size(j); ++i) a.push_back(fromJson(json_array_get(j, i)));
        return Value(std::move(a));
    }
    case JSON_STRING: return Value(std::string(json_string_value(j), json_string_length(j)));
    case JSON_INTEGER: return Value(static_cast<int64_t>(json_integer_value(j)));
    case JSON_REAL: return Value(json_real_value(j));
    case JSON_TRUE: return Value(true);
    case JSON_FALSE: return Value(false);
    case JSON_NULL: return Value();
    }
    return Value();
}

}  // namespace

std::string jsonEncode(const Value& v) {
    json_t* j = toJson(v);
    // JSON_ENCODE_ANY lets a bare number or string be the whole document; without it only arrays
    // and objects can be dumped.
    char* text = json_dumps(j, JSON_COMPACT | JSON_SORT_KEYS | JSON_ENCODE_ANY);
    json_decref(j);
    std::string out = text ? text : "null";
    std::free(text);
    return out;
}

bool jsonDecode(const std::string& text, Value& out, std::string& error) {
    json_error_t err;
    // Allowing NUL means strings may contain zero bytes, which is why fromJson passes explicit
    // lengths. A repeated key fails the decode, so emplace there never meets a duplicate.
    json_t* j = json_loadb(text.data(), text.size(), JSON_DECODE_ANY | JSON_ALLOW_NUL | JSON_REJECT_DUPLICATES, &err);
    if (!j) {
        error = "line " + std::to_string(err.line) + " column " + std::to_string(err.column) + ": " + err.text;
        out = Value();
        return false;
    }
    out = fromJson(j);
    json_decref(j);
    error.clear();
    return true;
}

}  // namespace engine
