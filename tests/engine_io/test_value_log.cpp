/*
 * Checks how Value converts, copies, moves and compares, and how log lines reach a sink. The log
 * test swaps the shared sink for one that collects lines, raises and lowers the minimum level
 * around its calls, and puts the earlier sink back. It then repeats a call with an empty sink and
 * captures stderr.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "IoTestSupport.h"
#include "base/Log.h"
#include "base/Value.h"

using namespace engine;

namespace {

// Numbers outside the int range clamp to INT_MAX or INT_MIN, and fractions are cut toward zero, so
// -2.75 gives -2. Text counts by its leading number, so " 7 apples" gives 7; without one it is
// false, except "true". NaN is true, yet 0 as an int.
TEST(Value, LenientConversions) {
    struct Case {
        Value v;
        bool b;
        int i;
        double d;
        const char* s;
    } cases[] = {
        {Value(), false, 0, 0, ""},
        {Value(true), true, 1, 1, "true"},
        {Value(0), false, 0, 0, "0"},
        {Value(int64_t{5000000000}), true, INT_MAX, 5e9, "5000000000"},
        {Value(int64_t{-5000000000}), true, INT_MIN, -5e9, "-5000000000"},
        {Value(2.75), true, 2, 2.75, "2.75"},
        {Value(-2.75), true, -2, -2.75, "-2.75"},
        {Value(0.1), true, 0, 0.1, "0.1"},
        {Value(std::nan("")), true, 0, std::nan(""), "nan"},
        {Value("12"), true, 12, 12, "12"},
        {Value(" 7 apples"), true, 7, 7, " 7 apples"},
        {Value("1.5"), true, 1, 1.5, "1.5"},
        {Value("true"), true, 0, 0, "true"},
        {Value("0"), false, 0, 0, "0"},
        {Value("carrot"), false, 0, 0, "carrot"},
        {Value("99999999999999999999"), true, INT_MAX, 1e20, "99999999999999999999"},
        {Value(ValueVector{Value(1)}), false, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s);
        EXPECT_EQ(c.v.asBool(), c.b);
        EXPECT_EQ(c.v.asInt(), c.i);
        // NaN does not equal itself, so it needs its own check.
        if (std::isnan(c.d)) EXPECT_TRUE(std::isnan(c.v.asDouble()));
        else EXPECT_DOUBLE_EQ(c.v.asDouble(), c.d);
        EXPECT_EQ(c.v.asString(), c.s);
    }
    EXPECT_EQ(Value(1e300).asInt64(), INT64_MAX);
    const char* none = nullptr;
    // A null C string becomes the empty string, not a null Value.
    EXPECT_EQ(Value(none), Value(""));
}

TEST(Value, ContainersCopyDeeplyAndSurviveAssignmentFromTheirOwnParts) {
    Value tree(ValueMap{{"list", Value(ValueVector{Value("a"), Value(ValueMap{{"k", Value(1)}})})}});
    Value copy = tree;
    // The accessors return references into copy, so the push changes it in place; tree must keep
    // its two items.
    copy.asValueMap()["list"].asValueVector().push_back(Value(2));
    EXPECT_EQ(tree.asValueMap().at("list").asValueVector().size(), 2u);
    EXPECT_NE(copy, tree);

    tree = tree.asValueMap().at("list");  // a child replaces its own parent
    ASSERT_EQ(tree.getType(), Value::Type::VECTOR);
    EXPECT_EQ(tree.asValueVector()[0], Value("a"));
    // The source sits inside the vector that this assignment replaces, so it has to be taken out
    // before the old contents are freed.
    tree = std::move(tree.asValueVector()[1]);
    EXPECT_EQ(tree, Value(ValueMap{{"k", Value(1)}}));

    Value moved = std::move(tree);
    EXPECT_TRUE(tree.isNull());  // NOLINT: a moved-from value reads as null
    EXPECT_EQ(valueAt(moved.asValueMap(), "k"), Value(1));
    EXPECT_TRUE(valueAt(moved.asValueMap(), "absent").isNull());

    const Value text("x");
    EXPECT_TRUE(text.asValueMap().empty());  // a wrong type reads as an empty container
    Value v(3);
    // The 3 is dropped: the value turns into an empty list before the push.
    v.asValueVector().push_back(Value(true));  // the non-const access converts
    EXPECT_EQ(v, Value(ValueVector{Value(true)}));
    EXPECT_NE(Value(1), Value(1.0));  // kinds differ
    EXPECT_NE(Value(1), Value(true));
}

TEST(Log, SinkLevelsAndLongLines) {
    std::vector<std::string> seen;
    LogSink old = setLogSink([&](LogLevel level, const std::string& tag, const std::string& text) {
        seen.push_back(std::to_string(static_cast<int>(level)) + " " + tag + " " + text);
    });
    setMinLogLevel(LogLevel::Warning);
    ENGINE_LOGI("Test", "dropped %d", 1);
    ENGINE_LOGW("Test", "kept %d %s", 2, "two");
    ENGINE_LOGE("Test", "%s", std::string(3000, 'x').c_str());
    // A null tag reaches the sink as an empty string, hence the two spaces in "3  no tag".
    logLine(LogLevel::Error, nullptr, "no tag");
    setMinLogLevel(LogLevel::Debug);
    ENGINE_LOGD("Test", "debug %%");
    // The sink refers to the local seen, and a failed ASSERT_EQ returns at once, so the old sink
    // goes back before the checks.
    setLogSink(old);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], "2 Test kept 2 two");
    EXPECT_EQ(seen[1], "3 Test " + std::string(3000, 'x'));
    EXPECT_EQ(seen[2], "3  no tag");
    EXPECT_EQ(seen[3], "0 Test debug %");

    // An empty sink writes to stderr, with the level and the tag.
    LogSink prev = setLogSink({});
    testing::internal::CaptureStderr();
    ENGINE_LOGW("Store", "moved %s aside", "x.db");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[WARN] Store: moved x.db aside\n");
    setLogSink(prev);
}

}  // namespace
