/*
 * Checks how FileUtils turns a relative name into a file, and the free helpers for paths and whole
 * files. The fixture builds two content roots on disk, and each test sets search paths and reads
 * small texts whose content tells which copy was chosen. A name passes through the lookup
 * dictionary, then through each search path, and within each path through the roots in order.
 * FileUtils is one shared object, so the fixture resets it after each test.
 */
#include <gtest/gtest.h>

#include "IoTestSupport.h"
#include "io/FileUtils.h"

using namespace engine;

namespace {

// Order decides: the Chinese list tries its own folder first and falls back to English for files
// that have no translation.
const std::vector<std::string> kChinese{"./", "share/Localized_zh", "share/Localized_en"};
const std::vector<std::string> kEnglish{"./", "share/Localized_en"};

// Two roots: "over" lays a few files over "base" (the shipped content).
class FileUtilsTest : public ::testing::Test {
protected:
    // The text in each file names its origin. Only base has a Chinese greeting, only base has the
    // logo, and both roots have the English files.
    void SetUp() override {
        base.write("share/Localized_zh/greeting.txt", "zh");
        base.write("share/Localized_en/greeting.txt", "en");
        base.write("share/Localized_en/title.txt", "base title");
        base.write("logo.png", "base logo");
        over.write("share/Localized_en/title.txt", "over title");
        over.write("share/Localized_en/greeting.txt", "over en");
        fu().setContentRoots({over.path(), base.path()});
    }
    // Runs before the two folders are deleted, so the shared FileUtils doesn't keep roots that no
    // longer exist.
    void TearDown() override {
        fu().setContentRoots({});
        fu().setSearchPaths({""});
        fu().setFilenameLookupDictionary({});
    }
    static FileUtils& fu() { return FileUtils::getInstance(); }
    // The marker stands for a file that wasn't found, so missing names fit in the same tables as
    // found ones.
    std::string text(const std::string& name) { return fu().getStringFromFile(name).value_or("<missing>"); }

