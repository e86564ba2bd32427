#include "BoardFixture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "GameData.h"
#include "MainScene.h"
#include "app/Director.h"
#include "base/Log.h"
#include "event/EventDispatcher.h"
#include "io/FileUtils.h"
#include "platform/headless/Headless.h"
#include "scene/SpriteFrame.h"
#include "scene/Texture.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {
void writeFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// GIDs of the fixture tileset (properties as the game reads them).
constexpr int kGidStart = 20, kGidEnd = 21, kGidFruitEnd = 22, kGidBegin = 23, kGidStartEnd = 24, kGidPlain = 30;
int colourGid(int t) { return 100 + t; }
int sleepGid(int t) { return 200 + t; }

int gidFor(const std::string& layer, char c) {
    if (c == '.' || c == ' ') return 0;
    if (layer == "title") return c == '#' ? 9 : 0;
    if (layer == "start") {
        switch (c) {
        case 'P': return kGidStart;
        case 'E': return kGidEnd;
        case 'F': return kGidFruitEnd;
        case 'B': return kGidBegin;
        case 'X': return kGidStartEnd;
        default: return 0;
        }
    }
    if (layer == "candy") {
        if (c >= '1' && c <= '9') return colourGid(c - '0');
        if (c >= 'a' && c <= 'f') return sleepGid(c - 'a' + 1);
        switch (c) {
        case 'E': return colourGid(7);
        case 'D': return colourGid(17);
        case 'S': return 43;
        case 'R': return 50;
        case 'Q': return 55;
        case 'F': return 56;
        case 'h': return colourGid(12);
        case '?': return kGidPlain;
        default: return 0;
        }
    }
    if (layer == "ice") return c == 'g' ? 4 : c == 's' ? 6 : 0;
    if (layer == "block") {
        switch (c) {
        case 'B': return 3;
        case '2': return 11;
        case '3': return 12;
        case 'W': return 2;
        case 'T': return 10;
        case 'P': return 16;
        case 'x': return 7;
        case 'y': return 8;
        case 'z': return 9;
        default: return 0;
        }
    }
    if (layer == "blockNew") return c == '5' ? 63 : c == 'K' ? 64 : 0;
    return 0;
}

void registerPieceFrames() {
    auto& cache = SpriteFrameCache::getInstance();
    Texture2D* white = TextureCache::getInstance().getWhiteTexture();
    auto add = [&](const std::string& name) { cache.addSpriteFrame(SpriteFrame::create(white, Rect(0, 0, 1, 1)), name); };
    char name[32];
    for (int t = 1; t <= 36; ++t)
        for (int s = -3; s <= 4; ++s) {
            std::snprintf(name, sizeof name, "v%d_%d.png", t, s);
            add(name);
        }
    for (const char* n : {"k_bz.png", "k_bz_1.png", "k_bz_2.png", "text/text_no_swap.png"}) add(n);
}
}  // namespace

std::vector<std::string> rows(const std::string& all8) { return std::vector<std::string>(8, all8); }
std::vector<std::string> allCells() { return rows("########"); }
std::vector<std::string> producersOnTop() {
    auto r = rows("........");
    r[0] = "PPPPPPPP";
    return r;
}

