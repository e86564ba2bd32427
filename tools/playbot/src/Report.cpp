/*
 * Turns per-level play statistics into a chart, curve.png, and an HTML page that shows it above
 * its tables. The statistics are first grouped by skill and by level as pointers into the caller's
 * vector, which therefore has to stay unchanged until the report is done. The groups drive both
 * the chart, drawn on an in-memory raster, and the table columns, whose order follows the sorted
 * skill keys. The picture is written first and the page last, from a string built in memory, so a
 * failed picture leaves index.html untouched.
 */
#include "Report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <stb_easy_font.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace playbot {

namespace {

struct Rgb {
    unsigned char r, g, b;
};

// A small raster for the curve picture.
class Canvas {
public:
    Canvas(int w, int h) : w_(w), h_(h), px_(static_cast<size_t>(w) * h * 3, 255) {}
    // Drops points outside the canvas, so rect, line and text may run past an edge without writing
    // outside px_.
    void dot(int x, int y, Rgb c) {
        if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
        unsigned char* p = &px_[(static_cast<size_t>(y) * w_ + x) * 3];
        p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
    void rect(int x0, int y0, int x1, int y1, Rgb c) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) dot(x, y, c);
    }
    // Stamps a square at evenly spaced points. One step more than the longer axis distance leaves
    // no gaps between stamps and keeps steps above zero when both ends coincide. An even width
    // leans left and up: 2 covers x - 1 to x, while 3 covers x - 1 to x + 1.
    void line(double x0, double y0, double x1, double y1, Rgb c, int width = 1) {
        int steps = static_cast<int>(std::max(std::abs(x1 - x0), std::abs(y1 - y0))) + 1;
        for (int i = 0; i <= steps; ++i) {
            double t = static_cast<double>(i) / steps;
            int x = static_cast<int>(std::lround(x0 + (x1 - x0) * t)), y = static_cast<int>(std::lround(y0 + (y1 - y0) * t));
            rect(x - width / 2, y - width / 2, x + (width - 1) / 2, y + (width - 1) / 2, c);
        }
    }
    // The font library emits quads of four 16-byte vertices, x and y first, hence 64 bytes a quad.
    // Floats 0 and 1 are one corner, floats 8 and 9 the opposite one. The far edge loses a pixel
    // because rect includes both ends: a quad from 0 to 3 at scale 2 fills pixels 0 to 5. Text too
    // long for the buffer is cut off.
    void text(const std::string& s, int x, int y, Rgb c, int scale = 2) {
        static char buffer[32 * 1024];
        int quads = stb_easy_font_print(0, 0, const_cast<char*>(s.c_str()), nullptr, buffer, sizeof buffer);
        for (int q = 0; q < quads; ++q) {
            const float* v = reinterpret_cast<const float*>(buffer + q * 64);
            rect(x + static_cast<int>(v[0]) * scale, y + static_cast<int>(v[1]) * scale, x + static_cast<int>(v[8]) * scale - 1,
                 y + static_cast<int>(v[9]) * scale - 1, c);
        }
    }
    bool write(const std::string& path) const { return stbi_write_png(path.c_str(), w_, h_, 3, px_.data(), w_ * 3) != 0; }

private:
    int w_, h_;
    std::vector<unsigned char> px_;
};

constexpr Rgb kTarget{120, 120, 120}, kCasual{33, 102, 172}, kStrong{27, 140, 70}, kGrid{225, 225, 225}, kInk{40, 40, 40};

std::string pct(double v) {
    char b[16];
    std::snprintf(b, sizeof b, "%.0f%%", v * 100);
    return b;
}

// Mean win rate of each band of `width` levels.
std::map<int, double> bands(const std::vector<const LevelStats*>& rows, int width) {
    // Levels count from 1, so with a width of 20, levels 1 to 20 fall in band 0 and 21 to 40 in
    // band 1. Each row weighs the same whatever its number of plays. A band without rows gets no
    // entry, so the division below cannot meet a zero count.
    std::map<int, std::pair<double, int>> sum;
    for (auto* s : rows) {
        auto& e = sum[(s->level - 1) / width];
        e.first += s->winRate;
        ++e.second;
    }
    std::map<int, double> out;
    for (auto& [b, e] : sum) out[b] = e.first / e.second;
    return out;
}

