#pragma once
// The desktop program's command line.
#include <string>

struct DesktopOptions {
    std::string contentDir;  // "" = <folder of the program>/../content
    std::string dataDir;     // "" = $XDG_DATA_HOME/sproutle or ~/.local/share/sproutle
    int level = 0;           // 0 = start on the title
    std::string lang;        // "" = from the locale
    bool offscreen = false;
    std::string screenshot;  // PNG written after `after` seconds, then the program ends
    double after = -1;       // < 0: not given
    bool fps = false;
    int width = 640, height = 960;          // --size: the window's pixels
    double resizeAt = -1;                   // --resize: seconds into the run (< 0: none) ...
    int resizeWidth = 0, resizeHeight = 0;  // ... and the size the window takes then
    bool help = false;
};

// False with a message on a bad or incomplete command line.
bool parseDesktopOptions(int argc, const char* const* argv, DesktopOptions& out, std::string& error);
const char* desktopUsage();

// The defaults above, from the program's path and the environment.
std::string defaultContentDir(const std::string& programPath);
std::string defaultDataDir(const char* xdgDataHome, const char* home);
// "zh" for a Chinese locale (LC_ALL, LC_MESSAGES, LANG in that order), otherwise "en".
std::string languageFromLocale(const char* lcAll, const char* lcMessages, const char* lang);
