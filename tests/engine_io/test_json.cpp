/*
 * Holds the JSON encoder and decoder to each other and to fixed text. Good values are encoded,
 * compared with the exact string and decoded back, so a change in number form, key order or
 * escaping shows up as a mismatch. Rejected input must name its place in the text, leave a null
 * value behind and, even for very deep nesting, return normally.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "io/Json.h"

using namespace engine;

namespace {

TEST(Json, RoundTripsKeepKindsAndSortKeys) {
    struct Case {
        Value value;
        const char* json;
    } cases[] = {
        {Value(ValueMap{{"calling_method_name", Value("share")},
                        {"calling_method_params", Value(ValueMap{{"b", Value("2")}, {"a", Value("1")}})}}),
         R"({"calling_method_name":"share","calling_method_params":{"a":"1","b":"2"}})"},
        {Value(ValueVector{Value(true), Value(false), Value(), Value(1.5), Value(-7)}), "[true,false,null,1.5,-7]"},
        {Value(int64_t{9007199254740993}), "9007199254740993"},  // not representable as a double
        {Value(INT64_MIN), "-9223372036854775808"},
        {Value(0.25), "0.25"},
        {Value("中文 \"quoted\" \\ /\n"), R"("中文 \"quoted\" \\ /\n")"},
        {Value(std::string("nul\0inside", 10)), R"("nul\u0000inside")"},
        {Value(ValueMap{}), "{}"},
        {Value(ValueVector{}), "[]"},
        {Value(ValueMap{{"z", Value(ValueVector{Value(ValueMap{{"y", Value(ValueVector{})}})})}}), R"({"z":[{"y":[]}]})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jsonEncode(c.value), c.json);
        Value back;
        std::string error;
        ASSERT_TRUE(jsonDecode(c.json, back, error)) << c.json << ": " << error;
        EXPECT_EQ(back, c.value) << c.json;
        EXPECT_EQ(error, "");
    }
}

TEST(Json, TextThatIsNotUtf8IsRepairedNotDropped) {
    // The byte ff can start no UTF-8 sequence, and c3 needs a continuation byte, which '(' is not.
    // Each bad byte becomes one U+FFFD (EF BF BD), while the '(' after it is kept.
    std::string json = jsonEncode(Value(ValueMap{{"k\xff", Value("a\xc3(b")}}));
    EXPECT_EQ(json, "{\"k\xEF\xBF\xBD\":\"a\xEF\xBF\xBD(b\"}");
    Value back;
    std::string error;
    EXPECT_TRUE(jsonDecode(json, back, error)) << error;
    EXPECT_EQ(jsonEncode(Value(std::nan(""))), "null");
}

TEST(Json, BadInputNamesLineAndColumn) {
    struct Case {
        std::string text;
        const char* where;
    } cases[] = {
        {R"({"calling_method_name":)", "line 1 column 23"},
        {"\x01\x02\xff", "line 1 column"},
        {"", "line 1 column 0"},
        {"{\n  \"a\": 1,\n  \"b\": ]\n}", "line 3 column"},
        {R"({"a":1,"a":2})", "line 1 column"},
        {"[1] trailing", "line 1 column"},
        {"123456789012345678901234567890", "line 1 column"},
        {"\"\xff\"", "line 1 column"},
    };
    for (const auto& c : cases) {
        // Starts non-null, so the isNull check below proves that a failed decode clears the
        // output.
        Value out(1);
        std::string error;
        EXPECT_FALSE(jsonDecode(c.text, out, error)) << c.text;
        // Searching backwards from position 0 makes this a prefix test. The first row is 23
        // characters long and stops where a value should begin, hence column 23.
        EXPECT_EQ(error.rfind(c.where, 0), 0u) << c.text << " -> " << error;
        EXPECT_TRUE(out.isNull());
    }
}

TEST(Json, DeepNestingIsRefusedNotACrash) {
    std::string deep(100000, '[');
    Value out;
    std::string error;
    EXPECT_FALSE(jsonDecode(deep, out, error));
    EXPECT_NE(error.find("line 1"), std::string::npos);
}

}  // namespace
