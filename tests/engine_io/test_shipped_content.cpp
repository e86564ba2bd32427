/*
 * Walks the source content folder and puts every .plist and .tmx file in it through the readers.
 * The fixture points the FileUtils singleton at that folder for each test and clears both its
 * roots and its lookup dictionary afterwards, since that state would otherwise reach later tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "io/FileUtils.h"
#include "io/Plist.h"
#include "io/TmxReader.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// The readers against the content we ship: a reader change that refuses real files fails here.
class ShippedContent : public ::testing::Test {
protected:
    void SetUp() override { FileUtils::getInstance().setContentRoots({SPROUTLE_SOURCE_CONTENT}); }
    void TearDown() override {
        FileUtils::getInstance().setContentRoots({});
        FileUtils::getInstance().setFilenameLookupDictionary({});
    }
    static std::vector<std::string> files(const std::string& ext) {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(SPROUTLE_SOURCE_CONTENT))
            if (e.is_regular_file() && e.path().extension() == ext)
                out.push_back(fs::relative(e.path(), SPROUTLE_SOURCE_CONTENT).string());
        // Directory iteration has no fixed order; sorting makes failures appear in the same order
        // on each run.
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(ShippedContent, EveryPlistReadsAndTheLookupDictionaryLoads) {
    auto plists = files(".plist");
    // With no files the loop below would check nothing and pass.
    ASSERT_FALSE(plists.empty());
    for (const auto& name : plists) {
        PlistResult r = readPlistFile(name);
        EXPECT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.value.getType(), Value::Type::MAP) << name;
    }
    ASSERT_TRUE(FileUtils::getInstance().loadFilenameLookupDictionaryFromFile("fileLookup.plist"));
    // Getting the same name back would mean that the dictionary held no entry for it.
    EXPECT_NE(FileUtils::getInstance().lookupName("MainScene.ccbi"), "MainScene.ccbi");
}

TEST_F(ShippedContent, EveryMapReads) {
    for (const auto& name : files(".tmx")) {
        TmxResult r = readTmxFile(name);
        EXPECT_TRUE(r.ok()) << r.error;
        EXPECT_FALSE(r.map.layers.empty()) << name;
    }
}

}  // namespace
