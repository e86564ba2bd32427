/*
 * Runs scene tests on a headless engine whose content root is a fresh temporary folder, and
 * records what the renderer is sent. SetUp makes the folder, hooks the log, starts the platform
 * and installs the capturing renderer with an empty scene. A test then writes pictures and plists
 * under the root, adds nodes to the scene and calls draw, which refills the batches and events it
 * checks. Warnings and errors gather in a list through the log sink until TearDown puts the
 * earlier sink back and deletes the folder.
 */
#include "SceneFixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "scene/Label.h"
#include "scene/SpriteFrame.h"
#include "scene/Texture.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "stb_image_write.h"
#pragma GCC diagnostic pop

namespace fs = std::filesystem;
using namespace engine;

namespace scenetest {

void CaptureRenderer::beginStencil(bool inverted, float alphaThreshold) {
    NullRenderer::beginStencil(inverted, alphaThreshold);
    // std::to_string prints six decimals, so the first four characters of 0.500000 give "0.50" and
    // the event reads "stencil+ inverted 0.50". Tests compare this text exactly.
    events.push_back(std::string("stencil+") + (inverted ? " inverted" : "") + " " + std::to_string(alphaThreshold).substr(0, 4));
}
void CaptureRenderer::endStencil() {
    NullRenderer::endStencil();
    events.push_back("stencil=");
}
void CaptureRenderer::popStencil() {
    NullRenderer::popStencil();
    events.push_back("stencil-");
}
void CaptureRenderer::submitBatch(Texture2D* t, BlendMode b, const Quad* q, size_t n) {
    // Copying the quads keeps a batch readable after the caller's array is gone.
    batches.push_back({t, b, std::vector<Quad>(q, q + n)});
    events.push_back("draw " + std::to_string(n) + (getShade() ? " shaded" : ""));
    // Kept by value because the renderer's own shade is gone once the frame has ended.
    if (getShade()) shade = *getShade();
}
// Joins the batches in the order they were submitted, so index 0 is the first quad drawn whatever
// its texture.
std::vector<Quad> CaptureRenderer::allQuads() const {
    std::vector<Quad> all;
    for (const Batch& b : batches) all.insert(all.end(), b.quads.begin(), b.quads.end());
    return all;
}

void SceneTest::SetUp() {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/scene-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    // Hooked before the platform starts, so start-up warnings are caught too. The lambda holds
    // this, so the sink must be taken out before the fixture dies.
    previousSink_ = setLogSink([this](LogLevel level, const std::string& tag, const std::string& text) {
        if (level >= LogLevel::Warning) errors.push_back(tag + ": " + text);
    });
    HeadlessOptions o;
    o.contentRoots = {root};
    HeadlessPlatform::getInstance().start(o);
    Label::purgeCaches();
    auto r = std::make_unique<CaptureRenderer>();
    // The plain pointer is taken before the move hands ownership to the Director, and is good for
    // as long as the Director keeps that renderer.
    renderer = r.get();
    Director::getInstance().setRenderer(std::move(r));
    scene = Scene::create();
    Director::getInstance().runWithScene(scene);
}

void SceneTest::TearDown() {
    // The platform stops while the sink is still hooked and the files still exist; the folder goes
    // last. The error_code overload keeps a failed delete from throwing.
    HeadlessPlatform::getInstance().shutdown();
    Label::purgeCaches();
    setLogSink(previousSink_);
    std::error_code ec;
    fs::remove_all(root, ec);
}

void SceneTest::writeFile(const std::string& name, const std::string& bytes) {
    fs::path p = fs::path(root) / name;
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Fills rows from the top down, four bytes a pixel. With no px function each pixel is opaque
// white.
std::string SceneTest::pngBytes(int w, int h, const std::function<Color4B(int, int)>& px) {
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Color4B c = px ? px(x, y) : Color4B(255, 255, 255, 255);
            uint8_t* p = &pixels[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
        }
    int len = 0;
    unsigned char* png = stbi_write_png_to_mem(pixels.data(), w * 4, w, h, 4, &len);
    std::string out(reinterpret_cast<char*>(png), static_cast<size_t>(len));
    // The encoder allocates its result, so it is freed here once the bytes are copied out.
    STBIW_FREE(png);
    return out;
}

void SceneTest::writePng(const std::string& name, int w, int h, const std::function<Color4B(int, int)>& px) {
    writeFile(name, pngBytes(w, h, px));
}

void SceneTest::writeAtlas(const std::string& plist, const std::string& png, int texW, int texH,
                           const std::vector<std::pair<std::string, Rect>>& frames) {
    // The picture goes beside the plist: "ui/a.plist" with "t.png" writes "ui/t.png", while the
    // plist names plain "t.png".
    std::string dir = plist.find('/') == std::string::npos ? "" : plist.substr(0, plist.find_last_of('/') + 1);
    writePng(dir + png, texW, texH);
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n<key>frames</key>\n<dict>\n";
    auto num = [](float v) {
        char b[32];
        // %g drops trailing zeros, so 16.0f is written as "16" and 2.5f as "2.5".
        std::snprintf(b, sizeof b, "%g", v);
        return std::string(b);
    };
    for (auto& [name, r] : frames) {
        // Frames are written untrimmed: no offset, and a source size equal to the frame's own.
        s += "<key>" + name + "</key>\n<dict>\n<key>frame</key><string>{{" + num(r.origin.x) + "," + num(r.origin.y) + "},{" +
             num(r.size.width) + "," + num(r.size.height) + "}}</string>\n" +
             "<key>offset</key><string>{0,0}</string>\n<key>rotated</key><false/>\n" + "<key>sourceSize</key><string>{" +
             num(r.size.width) + "," + num(r.size.height) + "}</string>\n</dict>\n";
    }
    s += "</dict>\n<key>metadata</key>\n<dict>\n<key>format</key><integer>2</integer>\n<key>textureFileName</key><string>" + png +
         "</string>\n<key>size</key><string>{" + std::to_string(texW) + "," + std::to_string(texH) +
         "}</string>\n</dict>\n</dict>\n</plist>\n";
    writeFile(plist, s);
}

CaptureRenderer& SceneTest::draw() {
    Director::getInstance().drawScene();
    return *renderer;
}

void SceneTest::frames(unsigned n) {
    // Steps whole platform frames, where draw asks the Director for a single drawing.
    for (unsigned i = 0; i < n; ++i) HeadlessPlatform::getInstance().frame();
}

size_t SceneTest::errorsContaining(const std::string& part) const {
    size_t n = 0;
    for (const std::string& e : errors)
        if (e.find(part) != std::string::npos) ++n;
    return n;
}

::testing::AssertionResult cornerNear(const Vertex& v, float x, float y, float eps) {
    // A NaN coordinate fails both comparisons, so it is reported as a wrong corner.
    if (std::abs(v.x - x) <= eps && std::abs(v.y - y) <= eps) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "corner (" << v.x << ", " << v.y << ") expected (" << x << ", " << y << ")";
}

}  // namespace scenetest
