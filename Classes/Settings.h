#pragma once
// Build constants and settings, read once from the settings file (a plist, "settings.plist"
// in the content root unless a host names another). Every value has a default.
#include <string>

struct Settings {
    std::string webServiceBase = "http://127.0.0.1:8080/";
    std::string talkingDataAppId = "0123456789ABCDEF0123456789ABCDEF";
    std::string versionText = "1.28.0";
    std::string analyticsLogPath = "analytics.log";  // relative to the data directory
    std::string onlineAdCpFreq = "3";                // online parameter "ad_cp_freq"
    std::string onlineShowAdRemoveNew = "0";         // online parameter "showAdRemoveNew"
    // The host shows a banner advert in a strip at the bottom of the screen (the phone's host
    // does; the desktop's shows none and sets this false, so the game takes the strip).
    bool hostShowsBanner = true;

    static Settings& get();
    // Reads a settings plist; unknown keys are ignored, bad values keep their default (logged).
    bool loadFromFile(const std::string& path);
};
