/*
 * A tagged value holding nothing, a boolean, an integer, a double, a string, a vector or a map,
 * with lenient conversion between them. The tag decides which storage is valid: scalars sit in
 * num_, text in str_, and containers on the heap, owned by the value, so copies are deep. Const
 * readers fall back to zero, false, empty text or an empty container when the type does not fit,
 * while the mutable container accessors change the value's type and discard what it held.
 */
#include "base/Value.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace engine {

const Value Value::Null;

namespace {

// The const accessors return references to these on a type mismatch, so they must outlive the call
// and cannot be temporaries.
const ValueVector kEmptyVector;
const ValueMap kEmptyMap;

// Lenient text-to-number: leading blanks allowed, trailing junk ignored, "" or junk gives 0.
bool parseInt64(const std::string& s, int64_t& out) {
    const char* p = s.c_str();
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(p, &end, 10);
    if (end == p) return false;
    // "12abc" is accepted as 12, but "12.5" and "1e3" stop at a real-number mark and are left to
    // strtod, which reads 12.5 and 1000.
    if (*end == '.' || *end == 'e' || *end == 'E') return false;  // a real: let the caller use strtod
    out = v;  // strtoll saturates on overflow, which is what a lenient reader wants
    return true;
}

double parseDouble(const std::string& s) {
    const char* p = s.c_str();
    char* end = nullptr;
    double v = std::strtod(p, &end);
    // Text such as "nan" reads as 0. Infinity passes through and is clamped only when converted to
    // an integer.
    if (end == p || std::isnan(v)) return 0;
    return v;
}

int64_t doubleToInt64(double d) {
    if (std::isnan(d)) return 0;
    // The literal rounds to 2^63, one past the largest int64_t, hence >= here. Casting an
    // out-of-range double is undefined, so both limits are handled before the cast, which
    // truncates: -2.7 gives -2.
    if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
}

}  // namespace

Value::Value(bool v) : type_(Type::BOOLEAN) { num_.b = v; }
Value::Value(int v) : type_(Type::INTEGER) { num_.i = v; }
Value::Value(int64_t v) : type_(Type::INTEGER) { num_.i = v; }
Value::Value(double v) : type_(Type::REAL) { num_.d = v; }
// A null pointer becomes an empty string and the type is still STRING, not NONE.
Value::Value(const char* v) : type_(Type::STRING), str_(v ? v : "") {}
Value::Value(std::string v) : type_(Type::STRING), str_(std::move(v)) {}
Value::Value(ValueVector v) : type_(Type::VECTOR), vec_(new ValueVector(std::move(v))) {}
Value::Value(ValueMap v) : type_(Type::MAP), map_(new ValueMap(std::move(v))) {}

Value::Value(const Value& o) : type_(o.type_), num_(o.num_), str_(o.str_) {
    if (o.vec_) vec_ = new ValueVector(*o.vec_);
    if (o.map_) map_ = new ValueMap(*o.map_);
}

// The source must give up its pointers, or both destructors would delete the same container. It
// ends up as an empty NONE value.
Value::Value(Value&& o) noexcept : type_(o.type_), num_(o.num_), str_(std::move(o.str_)), vec_(o.vec_), map_(o.map_) {
    o.vec_ = nullptr;
    o.map_ = nullptr;
    o.type_ = Type::NONE;
    o.num_ = {};
}

Value& Value::operator=(const Value& o) {
    if (this != &o) {
        Value copy(o);  // o may live inside this value's own container
        *this = std::move(copy);
    }
    return *this;
}

Value& Value::operator=(Value&& o) noexcept {
    if (this != &o) {
        // Take o's parts before freeing ours: o may be an element of our own vector or map.
        ValueVector* vec = o.vec_;
        ValueMap* map = o.map_;
        Type type = o.type_;
        auto num = o.num_;
        std::string str = std::move(o.str_);
        o.vec_ = nullptr;
        o.map_ = nullptr;
        o.type_ = Type::NONE;
        o.num_ = {};
        // This may destroy o itself when o lives inside our container, so from here on only the
        // locals are used.
        clear();
        type_ = type;
        num_ = num;
        str_ = std::move(str);
        vec_ = vec;
        map_ = map;
    }
    return *this;
}

Value::~Value() { clear(); }

// Leaves a valid NONE value rather than dangling pointers, because assignment and the mutable
// accessors go on using the object afterwards.
void Value::clear() {
    delete vec_;
    delete map_;
    vec_ = nullptr;
    map_ = nullptr;
    str_.clear();
    num_ = {};
    type_ = Type::NONE;
}

