#include <gtest/gtest.h>

#include <fstream>

#include "settings.h"
#include "test_support.h"

namespace sproutle::server {
namespace {

TEST(Settings, DefaultsListenOnLoopbackPort8080) {
    Settings s;
    EXPECT_EQ(s.listen, "127.0.0.1");
    EXPECT_EQ(s.port, 8080);
    EXPECT_EQ(s.apps, std::vector<std::string>{"org.quillon.sproutle"});
}

TEST(Settings, CommandLineOverridesTheFileWhereverConfigAppears) {
    test::TempDir dir;
    std::string path = dir.file("server.conf");
    std::ofstream(path) << "# comment\n\nport = 9000\n  db = /var/lib/sproutle.db  \n"
                           "invite-uses=3\nredeem-per-minute = 0.5\napps = a.b,c.d\n";
    Settings s;
    std::vector<std::string> positional;
    auto err = parseArguments({"--port=9100", "--config", path, "--threads", "2", "extra"}, s, positional);
    ASSERT_FALSE(err) << *err;
    EXPECT_EQ(s.port, 9100);
    EXPECT_EQ(s.db, "/var/lib/sproutle.db");
    EXPECT_EQ(s.inviteUses, 3);
    EXPECT_EQ(s.threads, 2);
    EXPECT_DOUBLE_EQ(s.redeemPerMinute, 0.5);
    EXPECT_EQ(s.apps, (std::vector<std::string>{"a.b", "c.d"}));
    EXPECT_EQ(positional, std::vector<std::string>{"extra"});
}

TEST(Settings, FaultsNameTheSettingAndForFilesTheLine) {
    test::TempDir dir;
    std::string path = dir.file("bad.conf");
    std::ofstream(path) << "port = 8080\nport = 70000\n";
    Settings s;
    auto err = loadSettingsFile(path, s);
    ASSERT_TRUE(err);
    EXPECT_NE(err->find(path + ":2:"), std::string::npos) << *err;
    EXPECT_NE(err->find("port"), std::string::npos) << *err;

    std::ofstream(path) << "just words\n";
    err = loadSettingsFile(path, s);
    ASSERT_TRUE(err);
    EXPECT_NE(err->find(":1:"), std::string::npos) << *err;

    EXPECT_TRUE(loadSettingsFile(dir.file("missing.conf"), s));

    struct Case {
        std::vector<std::string> args;
        const char* mentions;
    };
    const Case cases[] = {
        {{"--prot=1"}, "prot"},
        {{"--port"}, "needs a value"},
        {{"--port=-1"}, "port"},
        {{"--threads=0"}, "threads"},
        {{"--invite-coins-max=1380"}, "invite-coins-max"},  // would remove ads in the game
        {{"--redeem-per-minute=0"}, "redeem-per-minute"},
        {{"--redeem-per-minute=1e3"}, "redeem-per-minute"},
        {{"--apps=good.id,bad id"}, "bad id"},
        {{"--access-log=maybe"}, "access-log"},
        {{"--trusted-proxies=10.0.0.1,proxy.example"}, "proxy.example"},  // names are not addresses
        // would be a SQLite file named after it, password and all
        {{"--db=host=db.internal password=hunter2"}, "postgresql://"},
        {{"--db= dbname = sproutle"}, "postgresql://"},
    };
    for (const auto& c : cases) {
        Settings t;
        std::vector<std::string> positional;
        auto e = parseArguments(c.args, t, positional);
        ASSERT_TRUE(e) << c.args[0];
        EXPECT_NE(e->find(c.mentions), std::string::npos) << *e;
        EXPECT_EQ(e->find("hunter2"), std::string::npos) << *e;
    }
    Settings file;
    std::vector<std::string> positional;
    EXPECT_FALSE(parseArguments({"--db=/var/lib/sproutle/a=b.db"}, file, positional));
}

TEST(Settings, HelpListsEverySettingWithItsDefault) {
    std::string help = settingsHelp();
    for (const char* name :
         {"--listen=", "--port=", "--db=", "--port-file=", "--redeem-burst=", "--max-request-bytes=", "--invite-uses="})
        EXPECT_NE(help.find(name), std::string::npos) << name;
    EXPECT_NE(help.find("(default: 127.0.0.1)"), std::string::npos);
}

}  // namespace
}  // namespace sproutle::server