bool drawCurve(const std::string& path, const std::map<Skill, std::vector<const LevelStats*>>& bySkill, const Curve& curve,
               int maxLevel) {
    const int W = 1200, H = 480, L = 70, R = 20, T = 40, B = 50;
    Canvas c(W, H);
    // Level 1 lands on x = 70 and maxLevel on x = 1180; the inner max avoids dividing by zero when
    // maxLevel is 1.
    auto px = [&](double level) { return L + (level - 1) / std::max(1, maxLevel - 1) * (W - L - R); };
    // The y axis points down, so a rate of 1 is at y = 40, 0.5 at 235 and 0 at 430.
    auto py = [&](double rate) { return T + (1 - rate) * (H - T - B); };
    for (int k = 0; k <= 10; ++k) {
        c.line(L, py(k / 10.0), W - R, py(k / 10.0), kGrid);
        c.text(std::to_string(k * 10) + "%", 10, static_cast<int>(py(k / 10.0)) - 6, kInk);
    }
    // The step is a tenth of maxLevel rounded down to a multiple of 20: 500 gives 50, then 40, so
    // lines stand at 1, 41, 81. Below 200 that is 0, and without the max the loop would not
    // advance.
    for (int lv = 1; lv <= maxLevel; lv += std::max(1, maxLevel / 10 / 20 * 20)) {
        c.line(px(lv), T, px(lv), H - B, kGrid);
        c.text(std::to_string(lv), static_cast<int>(px(lv)) - 8, H - B + 10, kInk);
    }
    double prevX = -1, prevY = -1;
    for (int lv = 1; lv <= maxLevel; ++lv) {
        double t = curve.at(lv);
        // A negative target means there is none for this level. The previous point is kept, so the
        // line runs straight across the gap.
        if (t < 0) continue;
        if (prevX >= 0) c.line(prevX, prevY, px(lv), py(t), kTarget, 2);
        prevX = px(lv), prevY = py(t);
    }
    for (const auto& [skill, rows] : bySkill) {
        Rgb colour = skill == Skill::Casual ? kCasual : kStrong;
        for (auto* s : rows)
            c.rect(static_cast<int>(px(s->level)) - 1, static_cast<int>(py(s->winRate)) - 1, static_cast<int>(px(s->level)) + 1,
                   static_cast<int>(py(s->winRate)) + 1, colour);
        // The band means of 20 levels, as a thick line.
        auto means = bands(rows, 20);
        double bx = -1, by = -1;
        for (auto [b, m] : means) {
            // Band 0 is drawn at level 10.5, the middle of 1 to 20, and band 1 at 30.5. The first
            // band just sets the start point, so a single band draws no line.
            double x = px(b * 20 + 10.5);
            if (bx >= 0) c.line(bx, by, x, py(m), colour, 3);
            bx = x, by = py(m);
        }
    }
    c.text("win rate per level: target (grey), casual (blue), strong (green); thick: mean of 20 levels", L, 10, kInk);
    return c.write(path);
}

std::string esc(const std::string& s) {
    std::string o;
    for (char ch : s) o += ch == '<' ? "&lt;" : ch == '&' ? "&amp;" : std::string(1, ch);
    return o;
}

}  // namespace

