/*
 * Checks how Settings reads its property list: each entry is judged on its own, so a refused value
 * leaves that field at its default while valid neighbours still apply. The tests write small files
 * to /tmp, load them and compare the fields with a freshly built Settings.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "Settings.h"

namespace {

// mkstemp() creates the file and fills in its name; fclose() flushes the text and closes the
// descriptor too. The caller removes the file.
std::string writeTemp(const std::string& body) {
    char name[] = "/tmp/sproutle-settings-XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    std::FILE* f = fdopen(fd, "w");
    std::fputs(body.c_str(), f);
    std::fclose(f);
    return name;
}

std::string plist(const std::string& entries) {
    return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>" + entries + "</dict></plist>";
}

TEST(Settings, ShippedFileKeepsTheDefaults) {
    Settings shipped;
    ASSERT_TRUE(shipped.loadFromFile(std::string(SPROUTLE_SOURCE_DIR) + "/content/settings.plist"));
    Settings defaults;
    EXPECT_EQ(shipped.webServiceBase, defaults.webServiceBase);
    EXPECT_EQ(shipped.talkingDataAppId, defaults.talkingDataAppId);
    EXPECT_EQ(shipped.versionText, "1.28.0");
    EXPECT_EQ(shipped.analyticsLogPath, defaults.analyticsLogPath);
}

TEST(Settings, BadValuesKeepTheirDefaultAndGoodOnesApply) {
    std::string path =
        writeTemp(plist("<key>web_service_base</key><string>ftp://example.org/</string>"
                        "<key>talkingdata_app_id</key><string>not-hex</string>"
                        "<key>version_text</key><string>2.0.0</string>"
                        "<key>showAdRemoveNew</key><string>1</string>"));
    Settings s;
    // Refused values do not make the load fail: it returns true although the address and the id
    // were both turned down.
    EXPECT_TRUE(s.loadFromFile(path));
    EXPECT_EQ(s.webServiceBase, Settings().webServiceBase);
    EXPECT_EQ(s.talkingDataAppId, Settings().talkingDataAppId);
    EXPECT_EQ(s.versionText, "2.0.0");
    EXPECT_EQ(s.onlineShowAdRemoveNew, "1");
    std::remove(path.c_str());
}

TEST(Settings, MissingOrBrokenFilesLeaveEveryDefault) {
    for (const std::string& body : {std::string("garbage"), std::string("<plist><dict><key>x</key>"), plist("")}) {
        std::string path = writeTemp(body);
        Settings s;
        // The result is not compared, since the third body is well formed and merely empty. What
        // matters for all three is that the default stays.
        s.loadFromFile(path);
        EXPECT_EQ(s.webServiceBase, Settings().webServiceBase) << body;
        std::remove(path.c_str());
    }
    Settings s;
    EXPECT_FALSE(s.loadFromFile("/nonexistent/settings.plist"));
}

}  // namespace
