// Hot paths of the drawables on the null renderer: a frame of 500 atlas sprites, a score label
// changing its text, and an 8 x 8 map of six layers.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/Director.h"
#include "platform/headless/Headless.h"
#include "scene/Label.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"
#include "scene/SpriteFrame.h"
#include "scene/TileMap.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// A 64 x 64 picture of one colour (stored, not compressed: the bench needs no encoder).
std::string flatPng(int w, int h);

// Builds a temporary content root and runs the platform over it for one benchmark. Each benchmark
// declares it first, so it is destroyed last, after locals such as the label's RefPtr.
struct Content {
    std::string root;
    Content() {
        char tmpl[] = "/tmp/scene-bench-XXXXXX";
        root = mkdtemp(tmpl);
        write("a.png", flatPng(64, 64));
        std::string plist = "<plist version=\"1.0\"><dict><key>frames</key><dict>";
        // Sixteen frames of 16 x 16 in a 4 x 4 grid: frame 6 is column 2, row 1, so its rect is
        // {{32,16},{16,16}}.
        for (int i = 0; i < 16; ++i)
            plist += "<key>f" + std::to_string(i) + "</key><dict><key>frame</key><string>{{" + std::to_string(i % 4 * 16) + "," +
                     std::to_string(i / 4 * 16) + "},{16,16}}</string></dict>";
        plist += "</dict><key>metadata</key><dict><key>textureFileName</key><string>a.png</string></dict></dict></plist>";
        write("a.plist", plist);
        std::string tmx =
            "<map orientation=\"orthogonal\" width=\"8\" height=\"8\" tilewidth=\"16\" tileheight=\"16\">"
            "<tileset firstgid=\"1\" name=\"t\" tilewidth=\"16\" tileheight=\"16\" tilecount=\"16\" columns=\"4\">"
            "<image source=\"a.png\" width=\"64\" height=\"64\"/></tileset>";
        // Tile ids run from 1 to 16, matching firstgid 1 and tilecount 16. In TMX 0 means an empty
        // cell, so none of the 6 * 64 = 384 cells is empty. Each layer starts one tile further on:
        // cell 15 of layer 2 is 1 + 17 % 16 = 2.
        for (int l = 0; l < 6; ++l) {
            tmx += "<layer name=\"l" + std::to_string(l) + "\" width=\"8\" height=\"8\"><data encoding=\"csv\">";
            for (int c = 0; c < 64; ++c) tmx += std::to_string(1 + (c + l) % 16) + (c < 63 ? "," : "");
            tmx += "</data></layer>";
        }
        tmx += "</map>";
        write("m.tmx", tmx);
        fs::create_directories(root + "/font");
        // Needs this font installed on the machine: copy_file throws when the source is missing.
        fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", root + "/font/system.ttf");
        HeadlessOptions o;
        o.contentRoots = {root};
        HeadlessPlatform::getInstance().start(o);
    }
    ~Content() {
        HeadlessPlatform::getInstance().shutdown();
        Label::purgeCaches();
        fs::remove_all(root);
    }
    void write(const std::string& name, const std::string& bytes) { std::ofstream(root + "/" + name, std::ios::binary) << bytes; }
};

// Bitwise CRC-32 as PNG wants it. 0u - (c & 1) is all ones when the low bit is set and zero
// otherwise, so the polynomial is mixed in without a branch.
uint32_t crc(const std::string& s) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char ch : s) {
        c ^= ch;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

std::string chunk(const std::string& type, const std::string& data) {
    // The length counts the data alone, while the checksum covers the type and the data.
    return be32(static_cast<uint32_t>(data.size())) + type + data + be32(crc(type + data));
}

std::string flatPng(int w, int h) {
    std::string raw;
    for (int y = 0; y < h; ++y) {
        // Each PNG row starts with a filter byte; 0 leaves the row unfiltered.
        raw += '\0';
        for (int x = 0; x < w; ++x) raw += std::string{char(200), char(100), char(50), char(255)};
    }
    // zlib stream of stored blocks, then its Adler-32.
    std::string z = "\x78\x01";
    // A stored deflate block holds at most 65535 bytes. Its header is a last-block flag, then the
    // length and its complement, low byte first. A 64 x 64 picture is 64 * (1 + 256) = 16448
    // bytes, 0x4040, so one block does, with complement 0xBFBF.
    for (size_t i = 0; i < raw.size(); i += 65535) {
        size_t n = std::min<size_t>(65535, raw.size() - i);
        z += char(i + n == raw.size() ? 1 : 0);
        z += char(n & 0xFF);
        z += char(n >> 8);
        z += char(~n & 0xFF);
        z += char((~n >> 8) & 0xFF);
        z += raw.substr(i, n);
    }
    uint32_t a = 1, b = 0;
    for (unsigned char ch : raw) {
        a = (a + ch) % 65521;
        b = (b + a) % 65521;
    }
    z += be32((b << 16) | a);
    // Bit depth 8 and colour type 6 (RGBA), then the default compression and filter methods and no
    // interlacing.
    std::string ihdr = be32(w) + be32(h) + std::string{8, 6, 0, 0, 0};
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", z) + chunk("IEND", "");
}

void BM_Frame500AtlasSprites(benchmark::State& state) {
    Content c;
    SpriteFrameCache::getInstance().addSpriteFramesWithFile("a.plist");
    Scene* scene = Scene::create();
    Director::getInstance().runWithScene(scene);
    for (int i = 0; i < 500; ++i) {
        Sprite* s = Sprite::createWithSpriteFrameName("f" + std::to_string(i % 16));
        // Rows of 25: sprite 37 stands at (144, 20), shows frame f5 and is turned 37 degrees. All
        // of this is set up before the timed loop.
        s->setPosition(static_cast<float>(i % 25) * 12, static_cast<float>(i / 25) * 20);
        s->setRotation(static_cast<float>(i));
        scene->addChild(s);
    }
    for (auto _ : state) Director::getInstance().drawScene();
    state.counters["drawCalls"] = Director::getInstance().getRenderer().lastFrame().drawCalls;
}
BENCHMARK(BM_Frame500AtlasSprites)->Unit(benchmark::kMicrosecond);

void BM_ScoreLabelSetString(benchmark::State& state) {
    Content c;
    Label* l = Label::createWithSystemFont("", "Arial", 18);
    // The label joins no scene, so this reference keeps it alive through the loop.
    RefPtr<Label> keep(l);
    int score = 0;
    for (auto _ : state) {
        // A new number each time means setString never gets the text it already has.
        score += 37;
        l->setString("Score " + std::to_string(score));
    }
}
BENCHMARK(BM_ScoreLabelSetString)->Unit(benchmark::kMicrosecond);

void BM_TileMapLoadAndDraw(benchmark::State& state) {
    Content c;
    Scene* scene = Scene::create();
    Director::getInstance().runWithScene(scene);
    // Created once ahead of the loop, so the iterations time drawScene alone.
    TileMap* m = TileMap::create("m.tmx");
    scene->addChild(m);
    for (auto _ : state) Director::getInstance().drawScene();
    state.counters["quads"] = Director::getInstance().getRenderer().lastFrame().quads;
}
BENCHMARK(BM_TileMapLoadAndDraw)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
