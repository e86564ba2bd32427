#include "scene/LineBreak.h"

#include <algorithm>

namespace engine {

bool isLineSpace(uint32_t cp) { return cp == ' ' || cp == '\t' || cp == 0x3000; }

bool isCJKChar(uint32_t cp) {
    return (cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7AF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
           (cp >= 0xFF00 && cp <= 0xFFEF) || (cp >= 0x20000 && cp <= 0x2FFFF);
}

bool isClosingPunct(uint32_t cp) {
    static const uint32_t kClosing[] = {
        ')',    ']',    '}',    ',',    '.',    '!',    '?',    ':', ';', '%', 0x2019, 0x201D, 0x2026,  // ’ ” …
        0x3001, 0x3002, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011,  // 、 。 〉 》 」 』 】
        0x3015, 0x3017, 0x3019, 0x301B,                          // 〕 〗 〙 〛
        0xFF01, 0xFF05, 0xFF09, 0xFF0C, 0xFF0E, 0xFF1A, 0xFF1B,  // ！ ％ ） ， ． ： ；
        0xFF1F, 0xFF3D, 0xFF5D, 0xFF64,                          // ？ ］ ｝ ､
    };
    return std::find(std::begin(kClosing), std::end(kClosing), cp) != std::end(kClosing);
}

bool isOpeningPunct(uint32_t cp) {
    static const uint32_t kOpening[] = {
        '(',    '[',    '{',    0x2018, 0x201C,                  // ‘ “
        0x3008, 0x300A, 0x300C, 0x300E, 0x3010, 0x3014, 0x3016,  // 〈 《 「 『 【 〔 〖
        0x3018, 0x301A, 0xFF08, 0xFF3B, 0xFF5B,                  // 〘 〚 （ ［ ｛
    };
    return std::find(std::begin(kOpening), std::end(kOpening), cp) != std::end(kOpening);
}

namespace {
// May a line end between prev and cp? Spaces stay on the line they follow.
bool canBreakBefore(uint32_t prev, uint32_t cp) {
    if (isLineSpace(cp) || isClosingPunct(cp)) return false;
    if (isLineSpace(prev)) return true;
    if (isOpeningPunct(prev)) return false;
    return isCJKChar(prev) || isCJKChar(cp);
}

// A wrapped CJK paragraph should not end on a line of one character ("费", "费。"): the line
// before gives its last character to it when it keeps two or more.
void avoidWidow(std::vector<std::vector<uint32_t>>& lines, size_t first, float width,
                const std::function<float(const std::vector<uint32_t>&)>& measure) {
    if (width <= 0 || lines.size() < first + 2) return;
    std::vector<uint32_t>& last = lines.back();
    std::vector<uint32_t>& before = lines[lines.size() - 2];
    size_t letters = 0;
    for (uint32_t cp : last)
        if (!isLineSpace(cp) && !isClosingPunct(cp)) ++letters;
    if (letters != 1 || last.empty() || !isCJKChar(last.front()) || isClosingPunct(last.front())) return;
    if (before.size() < 3) return;
    const uint32_t moved = before.back();
    if (!isCJKChar(moved) || isClosingPunct(moved) || isOpeningPunct(moved) || isLineSpace(moved)) return;
    if (!canBreakBefore(before[before.size() - 2], moved)) return;
    std::vector<uint32_t> longer;
    longer.reserve(last.size() + 1);
    longer.push_back(moved);
    longer.insert(longer.end(), last.begin(), last.end());
    if (measure(longer) > width + 0.001f) return;
    before.pop_back();
    last = std::move(longer);
}
}  // namespace

std::vector<std::vector<uint32_t>> breakLines(const std::vector<uint32_t>& text, float width,
                                              const std::function<float(uint32_t, uint32_t)>& advance) {
    std::vector<std::vector<uint32_t>> lines;
    if (text.empty()) return lines;
    auto widthOf = [&](const std::vector<uint32_t>& line) {
        size_t end = line.size();
        while (end > 0 && isLineSpace(line[end - 1])) --end;
        float pen = 0;
        for (size_t i = 0; i < end; ++i) pen += advance(i ? line[i - 1] : 0, line[i]);
        return pen;
    };
    std::vector<uint32_t> cur;
    float pen = 0;
    size_t breakAt = 0;    // cur may be cut before this index (0: nowhere yet)
    size_t paragraph = 0;  // the first line of the paragraph being broken
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n') {
            lines.push_back(std::move(cur));
            avoidWidow(lines, paragraph, width, widthOf);
            paragraph = lines.size();
            cur.clear();
            pen = 0;
            breakAt = 0;
            continue;
        }
        const uint32_t cp = text[i];
        if (width > 0 && cur.empty() && !lines.empty() && isLineSpace(cp) && i > 0 && text[i - 1] != '\n')
            continue;  // a wrapped line does not start with the space it broke at
        if (!cur.empty() && canBreakBefore(cur.back(), cp)) breakAt = cur.size();
        float adv = advance(cur.empty() ? 0 : cur.back(), cp);
        if (width > 0 && !cur.empty() && !isLineSpace(cp) && pen + adv > width + 0.001f) {
            size_t cut = breakAt;
            if (cut == 0) {
                // No place to break: cut the word here, taking the last character along when a
                // closing mark would otherwise start the next line.
                cut = cur.size();
                if (isClosingPunct(cp)) {
                    cut = cur.size() - 1;
                    while (cut > 0 && isOpeningPunct(cur[cut - 1])) --cut;
                    if (cut == 0) cut = cur.size();  // too narrow for the rules: keep to the width
                }
            }
            {
                std::vector<uint32_t> rest(cur.begin() + static_cast<long>(cut), cur.end());
                cur.resize(cut);
                lines.push_back(std::move(cur));
                cur.clear();
                size_t lead = 0;
                while (lead < rest.size() && isLineSpace(rest[lead])) ++lead;
                cur.assign(rest.begin() + static_cast<long>(lead), rest.end());
                breakAt = 0;
                pen = widthOf(cur);
                adv = advance(cur.empty() ? 0 : cur.back(), cp);
            }
        }
        cur.push_back(cp);
        pen += adv;
    }
    return lines;
}

}  // namespace engine