std::string BoardTest::tmxFor(const MapText& map) {
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<map version=\"1.10\" orientation=\"orthogonal\" renderorder=\"right-down\" width=\"8\" height=\"8\" "
           "tilewidth=\"80\" tileheight=\"80\">\n"
        << " <tileset firstgid=\"1\" name=\"board\" tilewidth=\"80\" tileheight=\"80\" tilecount=\"300\" columns=\"20\">\n";
    auto prop = [&](int gid, const std::string& name, const std::string& value) {
        out << "  <tile id=\"" << gid - 1 << "\"><properties><property name=\"" << name << "\" value=\"" << value
            << "\"/></properties></tile>\n";
    };
    prop(kGidStart, "start", "1");
    prop(kGidEnd, "end", "1");
    prop(kGidFruitEnd, "fruitEnd", "1");
    prop(kGidBegin, "begin", "1");
    out << "  <tile id=\"" << kGidStartEnd - 1
        << "\"><properties><property name=\"start\" value=\"1\"/><property name=\"end\" value=\"1\"/></properties></tile>\n";
    for (int t = 1; t <= 40; ++t) prop(colourGid(t), "color", std::to_string(t));
    for (int t = 1; t <= 6; ++t) prop(sleepGid(t), "sleep", std::to_string(t));
    out << " </tileset>\n";
    auto layer = [&](const std::string& name, const std::vector<std::string>& text) {
        if (text.empty()) return;
        out << " <layer name=\"" << name << "\" width=\"8\" height=\"8\">\n  <data encoding=\"csv\">\n";
        for (int row = 0; row < 8; ++row) {
            for (int x = 0; x < 8; ++x) {
                char c = row < static_cast<int>(text.size()) && x < static_cast<int>(text[row].size()) ? text[row][x] : '.';
                out << gidFor(name, c) << (row == 7 && x == 7 ? "" : ",");
            }
            out << "\n";
        }
        out << "  </data>\n </layer>\n";
    };
    layer("title", map.title);
    layer("start", map.start);
    layer("candy", map.candy);
    layer("ice", map.ice);
    layer("block", map.block);
    layer("blockNew", map.blockNew);
    out << "</map>\n";
    return out.str();
}

void BoardTest::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? info->name() : "bench";  // the benchmarks drive the fixture outside GoogleTest
    root = (fs::temp_directory_path() / ("sproutle-board-" + std::to_string(::getpid()) + "-" + name)).string();
    fs::remove_all(root);
    fs::create_directories(root);
    for (const char* layout : {"GameScene.xml", "Vegetable.xml"})
        writeFile(fs::path(root) / "layouts" / layout, readFile(fs::path(SPROUTLE_SOURCE_CONTENT) / "layouts" / layout));

    HeadlessOptions options;
    options.contentRoots = {root};
    options.seed = 7;
    HeadlessPlatform::getInstance().start(options);
    FileUtils::getInstance().setFilenameLookupDictionary(
        {{"GameScene.ccbi", "layouts/GameScene.xml"}, {"Vegetable.ccbi", "layouts/Vegetable.xml"}});
    registerPieceFrames();
    // Fixtures carry no pictures or sounds: keep the lines for tests that look, print none.
    setLogSink([this](LogLevel, const std::string& tag, const std::string& text) { logLines.push_back(tag + ": " + text); });
    GameData::getInstance()->setSoundOn(true);
}

void BoardTest::TearDown() {
    scene = nullptr;
    HeadlessPlatform::getInstance().shutdown();
    setLogSink({});
    auto& list = GameData::getInstance()->stageList;
    for (StageInfo* s : list) delete s;
    list.clear();
    fs::remove_all(root);
}

void BoardTest::writeMap(int level, const std::string& tmx) {
    char name[32];
    std::snprintf(name, sizeof name, "share/map/m%d.tmx", level);
    writeFile(fs::path(root) / name, tmx);
}

void BoardTest::writeCatalogue() {
    std::ostringstream out;
    out << "<stages>\n <stage><stageid>0</stageid><move>0</move><onestar>0</onestar><twostar>0</twostar>"
           "<threestar>0</threestar></stage>\n";
    int last = levels.empty() ? 1 : levels.rbegin()->first;
    for (int n = 1; n <= last; ++n) {
        LevelText l = levels.count(n) ? levels[n] : LevelText{};
        out << " <stage><stageid>" << n << "</stageid><move>" << l.move << "</move><onestar>" << l.one << "</onestar><twostar>"
            << l.two << "</twostar><threestar>" << l.three << "</threestar><target>" << l.target << "</target><candy>" << l.candy
            << "</candy><stagetype>" << l.stagetype << "</stagetype></stage>\n";
    }
    out << "</stages>\n";
    writeFile(fs::path(root) / "share/stage.xml", out.str());
    auto& list = GameData::getInstance()->stageList;
    for (StageInfo* s : list) delete s;
    list.clear();
    MainScene::initLevels();
    ASSERT_EQ(GameData::getInstance()->catalogueError, "");
}