    iotest::TempDir base, over;
};

TEST_F(FileUtilsTest, SearchPathsAreTheOuterLoopAndRootsOverrideFileByFile) {
    struct Case {
        const std::vector<std::string>* paths;
        const char* name;
        const char* expected;
    } cases[] = {
        // The Chinese folder wins over an English file even when a nearer root has one.
        {&kChinese, "greeting.txt", "zh"},       {&kEnglish, "greeting.txt", "over en"}, {&kChinese, "title.txt", "over title"},
        {&kEnglish, "title.txt", "over title"},  {&kEnglish, "logo.png", "base logo"},  // only in the base root
        {&kEnglish, "nothing.txt", "<missing>"},
    };
    for (const auto& c : cases) {
        // For title.txt in Chinese, neither "./" nor the zh folder has it in either root. The en
        // folder is next, and there the over root is asked before base, giving "over title".
        fu().setSearchPaths(*c.paths);
        EXPECT_EQ(text(c.name), c.expected) << c.name << " with " << c.paths->size() << " search paths";
    }
    fu().setSearchPaths(kEnglish);
    EXPECT_EQ(fu().fullPathForFilename("logo.png"), base.file("logo.png"));
    EXPECT_TRUE(fu().isFileExist("title.txt"));
    EXPECT_FALSE(fu().isFileExist("nothing.txt"));
}

TEST_F(FileUtilsTest, ResolvedPathsAreForgottenWhenRootsOrPathsChange) {
    fu().setSearchPaths(kEnglish);
    EXPECT_EQ(text("greeting.txt"), "over en");
    // The name was just resolved to the English file. A remembered path would give "over en"
    // again.
    fu().setSearchPaths(kChinese);
    EXPECT_EQ(text("greeting.txt"), "zh");
    fu().setSearchPaths(kEnglish);
    // With the over root gone the same name must now lead to the copy in base.
    fu().setContentRoots({base.path()});
    EXPECT_EQ(text("greeting.txt"), "en");
    fu().addSearchPath("extra");
    base.write("extra/late.txt", "late");
    EXPECT_EQ(text("late.txt"), "late");
}

TEST_F(FileUtilsTest, LookupDictionaryMapsNamesBeforeTheSearch) {
    base.write("sounds/bg1.wav", "wave");
    // Three entries: a usable one, one that climbs out of the roots, and one whose value is not a
    // string. The last two must be skipped without failing the load.
    base.write("fileLookup.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>filenames</key><dict>
    <key>sounds/bg1.mp3</key><string>sounds/bg1.wav</string>
    <key>escape.mp3</key><string>../../etc/passwd</string>
    <key>number.mp3</key><integer>3</integer>
  </dict>
</dict></plist>)");
    // Made before the load, since it records only what is logged while it exists.
    iotest::LogRecorder log;
    ASSERT_TRUE(fu().loadFilenameLookupDictionaryFromFile("fileLookup.plist"));
    EXPECT_EQ(fu().lookupName("sounds/bg1.mp3"), "sounds/bg1.wav");
    EXPECT_EQ(fu().lookupName("other.mp3"), "other.mp3");
    EXPECT_EQ(fu().lookupName("escape.mp3"), "escape.mp3");  // unsafe entries are skipped, and said so
    EXPECT_EQ(log.count("escape.mp3"), 1u);
    EXPECT_EQ(log.count("number.mp3"), 1u);
    EXPECT_EQ(text("sounds/bg1.mp3"), "wave");
    EXPECT_EQ(fu().fullPathForFilename("sounds/bg1.mp3"), base.file("sounds/bg1.wav"));

    // The text breaks off in the middle, so parsing fails, while absent.plist below fails at
    // reading.
    base.write("broken.plist", "<plist><dict><key>filenames</key>");
    EXPECT_FALSE(fu().loadFilenameLookupDictionaryFromFile("broken.plist"));
    EXPECT_FALSE(fu().loadFilenameLookupDictionaryFromFile("absent.plist"));
    EXPECT_GE(log.count("broken.plist"), 1u);
    EXPECT_EQ(fu().lookupName("sounds/bg1.mp3"), "sounds/bg1.wav");  // a failed load keeps the old one
}

TEST_F(FileUtilsTest, NamesThatClimbOutOfTheRootsAreRefused) {
    struct Case {
        std::string name;
        bool safe;
    } cases[] = {
        {"a/b.png", true},      {"..hidden/x", true}, {"x..y", true},      {"./a.png", true},
        {"../secret", false},   {"a/../../b", false}, {"a/..", false},     {"..", false},
        {"/etc/passwd", false}, {"", false},          {"a\\..\\b", false}, {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) EXPECT_EQ(FileUtils::isSafeRelativeName(c.name), c.safe) << c.name;

    iotest::TempDir outer;
    // This file really exists just outside the root, so an empty result below means the name was
    // refused and not merely missing.
    outer.write("escaped.txt", "outside");
    outer.write("root/inside.txt", "inside");
    fu().setContentRoots({outer.file("root")});
    fu().setSearchPaths(kEnglish);
    iotest::LogRecorder log;
    EXPECT_EQ(text("inside.txt"), "inside");
    EXPECT_EQ(fu().fullPathForFilename("../escaped.txt"), "");
    EXPECT_EQ(fu().fullPathForFilename("share/../../escaped.txt"), "");
    // The explicit length of 15 keeps the zero byte and the ".txt" after it. Cut at the zero byte
    // the name would be inside.txt, which exists.
    EXPECT_EQ(fu().fullPathForFilename(std::string("inside.txt\0.txt", 15)), "");
    EXPECT_EQ(log.count("'../escaped.txt'"), 1u);
    // Absolute names are taken as they are.
    EXPECT_EQ(fu().fullPathForFilename(outer.file("escaped.txt")), outer.file("escaped.txt"));
}

TEST(FileHelpers, PathsAndWholeFiles) {
    struct PathCase {
        const char* in;
        const char* dir;
        const char* normal;
    } cases[] = {
        {"a/b/c.png", "a/b", "a/b/c.png"},
        {"c.png", "", "c.png"},
        {"/c.png", "/", "/c.png"},
        {"a/./b/../c", "a/./b/..", "a/c"},
        {"../x/y", "../x", "../x/y"},
        {"a/../../y", "a/../..", "../y"},
        {"/../a", "/..", "/a"},
        {"./", ".", "."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dirName(c.in), c.dir) << c.in;
        EXPECT_EQ(normalizePath(c.in), c.normal) << c.in;
    }
    EXPECT_EQ(joinPath("a", "b"), "a/b");
    EXPECT_EQ(joinPath("a/", "b"), "a/b");
    EXPECT_EQ(joinPath("", "b"), "b");
    EXPECT_EQ(joinPath("a", ""), "a");
    // An absolute second part replaces the first.
    EXPECT_EQ(joinPath("a", "/b"), "/b");

    iotest::TempDir dir;
    // A zero byte and 0xFF show that content is handled as bytes and not as text. The length is
    // needed because the literal alone would end at the zero.
    std::string bytes("x\0y\xff", 4);
    ASSERT_TRUE(writeWholeFile(dir.file("f.bin"), bytes.data(), bytes.size()));
    auto back = readWholeFile(dir.file("f.bin"));
    ASSERT_TRUE(back);
    EXPECT_EQ(std::string(back->begin(), back->end()), bytes);
    EXPECT_EQ(dir.list(), std::vector<std::string>{"f.bin"});  // no temporary left behind
    // An empty file must read back as an empty value, unlike a missing one, which gives no value.
    ASSERT_TRUE(writeWholeFile(dir.file("f.bin"), "", 0));
    EXPECT_TRUE(readWholeFile(dir.file("f.bin"))->empty());
    EXPECT_FALSE(readWholeFile(dir.file("missing")));
    EXPECT_FALSE(readWholeFile(dir.path()));  // a folder is not a file
    iotest::LogRecorder log;
    // writeWholeFile doesn't create parent folders, unlike TempDir::write.
    EXPECT_FALSE(writeWholeFile(dir.file("no/such/folder/f"), "x", 1));
}

}  // namespace
