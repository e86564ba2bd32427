/*
 * Turns the command line into DesktopOptions and works out defaults for what was left out.
 * parseDesktopOptions walks the arguments once, sends numbers through the small parsers and stops
 * at the first bad argument with a message in error. Options read up to then stay in out, so its
 * content counts only when the result is true. The default functions take paths and environment
 * values as arguments and read no environment themselves.
 */
#include "DesktopOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace {

// Accepts a whole decimal number from -1000000 to 1000000 and leaves out alone on failure. strtol
// stops at the first character it cannot use, so "12a" fails because end points at 'a'. errno is
// cleared first because strtol does not reset it on success.
bool parseInt(const std::string& s, int& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < -1000000 || v > 1000000) return false;
    out = static_cast<int>(v);
    return true;
}

bool parseSeconds(const std::string& s, double& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    // strtod also reads "inf" and "nan", and a NaN would pass both range comparisons, hence the
    // isfinite test.
    const double v = std::strtod(s.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < 0 || v > 3600) return false;
    out = v;
    return true;
}

// "640x960": a window size in pixels, from 1 to 8192 each way.
bool parseSize(const std::string& s, int& w, int& h) {
    const size_t x = s.find('x');
    if (x == std::string::npos) return false;
    // For "640x960" x is 3, giving "640" and "960"; "640x" fails on its empty second part. w and h
    // may already be changed when this returns false.
    return parseInt(s.substr(0, x), w) && parseInt(s.substr(x + 1), h) && w >= 1 && h >= 1 && w <= 8192 && h <= 8192;
}

}  // namespace

const char* desktopUsage() {
    return "usage: sproutle [options]\n"
           "  --content DIR       content folder (default: ../content beside the program's folder)\n"
           "  --data DIR          where the player's store lives (default: $XDG_DATA_HOME/sproutle)\n"
           "  --level N           open level N's play scene directly (1..540)\n"
           "  --lang en|zh        language (default: from the locale)\n"
           "  --offscreen         no window: SDL's offscreen video driver\n"
           "  --screenshot FILE   write a PNG of the frame after --after seconds, then end\n"
           "  --after SECONDS     how long to run before the screenshot (or before ending)\n"
           "  --fps               frame time and draw calls in the window title\n"
           "  --size WxH          the window's size in pixels (default 640x960)\n"
           "  --resize S:WxH      after S seconds the window takes the size W x H\n";
}

bool parseDesktopOptions(int argc, const char* const* argv, DesktopOptions& out, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as the option's value and advances i, so the loop does not read
        // it again as an option.
        auto value = [&](std::string& v) {
            if (i + 1 >= argc) {
                error = a + " needs a value";
                return false;
            }
            v = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            out.help = true;
        } else if (a == "--content") {
            if (!value(out.contentDir)) return false;
        } else if (a == "--data") {
            if (!value(out.dataDir)) return false;
        } else if (a == "--level") {
            if (!value(v)) return false;
            if (!parseInt(v, out.level) || out.level < 1 || out.level > 540) {
                error = "--level takes a level number from 1 to 540, not '" + v + "'";
                return false;
            }
        } else if (a == "--lang") {
            if (!value(out.lang)) return false;
            if (out.lang != "en" && out.lang != "zh") {
                error = "--lang takes en or zh, not '" + out.lang + "'";
                return false;
            }
        } else if (a == "--offscreen") {
            out.offscreen = true;
        } else if (a == "--screenshot") {
            if (!value(out.screenshot)) return false;
        } else if (a == "--after") {
            if (!value(v)) return false;
            if (!parseSeconds(v, out.after)) {
                error = "--after takes seconds from 0 to 3600, not '" + v + "'";
                return false;
            }
        } else if (a == "--fps") {
            out.fps = true;
        } else if (a == "--size") {
            if (!value(v)) return false;
            if (!parseSize(v, out.width, out.height)) {
                error = "--size takes WIDTHxHEIGHT in pixels (1 to 8192), not '" + v + "'";
                return false;
            }
        } else if (a == "--resize") {
            if (!value(v)) return false;
            const size_t colon = v.find(':');
            // "2:800x600" splits at index 1 into 2 seconds and 800 by 600.
            if (colon == std::string::npos || !parseSeconds(v.substr(0, colon), out.resizeAt) ||
                !parseSize(v.substr(colon + 1), out.resizeWidth, out.resizeHeight)) {
                error = "--resize takes SECONDS:WIDTHxHEIGHT, not '" + v + "'";
                // parseSeconds may have stored a time before the size failed, so it goes back to
                // "none".
                out.resizeAt = -1;
                return false;
            }
        } else {
            error = "unknown option '" + a + "'";
            return false;
        }
    }
    // A screenshot without --after gets 0 seconds: a negative value would send main into its
    // open-ended run, where no picture is taken.
    if (out.screenshot.empty() == false && out.after < 0) out.after = 0;
    return true;
}

std::string defaultContentDir(const std::string& programPath) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Links and ".." are resolved before going up two levels, so "/opt/game/bin/sproutle" gives
    // "/opt/game/content". With ec a failure falls back to the path as given instead of throwing.
    fs::path exe = fs::weakly_canonical(fs::path(programPath), ec);
    if (ec || exe.empty()) exe = fs::path(programPath);
    return (exe.parent_path().parent_path() / "content").string();
}

std::string defaultDataDir(const char* xdgDataHome, const char* home) {
    // XDG says a relative value is to be ignored.
    if (xdgDataHome && xdgDataHome[0] == '/') return std::string(xdgDataHome) + "/sproutle";
    if (home && home[0]) return std::string(home) + "/.local/share/sproutle";
    // A relative path, so it is taken from the working directory.
    return "sproutle-data";
}

std::string languageFromLocale(const char* lcAll, const char* lcMessages, const char* lang) {
    for (const char* v : {lcAll, lcMessages, lang}) {
        if (!v || !v[0]) continue;
        const std::string s = v;
        // The first variable that is set and not empty decides alone: LC_ALL "C" gives "en" even
        // when LANG is "zh_CN.UTF-8".
        return s.rfind("zh", 0) == 0 ? "zh" : "en";
    }
    return "en";
}
