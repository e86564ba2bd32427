// The code pass of the content linter over a small game: one dialog class, its layout, an atlas,
// two text files. Each case breaks one thing and expects the fault that names it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include <unistd.h>

#include "CodeNames.h"

namespace fs = std::filesystem;

namespace {

// Builds a miniature game in memory as a map from relative path to file text, writes it to a
// temporary folder and runs lint::checkCodeNames over its src and content trees. The literals
// below give the class header, its source and its layout; the fixture adds the lookup, the atlas,
// the font and the two text tables. The untouched game must give an empty report. The table-driven
// test then edits the map, calls lint() and searches the printed report with a regex. Edits must
// come before lint(), because that is where the map reaches the disk.
const char* kHeader = R"(#pragma once
#include "scene/Label.h"
class ScoreLayer : public engine::Layer, public engine::MemberAssigner, public engine::SelectorResolver {
public:
    static ScoreLayer* getLayer();
    bool onAssignMember(engine::Ref* target, const char* memberName, engine::Node* node) override;
    engine::ControlButton::Callback onResolveControlSelector(engine::Ref*, const char* selectorName) override;
    engine::RefPtr<engine::Label> lbScore, lbBest;
    engine::RefPtr<engine::Sprite> icon;  // "images/not_a_use.png" in a comment
    void refuse(const std::string& why, const char* reasonKey = "refused_title");
    const char* reasonKey_ = nullptr;
};
)";

const char* kSource = R"(#include "ScoreLayer.h"
namespace {
void setLabel(engine::Node* node, const char* key) {
    if (auto* l = dynamic_cast<engine::Label*>(node)) l->setString(localizedText(key));
}
}  // namespace

ScoreLayer* ScoreLayer::getLayer() { return loadLayoutLayer<ScoreLayer>("ScoreLayer", "ScoreLayer.ccbi"); }

bool ScoreLayer::onAssignMember(engine::Ref* target, const char* memberName, engine::Node* node) {
    ENGINE_BIND_MEMBER("lbScore", lbScore);
    ENGINE_BIND_MEMBER("lbBest", lbBest);
    ENGINE_BIND_MEMBER("icon", icon);
    return false;
}

engine::ControlButton::Callback ScoreLayer::onResolveControlSelector(engine::Ref*, const char* selectorName) {
    if (std::strcmp(selectorName, "onButtonClicked") == 0) return [](engine::Ref*, int) {};
    return {};
}

void ScoreLayer::show() {
    engine::SpriteFrameCache::getInstance().addSpriteFramesWithFile("share/pieces.plist");
    playEffect("sounds/click.mp3");
    setLabel(lbBest.get(), "best_title");
    lbScore->setString(localizedText(won ? "win_title" : "fail_title"));
    Sprite* piece = Sprite::createWithSpriteFrameName("v1_0.png");
    icon->setTexture("images/badge.png");
    std::snprintf(name, sizeof name, "sounds/remove_%02d.wav", type);
    std::snprintf(name, sizeof name, "step%d.png", k);
}

void ScoreLayer::refuse(const std::string& why, const char* reasonKey) { reasonKey_ = reasonKey; }

void ScoreLayer::onExit() {
    if (reasonKey_) lbScore->setString(localizedText(reasonKey_));
}
)";

const char* kLayout = R"(<layout>
  <Layer class="ScoreLayer" size="100%,100%">
    <Sprite image="images/badge.png"/>
    <Label member="lbScore" text=""/>
    <LabelBMFont member="lbBest" fnt="font/big.fnt" text=""/>
    <Sprite member="icon" frame="icon.png"/>
    <ControlButton tag="1" title="btn_ok" background="icon.png" selector="onButtonClicked"/>
  </Layer>
</layout>
)";

// Wrats the entries in a complete property list. The body goes in unescaped, so callers pass
// finished XML, nested dictionaries included.
std::string plistDict(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n<dict>\n" + body + "</dict>\n</plist>\n";
}

// Gives each key the same value "x", since the cases turn on which keys a table has and not on
// what the texts say.
std::string texts(const std::vector<std::string>& keys) {
    std::string body;
    for (const auto& k : keys) body += "  <key>" + k + "</key><string>x</string>\n";
    return plistDict(body);
}

