// The two text files: same keys, every key the game asks for, matching format arguments.
#include <gtest/gtest.h>

#include <set>

#include "plist_util.h"

namespace {

// The Texts constructor reads this, but runs only when a test first calls texts(), by which time
// this string has been built.
const std::string kLocal = std::string(SPROUTLE_SOURCE_CONTENT) + "/share/local/";

// Keys the code passes to localizedText, with the printf arguments it gives them.
struct KeyUse {
    const char* key;
    // Compared whole and in order with what printfConversions returns, so "%02d" in a text does
    // not match "%d" here.
    std::vector<std::string> args;
};
const std::vector<KeyUse> kFormatKeys = {
    {"level_number", {"%d"}},    {"app_version", {"%s"}},         {"game_win_level", {"%d"}},
    {"game_fail_level", {"%d"}}, {"game_continue_coins", {"%d"}}, {"code_success", {"%d"}},
};

// Keys whose texts are shown without arguments. The list serves two tests: each key must exist,
// and its text must hold no conversion. A key that takes arguments belongs in kFormatKeys instead,
// or the second test fails.
std::vector<std::string> plainKeysTheGameUses() {
    std::vector<std::string> keys = {
        "START",
        "label_step",
        "level_not_open",
        "game_get_coins",
        "game_unfinish",
        "game_sure_quit",
        "game_continue",
        "game_notify_on",
        "game_notify_off",
        "game_target_title",
        "get_heart",
        "heart_info",
        "add_heart_one",
        "add_heart_full",
        "add_heart_max_3",
        "add_heart_unlimited_1_day",
        "add_heart_unlimited_3_day",
        "add_heart_max_buyed",
        "add_heart_unlimited_buyed",
        "shop_title",
        "shop_btn_buyed",
        "buy_success",
        "task_everyday",
        "task_free_coins_checkin_info",
        "task_info_normal",
        "checkin_had",
        "checkin_success",
        "checkin_network_fail",
        "share_content",
        "code_input_hint",
        "invite_info",
        "invite_award_info",
        "invite_my_code",
        "code_get_loading",
        "code_get_fail",
        "code_invalid",
        "code_network_err",
        "code_not_use_self",
        "code_length_invalid",
        "invite_max",
        "guide_continue",
        "progress_not_saved",
        "progress_not_saving",
        "progress_not_saving_mark",
        "progress_set_aside",
    };
    // Gives eight keys: shop_boost_1 to shop_boost_4, each also with "_coins".
    for (int n = 1; n <= 4; n++) {
        keys.push_back("shop_boost_" + std::to_string(n));
        keys.push_back("shop_boost_" + std::to_string(n) + "_coins");
    }
    // Every textId of the tutorial's step table.
    for (int n = 1; n <= 33; n++) keys.push_back("guide_" + std::to_string(n));
    for (int n = 1001; n <= 1003; n++) keys.push_back("guide_" + std::to_string(n));
    return keys;
}

// Loads both languages once for the tests in this file. The && stops at the first failure, so when
// English does not load, Chinese is not tried and the error still describes the English file.
struct Texts {
    PNode en, zh;
    std::string error;
    bool ok = false;
    Texts() { ok = loadPlist(kLocal + "Localized_en", en, error) && loadPlist(kLocal + "Localized_zh", zh, error); }
};

const Texts& texts() {
    static Texts t;
    return t;
}

}  // namespace

TEST(Texts, BothLanguagesParseAndHoldTheSameKeys) {
    const Texts& t = texts();
    ASSERT_TRUE(t.ok) << t.error;
    ASSERT_EQ(t.en.kind, PNode::Dict);
    ASSERT_EQ(t.zh.kind, PNode::Dict);
    // Two passes are needed, because each one finds only the keys that the other language lacks.
    for (const auto& [k, v] : t.en.dict) EXPECT_TRUE(t.zh.dict.count(k)) << k << " is missing in Chinese";
    for (const auto& [k, v] : t.zh.dict) EXPECT_TRUE(t.en.dict.count(k)) << k << " is missing in English";
    for (const PNode* lang : {&t.en, &t.zh})
        for (const auto& [k, v] : lang->dict) {
            EXPECT_EQ(v.kind, PNode::String) << k;
            EXPECT_FALSE(v.text.empty()) << k << " is empty";
        }
}

// Looks only in the English dictionary; the Chinese one is covered by the test that requires equal
// key sets.
TEST(Texts, EveryKeyTheGameUsesIsThere) {
    const Texts& t = texts();
    ASSERT_TRUE(t.ok) << t.error;
    std::vector<std::string> keys = plainKeysTheGameUses();
    for (const KeyUse& f : kFormatKeys) keys.push_back(f.key);
    for (const std::string& k : keys) EXPECT_TRUE(t.en.dict.count(k)) << k;
}

TEST(Texts, FormatsTakeTheArgumentsTheCodeGivesAndPlainTextsTakeNone) {
    const Texts& t = texts();
    ASSERT_TRUE(t.ok) << t.error;
    // Both languages read the same argument list.
    for (const auto& [k, v] : t.en.dict) {
        // Missing keys are skipped here and in the loops below, since at() would throw on them and
        // the tests above already report them.
        if (t.zh.dict.count(k)) {
            EXPECT_EQ(printfConversions(v.text), printfConversions(t.zh.dict.at(k).text)) << k;
        }
    }
    for (const PNode* lang : {&t.en, &t.zh}) {
        for (const KeyUse& f : kFormatKeys) {
            if (lang->dict.count(f.key)) {
                // The pair check above would pass if both languages were wrong in the same way, so
                // each is also held against the arguments the code gives.
                EXPECT_EQ(printfConversions(lang->dict.at(f.key).text), f.args) << f.key;
            }
        }
        // A stray conversion in a text the code shows as it is would read garbage.
        for (const std::string& k : plainKeysTheGameUses()) {
            if (lang->dict.count(k)) {
                EXPECT_TRUE(printfConversions(lang->dict.at(k).text).empty()) << k << ": " << lang->dict.at(k).text;
            }
        }
    }
}

TEST(Texts, ChineseIsTranslatedNotCopied) {
    const Texts& t = texts();
    ASSERT_TRUE(t.ok) << t.error;
    for (const auto& [k, v] : t.zh.dict) {
        // A key without an English text has nothing to be compared with and is reported by the key
        // test.
        if (!t.en.dict.count(k)) continue;
        EXPECT_NE(v.text, t.en.dict.at(k).text) << k;
        // Simplified Chinese lies in the CJK block: UTF-8 lead bytes 0xE4..0xE9.
        bool cjk = false;
        // The byte must be unsigned, as a signed char would never reach 0xE4. Continuation bytes
        // run from 0x80 to 0xBF and cannot match, so one hit means one real lead byte; "开" starts
        // with 0xE5.
        for (unsigned char c : v.text) cjk |= c >= 0xE4 && c <= 0xE9;
        EXPECT_TRUE(cjk) << k << ": \"" << v.text << "\"";
    }
}

TEST(Texts, ConversionScanner) {
    struct Case {
        const char* text;
        std::vector<std::string> want;
    };
    // The last row matters to the plain-text check: a percent sign at the very end counts as a
    // conversion, so such a text is caught there.
    const Case cases[] = {
        {"Level %d", {"%d"}}, {"%s: %d", {"%s", "%d"}}, {"100%% done", {}}, {"%02d:%02d", {"%02d", "%02d"}},
        {"plain", {}},        {"ends with %", {"%"}},
    };
    for (const Case& c : cases) EXPECT_EQ(printfConversions(c.text), c.want) << c.text;
}