bool Value::asBool() const {
    switch (type_) {
    case Type::BOOLEAN: return num_.b;
    case Type::INTEGER: return num_.i != 0;
    case Type::REAL: return num_.d != 0;
    case Type::STRING: {
        // Only these spellings count as words; other text is true when it parses to a non-zero
        // number. "2" and "0.5" are true, "on" and "tRUE" are false.
        if (str_ == "true" || str_ == "TRUE" || str_ == "True" || str_ == "yes" || str_ == "YES") return true;
        return parseDouble(str_) != 0;
    }
    default: return false;
    }
}

int64_t Value::asInt64() const {
    switch (type_) {
    case Type::BOOLEAN: return num_.b ? 1 : 0;
    case Type::INTEGER: return num_.i;
    case Type::REAL: return doubleToInt64(num_.d);
    case Type::STRING: {
        int64_t v = 0;
        // Integer parsing comes first because a double cannot hold every integer above 2^53:
        // "9007199254740993" would lose its last digit through strtod.
        if (parseInt64(str_, v)) return v;
        return doubleToInt64(parseDouble(str_));
    }
    default: return 0;
    }
}

int Value::asInt() const {
    int64_t v = asInt64();
    // Clamps instead of wrapping: with a 32-bit int, 3000000000 gives 2147483647.
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

double Value::asDouble() const {
    switch (type_) {
    case Type::BOOLEAN: return num_.b ? 1 : 0;
    case Type::INTEGER: return static_cast<double>(num_.i);
    case Type::REAL: return num_.d;
    case Type::STRING: return parseDouble(str_);
    default: return 0;
    }
}

std::string Value::asString() const {
    switch (type_) {
    case Type::STRING: return str_;
    case Type::BOOLEAN: return num_.b ? "true" : "false";
    case Type::INTEGER: return std::to_string(num_.i);
    case Type::REAL: {
        // Shortest text that reads back as the same double.
        char buf[64];
#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 15000
        // Older libc++ (emscripten's) has no floating-point to_chars: the fewest digits that read back.
        for (int digits = 1; digits <= 17; ++digits) {
            // 0.1 reads back with one digit, whereas the sum 0.1 + 0.2 needs all 17. NaN never
            // equals itself, so it runs through every pass and keeps the last text.
            std::snprintf(buf, sizeof buf, "%.*g", digits, num_.d);
            if (std::strtod(buf, nullptr) == num_.d) break;
        }
        return buf;
#else
        auto r = std::to_chars(buf, buf + sizeof buf, num_.d);
        // to_chars writes no terminator, so the end pointer sets the length.
        return std::string(buf, r.ptr);
#endif
    }
    default: return "";
    }
}

const ValueVector& Value::asValueVector() const { return type_ == Type::VECTOR ? *vec_ : kEmptyVector; }
const ValueMap& Value::asValueMap() const { return type_ == Type::MAP ? *map_ : kEmptyMap; }

// Any other type is cleared and replaced by an empty vector. A non-const Value picks this overload
// even for reading, so go through a const reference when the contents must survive.
ValueVector& Value::asValueVector() {
    if (type_ != Type::VECTOR) {
        clear();
        type_ = Type::VECTOR;
        vec_ = new ValueVector();
    }
    return *vec_;
}

ValueMap& Value::asValueMap() {
    if (type_ != Type::MAP) {
        clear();
        type_ = Type::MAP;
        map_ = new ValueMap();
    }
    return *map_;
}

bool Value::operator==(const Value& o) const {
    // No conversion between types: integer 1 and real 1.0 are unequal. Containers compare element
    // by element, which brings nested values back here.
    if (type_ != o.type_) return false;
    switch (type_) {
    case Type::NONE: return true;
    case Type::BOOLEAN: return num_.b == o.num_.b;
    case Type::INTEGER: return num_.i == o.num_.i;
    case Type::REAL: return num_.d == o.num_.d;
    case Type::STRING: return str_ == o.str_;
    case Type::VECTOR: return *vec_ == *o.vec_;
    case Type::MAP: return *map_ == *o.map_;
    }
    return false;
}

// Looks up without inserting, unlike operator[], and returns the shared Null for a missing key.
// The reference to a found value lasts only as long as its element in the map.
const Value& valueAt(const ValueMap& map, const std::string& key) {
    auto it = map.find(key);
    return it == map.end() ? Value::Null : it->second;
}

}  // namespace engine