GameScene* BoardTest::load(const MapText& map, const LevelText& info, int level) {
    levels[level] = info;
    writeMap(level, tmxFor(map));
    writeCatalogue();
    GameData::getInstance()->setCurrentLevel(level);
    GameData::getInstance()->setMaxLevel(level + 10);
    // Board tests play without the tutorial overlay of the first levels.
    GameData::getInstance()->setInt("gl", 2000);
    Scene* s = GameScene::scene();
    scene = nullptr;
    for (Node* child : s->getChildren())
        if (auto* gs = dynamic_cast<GameScene*>(child)) scene = gs;
    Director::getInstance().runWithScene(s);
    Director::getInstance().mainLoop(static_cast<float>(HeadlessPlatform::kFrame));
    HeadlessPlatform::getInstance().audio().takeEffects();
    return scene;
}

void BoardTest::useShippedLevels() {
    FileUtils::getInstance().setContentRoots({root, SPROUTLE_SOURCE_CONTENT});
    ASSERT_TRUE(FileUtils::getInstance().loadFilenameLookupDictionaryFromFile("fileLookup.plist"));
    auto& list = GameData::getInstance()->stageList;
    for (StageInfo* s : list) delete s;
    list.clear();
    MainScene::initLevels();
    ASSERT_EQ(GameData::getInstance()->catalogueError, "");
}

GameScene* BoardTest::open(int level) {
    GameData::getInstance()->setCurrentLevel(level);
    GameData::getInstance()->setInt("gl", 2000);  // no tutorial overlay
    Scene* s = GameScene::scene();
    scene = dynamic_cast<GameScene*>(s->getChildren().front());
    Director::getInstance().runWithScene(s);
    Director::getInstance().mainLoop(1 / 60.0f);
    return scene;
}

void BoardTest::finishIntro() {
    advance(4.2);
    ASSERT_TRUE(scene->isInputReady);
}

void BoardTest::advance(double seconds) { HeadlessPlatform::getInstance().advance(seconds); }

Vec2 BoardTest::cellToScreen(int x, int y) const {
    Node* board = scene->bottomLayer.get();
    float s = board->getScale();
    Vec2 p = board->getPosition();
    Size size = board->getContentSize();
    return Vec2(p.x - size.width * s / 2 + (x + 0.5f) * 40 * s, p.y - size.height * s / 2 + (y + 0.5f) * 40 * s);
}

void BoardTest::drag(int x, int y, float dx, float dy) {
    auto& events = EventDispatcher::getInstance();
    Vec2 start = cellToScreen(x, y);
    events.dispatchTouch(TouchPhase::Began, 1, start);
    events.dispatchTouch(TouchPhase::Moved, 1, start + Vec2(dx / 2, dy / 2));
    events.dispatchTouch(TouchPhase::Moved, 1, start + Vec2(dx, dy));
    events.dispatchTouch(TouchPhase::Ended, 1, start + Vec2(dx, dy));
}

double BoardTest::settle(double limit) {
    double waited = 0;
    while (waited < limit) {
        HeadlessPlatform::getInstance().frame();
        waited += HeadlessPlatform::kFrame;
        if (scene->canHandleUserGameEvent()) break;
    }
    return waited;
}

std::vector<std::string> BoardTest::takeEffects() {
    std::vector<std::string> names;
    for (auto& e : HeadlessPlatform::getInstance().audio().takeEffects()) names.push_back(e.file);
    return names;
}

bool BoardTest::effectPlayed(const std::vector<std::string>& effects, const std::string& name) const {
    for (auto& e : effects)
        if (e == name) return true;
    return false;
}
