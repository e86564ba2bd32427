#pragma once
// A small variant for plist data, tile properties, host-message parameters and store dumps.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace engine {

class Value;
using ValueVector = std::vector<Value>;
using ValueMap = std::map<std::string, Value>;

class Value {
public:
    enum class Type { NONE, BOOLEAN, INTEGER, REAL, STRING, VECTOR, MAP };

    Value() = default;
    explicit Value(bool v);
    explicit Value(int v);
    explicit Value(int64_t v);
    explicit Value(double v);
    explicit Value(const char* v);
    explicit Value(std::string v);
    explicit Value(ValueVector v);
    explicit Value(ValueMap v);
    Value(const Value&);
    Value(Value&&) noexcept;
    Value& operator=(const Value&);
    Value& operator=(Value&&) noexcept;
    ~Value();

    Type getType() const { return type_; }
    bool isNull() const { return type_ == Type::NONE; }

    // Conversions are lenient, as content files need: "12" as int is 12, 1 as bool is true,
    // a missing or unconvertible value gives 0 / false / "".
    bool asBool() const;
    int asInt() const;
    int64_t asInt64() const;
    double asDouble() const;
    float asFloat() const { return static_cast<float>(asDouble()); }
    std::string asString() const;

    // Null-safe access: a wrong type yields an empty container.
    const ValueVector& asValueVector() const;
    const ValueMap& asValueMap() const;
    ValueVector& asValueVector();  // converts this value to an empty vector when it is not one
    ValueMap& asValueMap();        // likewise for a map

    bool operator==(const Value& o) const;
    bool operator!=(const Value& o) const { return !(*this == o); }

    static const Value Null;

private:
    void clear();
    Type type_ = Type::NONE;
    union {
        bool b;
        int64_t i;
        double d;
    } num_{};
    std::string str_;
    ValueVector* vec_ = nullptr;
    ValueMap* map_ = nullptr;
};

// Lookup helpers for content readers.
const Value& valueAt(const ValueMap& map, const std::string& key);  // Value::Null when absent

}  // namespace engine
