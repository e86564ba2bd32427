// Line breaking: Latin at spaces, CJK between characters, punctuation kept off the wrong end of
// a line in both languages. Every character is 10 points wide.
#include <gtest/gtest.h>

#include <string>

#include "scene/LineBreak.h"

using namespace engine;

namespace {
std::u32string broken(const std::u32string& text, float width) {
    std::vector<uint32_t> cps(text.begin(), text.end());
    auto lines = breakLines(cps, width, [](uint32_t, uint32_t) { return 10.f; });
    std::u32string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += U'|';
        out.append(lines[i].begin(), lines[i].end());
    }
    return out;
}

std::string utf8(const std::u32string& s) {
    std::string out;
    for (char32_t c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}
}  // namespace

TEST(LineBreak, KeepsPunctuationOnTheRightSideOfABreak) {
    struct Case {
        std::u32string text;
        float width;
        std::u32string lines;
    } cases[] = {
        {U"你好。世界", 20, U"你|好。|世界"},  // "。" takes the character before it along
        {U"一二三。", 30, U"一二|三。"},       // never a line holding only "。"
        {U"我们，你们", 20, U"我|们，|你们"},
        {U"一（二）三", 30, U"一|（二）|三"},         // "（" does not end a line, "）" does not start one
        {U"消除15个", 30, U"消除|15个"},              // digits inside Chinese stay together
        {U"每关第一次免费", 60, U"每关第一次|免费"},  // no last line of one character
        {U"一二三四。", 30, U"一二|三四。"},          // nor of one character and its full stop
        {U"一二三", 20, U"一二|三"},                  // unless the line before would keep one
        {U"一二三\n四", 30, U"一二三|四"},            // a hard line of one character stays
        {U"Level 540 Complete!", 100, U"Level 540 |Complete!"},
        {U"ab cd !", 60, U"ab |cd !"},     // "!" does not start a line after a space either
        {U"abcdefgh", 30, U"abc|def|gh"},  // a word wider than the width is cut
        {U"abc.", 30, U"ab|c."},           // and a cut keeps the full stop with its letter
        {U"a b\n c", 0, U"a b| c"},        // hard breaks only; a hard line keeps its space
        {U"one two", 40, U"one |two"},     // the wrapped line drops the space it broke at
        {U"", 50, U""},
    };
    for (const Case& c : cases) EXPECT_EQ(broken(c.text, c.width), c.lines) << utf8(c.text) << " at " << c.width;
}