bool writeReport(const std::string& dir, const std::vector<LevelStats>& stats, const Curve& curve, std::string& error) {
    std::error_code ec;
    // This overload reports through ec instead of throwing. The return value would not do as a
    // test, since it is false for a directory that already exists.
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        error = dir + ": " + ec.message();
        return false;
    }
    std::map<Skill, std::vector<const LevelStats*>> bySkill;
    std::map<int, std::map<Skill, const LevelStats*>> byLevel;
    int maxLevel = 1;
    for (const auto& s : stats) {
        bySkill[s.skill].push_back(&s);
        // A second entry for the same level and skill replaces the first here, while bySkill keeps
        // both.
        byLevel[s.level][s.skill] = &s;
        maxLevel = std::max(maxLevel, s.level);
    }
    for (auto& [k, rows] : bySkill) std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->level < b->level; });
    if (!drawCurve(dir + "/curve.png", bySkill, curve, maxLevel)) {
        error = dir + "/curve.png: cannot be written";
        return false;
    }

    std::ostringstream h;
    h << "<!doctype html><meta charset=utf-8><title>Sproutle levels: play-test report</title>\n"
         "<style>body{font:14px sans-serif;margin:2em}table{border-collapse:collapse}td,th{padding:2px 8px;"
         "border-bottom:1px solid #ddd;text-align:right}.off{background:#fde2e2}.dead{color:#b00}</style>\n"
         "<h1>Sproutle levels: play-test report</h1>\n<p><img src=curve.png alt='win rate per level' width=1200></p>\n";

    // Bands of 20 levels against the curve.
    h << "<h2>Win rate per band of 20 levels</h2><table><tr><th>levels</th><th>target</th>";
    for (auto& [k, rows] : bySkill) h << "<th>" << skillName(k) << "</th>";
    h << "</tr>\n";
    std::map<int, double> targetBand;
    {
        // Averages the target over the levels in stats that have one, so a run of levels 1 to 5 is
        // compared with the mean target of those levels and not of the whole band.
        std::map<int, std::pair<double, int>> sum;
        for (auto& [lv, m] : byLevel)
            if (curve.at(lv) >= 0) sum[(lv - 1) / 20].first += curve.at(lv), ++sum[(lv - 1) / 20].second;
        for (auto& [b, e] : sum) targetBand[b] = e.first / e.second;
    }
    std::map<Skill, std::map<int, double>> bandMeans;
    for (auto& [k, rows] : bySkill) bandMeans[k] = bands(rows, 20);
    std::map<int, bool> seen;
    for (auto& [lv, m] : byLevel) seen[(lv - 1) / 20] = true;
    for (auto& [b, on] : seen) {
        h << "<tr><td>" << b * 20 + 1 << "–" << b * 20 + 20 << "</td><td>" << (targetBand.count(b) ? pct(targetBand[b]) : "")
          << "</td>";
        for (auto& [k, means] : bandMeans) h << "<td>" << (means.count(b) ? pct(means[b]) : "") << "</td>";
        h << "</tr>\n";
    }
    h << "</table>\n";

    // Moves left at a win, over every level.
    h << "<h2>Moves left when the level was won</h2><table><tr><th>moves left</th>";
    for (auto& [k, rows] : bySkill) h << "<th>" << skillName(k) << " wins</th>";
    h << "</tr>\n";
    // Index i holds the wins with i moves left, summed over levels. hist[k] makes an entry even
    // for a skill without wins, which keeps the columns in line with the headings.
    std::map<Skill, std::vector<int>> hist;
    size_t longest = 0;
    for (auto& [k, rows] : bySkill) {
        auto& v = hist[k];
        for (auto* s : rows)
            for (size_t i = 0; i < s->movesLeftHistogram.size(); ++i) {
                if (v.size() <= i) v.resize(i + 1, 0);
                v[i] += s->movesLeftHistogram[i];
            }
        longest = std::max(longest, v.size());
    }
    for (size_t i = 0; i < longest; ++i) {
        h << "<tr><td>" << i << "</td>";
        for (auto& [k, v] : hist) h << "<td>" << (i < v.size() ? v[i] : 0) << "</td>";
        h << "</tr>\n";
    }
    h << "</table>\n";

    // Dead boards.
    h << "<h2>Levels lost on a dead board (no move, no shuffle, moves left)</h2><p>";
    bool anyDead = false;
    for (const auto& s : stats)
        if (s.deadBoards) {
            char b[96];
            std::snprintf(b, sizeof b, "%d (%s, %d of %d plays) ", s.level, skillName(s.skill), s.deadBoards, s.plays);
            h << "<span class=dead>" << b << "</span>";
            anyDead = true;
        }
    if (!anyDead) h << "none";
    h << "</p>\n";

    // Plays that failed count as plays not won: a rate beside them means nothing.
    bool anyFailed = false;
    for (const auto& s : stats)
        if (s.errors || s.stuck) {
            if (!anyFailed) h << "<h2>Levels that could not be played to an end (their rates count these plays as lost)</h2><p>";
            char b[128];
            std::snprintf(b, sizeof b, "%d (%s, %d failed, %d did not end, of %d plays) ", s.level, skillName(s.skill), s.errors,
                          s.stuck, s.plays);
            h << "<span class=dead>" << b << "</span>";
            anyFailed = true;
        }
    if (anyFailed) h << "</p>\n";

    // One row a level.
    h << "<h2>Every level</h2><table><tr><th>level</th><th>moves</th><th>target</th>";
    for (auto& [k, rows] : bySkill)
        h << "<th>" << skillName(k) << " win rate</th><th>90% interval</th><th>moves left (won)</th><th>goals reached</th>"
          << "<th>dead boards</th><th>plays</th>";
    h << "</tr>\n";
    for (auto& [lv, m] : byLevel) {
        double t = curve.at(lv);
        const LevelStats* casual = m.count(Skill::Casual) ? m.at(Skill::Casual) : nullptr;
        // The casual player alone is held against the target. With a tolerance of 0.1 and a target
        // of 0.6, a rate of 0.45 marks the row and 0.55 does not.
        bool off = t >= 0 && casual && std::abs(casual->winRate - t) > curve.tolerance;
        h << "<tr" << (off ? " class=off" : "") << "><td>" << lv << "</td><td>" << m.begin()->second->moveBudget << "</td><td>"
          << (t >= 0 ? pct(t) : "") << "</td>";
        for (auto& [k, rows] : bySkill) {
            auto it = m.find(k);
            if (it == m.end()) {
                // Six cells, one for each heading a skill adds above; change both together or
                // later columns shift.
                h << "<td></td><td></td><td></td><td></td><td></td><td></td>";
                continue;
            }
            const LevelStats& s = *it->second;
            char b[256];
            std::snprintf(b, sizeof b, "<td>%s</td><td>%s–%s</td><td>%.1f</td><td>%.0f%%</td><td>%d</td><td>%d</td>",
                          pct(s.winRate).c_str(), pct(s.low).c_str(), pct(s.high).c_str(), s.movesLeftWon, s.goalsReached * 100,
                          s.deadBoards, s.plays);
            h << b;
        }
        h << "</tr>\n";
    }
    h << "</table>\n<p>" << esc("Made by sproutle-playbot --report.") << "</p>\n";
    std::ofstream out(dir + "/index.html");
    out << h.str();
    // A failed open sets the stream's fail state and the write keeps it, so this test catches that
    // case too.
    if (!out.good()) {
        error = dir + "/index.html: cannot be written";
        return false;
    }
    return true;
}

}  // namespace playbot