// The members are public because the case lambdas reach them through a plain CodeNamesTest&.
// Protected members would be out of reach there, even from inside a test class derived from this
// one.
class CodeNamesTest : public ::testing::Test {
public:
    // Runs once from gtest and again before each table case, so it must rebuild everything from
    // nothing: the folder is cleared and the map is assigned whole, which brings back entries that
    // the previous case erased or edited.
    void SetUp() override {
        // Process id and test name together keep tests that run at the same time in separate
        // processes out of each other's folders.
        dir_ = fs::temp_directory_path() / ("codenames_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left by an interrupted run with the same process id would otherwise add its
        // files to this game.
        fs::remove_all(dir_);
        files_ = {
            {"src/Classes/ScoreLayer.h", kHeader},
            {"src/Classes/ScoreLayer.cpp", kSource},
            {"src/engine/scene/Label.h",
             "namespace engine { class Node : public Ref {}; class Layer : public Node {}; class Sprite : public Node {};\n"
             "class Label : public Node {}; class ControlButton : public Node {}; }\n"},
            {"content/fileLookup.plist",
             plistDict("<key>filenames</key><dict>\n<key>ScoreLayer.ccbi</key><string>layouts/ScoreLayer.xml</string>\n"
                       "<key>sounds/click.mp3</key><string>sounds/click.wav</string>\n</dict>\n")},
            {"content/layouts/ScoreLayer.xml", kLayout},
            {"content/share/pieces.plist",
             plistDict("<key>frames</key><dict><key>v1_0.png</key><dict/><key>icon.png</key><dict/></dict>\n"
                       "<key>metadata</key><dict><key>textureFileName</key><string>pieces.png</string></dict>\n")},
            {"content/share/pieces.png", "x"},
            {"content/font/big.fnt", "info face=\"x\"\npage id=0 file=\"big.png\"\n"},
            {"content/font/big.png", "x"},
            {"content/share/local/Localized_en", texts({"best_title", "win_title", "fail_title", "btn_ok", "refused_title"})},
            {"content/share/local/Localized_zh", texts({"best_title", "win_title", "fail_title", "btn_ok", "refused_title"})},
        };
        // The content is a placeholder, as the cases only take these files away. step3.png is the
        // one file that fits "step%d.png", so erasing it leaves that pattern with no match.
        for (const char* f : {"sounds/click.wav", "images/badge.png", "step3.png"}) files_[std::string("content/") + f] = "x";
        // Makes remove_01.wav to remove_06.wav, the two-digit names that "remove_%02d.wav" gives
        // for 1 to 6. Erasing number 6 must be reported under its full name, unlike the step
        // pattern, which is reported as a pattern.
        for (int i = 1; i <= 6; ++i) files_["content/sounds/remove_0" + std::to_string(i) + ".wav"] = "x";
    }
    // After the table test this runs once more on a folder that is already gone; remove_all
    // accepts a missing path.
    void TearDown() override { fs::remove_all(dir_); }

    // Writes the map out, lints it and returns the printed report, which is empty when there is no
    // fault. It adds and overwrites files but deletes none, so a file erased from the map after an
    // earlier call would still be on disk; a fresh SetUp() is needed between runs.
    std::string lint() {
        for (const auto& [name, text] : files_) {
            // An ofstream does not create missing folders, and without them the write would fail
            // silently.
            fs::create_directories((dir_ / name).parent_path());
            // The stream is a temporary, so it is flushed and closed at the end of this statement,
            // before the linter opens the file.
            std::ofstream(dir_ / name, std::ios::binary) << text;
        }
        lint::Report report;
        lint::checkCodeNames((dir_ / "src").string(), (dir_ / "content").string(), report);
        std::ostringstream out;
        report.print(out);
        return out.str();
    }
    // Changes the first occurrence only. `at` throws for a path not in the map, where operator[]
    // would quietly add an empty file.
    void replace(const std::string& file, const std::string& from, const std::string& to) {
        auto& text = files_.at(file);
        size_t at = text.find(from);
        // An edit that finds nothing would leave the game unbroken, so it is reported here with
        // the text it looked for. ASSERT_NE leaves this helper, not the calling test, and needs
        // the void return type.
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    }

    fs::path dir_;
    // Path relative to dir_, mapped to the whole text of the file.
    std::map<std::string, std::string> files_;
};

// Also covers names that must not count as uses: the header mentions images/not_a_use.png in a
// comment, and no such file exists in this game.
TEST_F(CodeNamesTest, CleanGameHasNoFaults) { EXPECT_EQ(lint(), ""); }

TEST_F(CodeNamesTest, EachBrokenNameIsReportedWithItsPlace) {
    struct Case {
        const char* what;
        // Takes the fixture as a parameter, so the entries can be built once and applied after
        // each SetUp().
        std::function<void(CodeNamesTest&)> breakIt;
        const char* expected;  // a regex over the report
    };
    const std::string src = "src/Classes/ScoreLayer.cpp", layout = "content/layouts/ScoreLayer.xml";
    const std::string en = "content/share/local/Localized_en", zh = "content/share/local/Localized_zh";
    // The patterns are regexes, so literal parentheses are escaped. Where a pattern ends in \n,
    // the report line must end there too: "missing from share/local/Localized_zh\n" would not
    // match if the English table were also blamed.
    const Case cases[] = {
        {"sound through the lookup", [](auto& t) { t.files_.erase("content/sounds/click.wav"); },
         R"(Classes/ScoreLayer.cpp: line 24: file "sounds/click.mp3" \("sounds/click.wav" by fileLookup.plist\) is missing)"},
        {"frame", [&](auto& t) { t.replace(src, "\"v1_0.png\"", "\"v9_0.png\""); },
         R"(line 27: sprite frame "v9_0.png" is in no atlas the game loads)"},
        {"picture file, not a frame", [&](auto& t) { t.replace(src, "\"images/badge.png\");", "\"icon.png\");"); },
         R"(line 28: file "icon.png" is missing)"},
        {"numbered sound in its range", [](auto& t) { t.files_.erase("content/sounds/remove_06.wav"); },
         R"(line 29: file "sounds/remove_06.wav" is missing)"},
        {"numbered name with unknown numbers", [](auto& t) { t.files_.erase("content/step3.png"); },
         R"(line 30: numbered name "step%d.png": no name of that shape exists)"},
        {"text key in one language", [&](auto& t) { t.replace(zh, "win_title", "won_title"); },
         R"(line 26: text key "win_title" is missing from share/local/Localized_zh\n)"},
        {"text key through a helper", [&](auto& t) { t.replace(en, "best_title", "best"); },
         R"(line 25: text key "best_title" is missing from share/local/Localized_en\n)"},
        {"text key kept in a member for later",
         [&](auto& t) {
             // The key is the default argument of refuse(), is stored in reasonKey_ and reaches
             // localizedText() only in onExit(), yet the fault must point at the header line that
             // spells it. It is taken out of both tables because the expected message names both.
             t.replace(en, "refused_title", "refused");
             t.replace(zh, "refused_title", "refused");
         },
         R"(Classes/ScoreLayer.h: line 10: text key "refused_title" is missing from share/local/Localized_en and share/local/Localized_zh)"},
        {"button title key", [&](auto& t) { t.replace(layout, "btn_ok", "btn_okay"); },
         R"(layouts/ScoreLayer.xml: line 7: button title key "btn_okay" is missing from share/local/Localized_en and share/local/Localized_zh)"},
        {"layout picture", [&](auto& t) { t.replace(layout, "frame=\"icon.png\"", "frame=\"images/badge.png\""); },
         R"(layouts/ScoreLayer.xml: line 6: frame="images/badge.png": sprite frame is in no atlas)"},
        {"layout font", [](auto& t) { t.files_.erase("content/font/big.fnt"); },
         R"(line 5: fnt="font/big.fnt": file is missing)"},
        {"font page", [](auto& t) { t.files_.erase("content/font/big.png"); },
         R"(layouts/ScoreLayer.xml: line 5: "font/big.fnt" names the picture "big.png", which is missing)"},
        {"atlas texture", [](auto& t) { t.files_.erase("content/share/pieces.png"); },
         R"(Classes/ScoreLayer.cpp: line 23: "share/pieces.plist" names the picture "pieces.png", which is missing)"},
        {"member the layout lacks", [&](auto& t) { t.replace(layout, "member=\"lbScore\"", ""); },
         R"(Classes/ScoreLayer.cpp: line 11: member "lbScore" is bound by ScoreLayer but layouts/ScoreLayer.xml has no element)"},
        {"member of the wrong kind",
         [&](auto& t) { t.replace(layout, "<LabelBMFont member=\"lbBest\"", "<Sprite member=\"lbBest\""); },
         R"(layouts/ScoreLayer.xml: line 5: member "lbBest" is a <Sprite> but ScoreLayer binds it as Label)"},
        {"member the class does not know", [&](auto& t) { t.replace(layout, "<Sprite image", "<Sprite member=\"extra\" image"); },
         R"(layouts/ScoreLayer.xml: line 3: member "extra": ScoreLayer does not know it)"},
        {"selector the class does not resolve",
         [&](auto& t) { t.replace(layout, "selector=\"onButtonClicked\"", "selector=\"onClose\""); },
         R"(line 7: selector "onClose" on a <ControlButton>: ScoreLayer resolves no such button selector(.|\n)*line 18: selector "onButtonClicked" is resolved by ScoreLayer but no button)"},
        {"broken layout",
         [&](auto& t) { t.replace(layout, "<Label member=\"lbScore\" text=\"\"/>", "<Label member=\"lbScore\">"); },
         R"(layouts/ScoreLayer.xml: line \d+: not readable XML)"},
        {"layout without a lookup entry",
         [&](auto& t) { t.replace("content/fileLookup.plist", "<key>ScoreLayer.ccbi</key>", "<key>Other.ccbi</key>"); },
         R"(line 8: layout "ScoreLayer.ccbi" has no entry in fileLookup.plist)"},
        {"root class nobody registers", [&](auto& t) { t.replace(layout, "class=\"ScoreLayer\"", "class=\"Score\""); },
         R"(layout root class "Score" of layouts/ScoreLayer.xml is not registered as a loader in ScoreLayer::getLayer)"},
    };
    // The cases share one test, so the folder and map are set up and torn down by hand around
    // each; otherwise one case's damage would show up in the next report.
    for (const auto& c : cases) {
        SetUp();
        c.breakIt(*this);
        std::string out = lint();
        // Searches rather than matches the whole report, so further faults caused by the same
        // damage are allowed. EXPECT lets the remaining cases run after a failure.
        EXPECT_TRUE(std::regex_search(out, std::regex(c.expected))) << c.what << ":\n" << out;
        TearDown();
    }
}

}  // namespace
