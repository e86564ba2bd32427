// LeakSanitizer sometimes crashes stopping the GL driver's threads at exit, so these GL tests run
// without leak checks; address and undefined-behaviour checks stay on. (Read only under ASan.)
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

// Small known scenes drawn by the GL renderer offscreen, checked at chosen pixels. The frame is
// 320 x 480 pixels, so one design point is one pixel and (x, y) below are both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Director.h"
#include "platform/headless/Headless.h"
#include "platform/sdl/SdlPlatform.h"
#include "render/Renderer.h"
#include "scene/ClippingNode.h"
#include "scene/Label.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"
#include "scene/SpriteFrame.h"
#include "scene/Texture.h"

using namespace engine;

namespace {

constexpr int kW = 320, kH = 480;

struct Px {
    int r, g, b;
};
std::ostream& operator<<(std::ostream& o, const Px& p) { return o << "(" << p.r << ", " << p.g << ", " << p.b << ")"; }
bool near(const Px& a, const Px& b, int tol = 6) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

const Px kClear{0, 0, 0}, kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};

// A picture of one colour (straight alpha); its size in points is half its pixels.
Texture2D* solid(int w, int h, Px c, int alpha = 255) {
    Image img;
    img.width = w;
    img.height = h;
    img.rgba.resize(static_cast<size_t>(w * h * 4));
    for (int i = 0; i < w * h; ++i) {
        img.rgba[i * 4] = static_cast<uint8_t>(c.r);
        img.rgba[i * 4 + 1] = static_cast<uint8_t>(c.g);
        img.rgba[i * 4 + 2] = static_cast<uint8_t>(c.b);
        img.rgba[i * 4 + 3] = static_cast<uint8_t>(alpha);
    }
    return Texture2D::createWithImage(img, "solid");
}

Sprite* spriteAt(Texture2D* t, float x, float y) {
    Sprite* s = Sprite::createWithTexture(t);
    s->setPosition(Vec2(x, y));
    return s;
}

class GLFrame : public ::testing::Test {
protected:
    void SetUp() override {
        HeadlessOptions o;
        o.contentRoots = {SPROUTLE_CONTENT_DIR};
        o.frameWidthPixels = kW;
        o.frameHeightPixels = kH;
        HeadlessPlatform::getInstance().start(o);
        std::string error;
        if (!startOffscreenGL(kW, kH, error)) GTEST_SKIP() << "no offscreen GL context here: " << error;
        scene_ = Scene::create();
        Director::getInstance().runWithScene(scene_);
    }
    void TearDown() override { HeadlessPlatform::getInstance().shutdown(); }

    // Draws the scene and reads it back.
    void draw() {
        ASSERT_TRUE(SdlPlatform::getInstance().capture(pixels_, w_, h_));
        ASSERT_EQ(w_, kW);
        ASSERT_EQ(h_, kH);
    }
    // (x, y) from the bottom left, like the scene.
    Px at(int x, int y) const {
        const size_t i = (static_cast<size_t>(h_ - 1 - y) * w_ + x) * 4;
        return {pixels_[i], pixels_[i + 1], pixels_[i + 2]};
    }
    // The frame read last against an earlier one: every channel within tolerance.
    ::testing::AssertionResult sameAs(const std::vector<uint8_t>& earlier, int tolerance) const {
        if (earlier.size() != pixels_.size()) return ::testing::AssertionFailure() << "the frames differ in size";
        int differing = 0, worst = 0;
        for (size_t i = 0; i < earlier.size(); ++i) {
            const int d = std::abs(earlier[i] - pixels_[i]);
            if (d > tolerance) ++differing;
            worst = std::max(worst, d);
        }
        if (differing == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << differing << " channels differ by more than " << tolerance << ", at most by " << worst;
    }
    void expectAt(int x, int y, Px want, const char* what) const {
        EXPECT_PRED3(near, at(x, y), want, 6) << what << " at (" << x << ", " << y << ") is " << at(x, y);
    }

    Scene* scene_ = nullptr;
    std::vector<uint8_t> pixels_;
    int w_ = 0, h_ = 0;
};

TEST_F(GLFrame, SpritesTransformsOpacityAndBlending) {
    scene_->addChild(LayerColor::create(Color4B(0, 0, 255, 255)));
    // 40 x 40 pixels = 20 x 20 points, centred at its position.
    scene_->addChild(spriteAt(solid(40, 40, kRed), 50, 50));
    // Scaled 2x and rotated 45 degrees: the corner direction reaches past the unrotated square.
    Sprite* turned = spriteAt(solid(40, 40, kGreen), 200, 100);
    turned->setScale(2);
    turned->setRotation(45);
    scene_->addChild(turned);
    // Half opacity over blue.
    Sprite* faint = spriteAt(solid(40, 40, kWhite), 50, 300);
    faint->setOpacity(128);
    scene_->addChild(faint);
    // A child of a moved, scaled parent.
    Node* parent = Node::create();
    parent->setPosition(Vec2(250, 350));
    parent->setScale(0.5f);
    parent->addChild(spriteAt(solid(40, 40, kRed), 40, 0));  // lands at (270, 350), 10 x 10 points
    scene_->addChild(parent);
    draw();

    expectAt(50, 50, kRed, "sprite centre");
    expectAt(59, 41, kRed, "inside corner");
    expectAt(62, 50, kBlue, "just outside");
    expectAt(200, 100 + 26, kGreen, "rotated square's top vertex region");
    expectAt(200 + 18, 100 + 18, kBlue, "rotated square's former corner");
    expectAt(50, 300, Px{128, 128, 255}, "half-opaque white over blue");
    expectAt(270, 350, kRed, "child of a scaled parent");
    expectAt(276, 350, kBlue, "outside the scaled child");
}

TEST_F(GLFrame, LaterSiblingsAndHigherZDrawOnTop) {
    Sprite* low = spriteAt(solid(40, 40, kRed), 100, 100);
    Sprite* high = spriteAt(solid(40, 40, kGreen), 110, 100);
    scene_->addChild(high, 2);
    scene_->addChild(low, 1);
    scene_->addChild(spriteAt(solid(40, 40, kBlue), 100, 200));
    scene_->addChild(spriteAt(solid(40, 40, kRed), 110, 200));
    draw();
    expectAt(105, 100, kGreen, "higher z on top");
    expectAt(105, 200, kRed, "later sibling on top");
}

// The board's clip: one mask sprite per board cell, pieces drawn larger than their cells.
TEST_F(GLFrame, ClipByOneMaskPerCellShowsPiecesOnlyInsideCells) {
    Texture2D* cellMask = solid(40, 40, kWhite);  // 20 x 20 points
    Node* stencil = Node::create();
    // A 3 x 3 grid of 20-point cells at (100..160, 100..160) without its middle cell.
    for (int cx = 0; cx < 3; ++cx)
        for (int cy = 0; cy < 3; ++cy)
            if (!(cx == 1 && cy == 1)) stencil->addChild(spriteAt(cellMask, 110 + cx * 20.f, 110 + cy * 20.f));
    ClippingNode* clip = ClippingNode::create(stencil);
    clip->setAlphaThreshold(0.05f);
    Sprite* pieces = spriteAt(solid(200, 200, kGreen), 130, 130);  // 100 points: spills past the grid
    clip->addChild(pieces);
    scene_->addChild(clip);
    draw();

    expectAt(110, 110, kGreen, "a cell");
    expectAt(150, 150, kGreen, "the far cell");
    expectAt(130, 130, kClear, "the missing middle cell");
    expectAt(95, 130, kClear, "left of the grid");
    expectAt(130, 165, kClear, "above the grid");
    EXPECT_EQ(Director::getInstance().getRenderer().lastFrame().stencilOps, 3u);
}

TEST_F(GLFrame, ClipIgnoresMaskPixelsAtOrBelowTheAlphaThreshold) {
    // The mask's left half is transparent.
    Image img;
    img.width = 40;
    img.height = 40;
    img.rgba.assign(40 * 40 * 4, 255);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 20; ++x) img.rgba[(y * 40 + x) * 4 + 3] = 0;
    ClippingNode* clip = ClippingNode::create(spriteAt(Texture2D::createWithImage(img, "half"), 100, 100));
    clip->setAlphaThreshold(0.1f);
    clip->addChild(spriteAt(solid(100, 100, kRed), 100, 100));
    scene_->addChild(clip);
    draw();
    expectAt(95, 100, kClear, "transparent half of the mask");
    expectAt(105, 100, kRed, "opaque half of the mask");
}

TEST_F(GLFrame, InvertedClipShowsOnlyOutsideTheMask) {
    ClippingNode* clip = ClippingNode::create(spriteAt(solid(40, 40, kWhite), 100, 100));
    clip->setInverted(true);
    clip->addChild(spriteAt(solid(200, 200, kRed), 100, 100));
    scene_->addChild(clip);
    draw();
    expectAt(100, 100, kClear, "inside the inverted mask");
    expectAt(60, 100, kRed, "outside the inverted mask");
}

TEST_F(GLFrame, NestedClipsIntersectAndPopBackToTheOuterOne) {
    // Outer clip: x 50..150, y 0..200. Inner, inverted: a hole at x 90..110. Then a sibling after
    // the inner clip.
    Sprite* outerMask = spriteAt(solid(200, 400, kWhite), 100, 100);
    ClippingNode* outer = ClippingNode::create(outerMask);
    ClippingNode* inner = ClippingNode::create(spriteAt(solid(40, 200, kWhite), 100, 100));
    inner->setInverted(true);
    inner->addChild(spriteAt(solid(400, 100, kRed), 100, 100));  // y 75..125
    outer->addChild(inner);
    outer->addChild(spriteAt(solid(400, 40, kGreen), 100, 170));  // y 160..180, after the inner clip
    scene_->addChild(outer);
    scene_->addChild(spriteAt(solid(40, 40, kBlue), 20, 300));  // after every clip: unclipped
    draw();

    expectAt(70, 100, kRed, "inside outer, outside inner's hole");
    expectAt(100, 100, kClear, "in the inner hole");
    expectAt(160, 100, kClear, "outside the outer clip");
    expectAt(100, 170, kGreen, "sibling after the inner clip: only the outer clip applies");
    expectAt(40, 170, kClear, "that sibling outside the outer clip");
    expectAt(20, 300, kBlue, "after all clips");
}

TEST_F(GLFrame, ScissorCutsAndNestedScissorsIntersect) {
    // Direct renderer calls, as a scroll view makes them.
    Renderer& r = Director::getInstance().getRenderer();
    Texture2D* red = solid(2, 2, kRed);
    r.beginFrame(kW, kH, 1, Color4F(0, 0, 0, 1));
    Quad q{};
    auto corner = [&](Vertex& v, float x, float y, float u, float vv) { v = Vertex{x, y, u, vv, 255, 0, 0, 255}; };
    corner(q.bl, 0, 0, 0, 1);
    corner(q.br, 320, 0, 1, 1);
    corner(q.tl, 0, 480, 0, 0);
    corner(q.tr, 320, 480, 1, 0);
    r.pushScissor(Rect(100, 100, 100, 100));
    r.pushScissor(Rect(150, 50, 100, 100));  // leaves x 150..200, y 100..150
    r.drawQuads(red, BlendMode::Normal, &q, 1);
    r.popScissor();
    r.popScissor();
    r.endFrame();
    pixels_ = r.readPixels(w_, h_);
    ASSERT_EQ(w_, kW);
    // readPixels is bottom row first: flip into our top-first layout.
    std::vector<uint8_t> flipped(pixels_.size());
    for (int y = 0; y < h_; ++y)
        std::copy_n(&pixels_[static_cast<size_t>(y) * w_ * 4], w_ * 4, &flipped[static_cast<size_t>(h_ - 1 - y) * w_ * 4]);
    pixels_.swap(flipped);
    expectAt(175, 125, kRed, "inside both scissors");
    expectAt(125, 125, kClear, "inside only the outer scissor");
    expectAt(175, 75, kClear, "inside only the inner scissor");
}

TEST_F(GLFrame, NineSliceKeepsCornersAndStretchesTheCentre) {
    // 30 x 30 pixels: 10-pixel corners red, edges blue, centre green.
    Image img;
    img.width = img.height = 30;
    img.rgba.resize(30 * 30 * 4);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            const bool edgeX = x < 10 || x >= 20, edgeY = y < 10 || y >= 20;
            Px c = edgeX && edgeY ? kRed : (edgeX || edgeY ? kBlue : kGreen);
            uint8_t* p = &img.rgba[(y * 30 + x) * 4];
            p[0] = static_cast<uint8_t>(c.r);
            p[1] = static_cast<uint8_t>(c.g);
            p[2] = static_cast<uint8_t>(c.b);
            p[3] = 255;
        }
    Texture2D* t = Texture2D::createWithImage(img, "nine");
    // Insets in points (5 = 10 pixels).
    Scale9Sprite* s = Scale9Sprite::createWithSpriteFrame(SpriteFrame::create(t, Rect(0, 0, 30, 30)), Rect(5, 5, 5, 5));
    ASSERT_NE(s, nullptr);
    s->setPreferredSize(Size(200, 100));
    s->setPosition(Vec2(160, 240));  // x 60..260, y 190..290
    scene_->addChild(s);
    draw();

    expectAt(62, 192, kRed, "bottom-left corner");
    expectAt(258, 288, kRed, "top-right corner");
    expectAt(62, 240, kBlue, "left edge, stretched up");
    expectAt(160, 287, kBlue, "top edge, stretched across");
    expectAt(160, 240, kGreen, "centre");
    // Filtering blends the first stretched texel with the edge; a little further in it is pure.
    expectAt(80, 240, kGreen, "centre, near the cap");
    expectAt(160, 186, kClear, "below the sprite");
}

TEST_F(GLFrame, SystemFontLabelDrawsGlyphsInItsColourInsideItsBox) {
    Label* label = Label::createWithSystemFont("HIT", "Arial", 40);
    ASSERT_NE(label, nullptr);
    label->setTextColor(Color4B(255, 255, 0, 255));
    label->setPosition(Vec2(160, 240));
    scene_->addChild(label);
    draw();
    const Size size = label->getContentSize();
    ASSERT_GT(size.width, 20);
    int inked = 0, stray = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const Px p = at(x, y);
            const bool lit = p.r > 200 && p.g > 200 && p.b < 60;
            const bool inside = std::abs(x - 160) <= size.width / 2 + 1 && std::abs(y - 240) <= size.height / 2 + 1;
            if (lit && inside) ++inked;
            if ((p.r | p.g | p.b) != 0 && !inside) ++stray;
        }
    EXPECT_GT(inked, 100) << "the glyphs of HIT fill a few hundred pixels";
    EXPECT_EQ(stray, 0) << "nothing is drawn outside the label's box";
    // A new string adds glyphs to a page that is already on the GPU: they must show too.
    label->setString("WOW");
    draw();
    int after = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const Px p = at(x, y);
            if (p.r > 200 && p.g > 200 && p.b < 60) ++after;
        }
    EXPECT_GT(after, 100);
}

TEST_F(GLFrame, TexturePixelsUpdatedAfterUploadAreDrawn) {
    Texture2D* t = solid(4, 4, kRed);
    Sprite* s = spriteAt(t, 100, 100);
    s->setScale(10);
    scene_->addChild(s);
    draw();
    expectAt(100, 100, kRed, "before the update");
    std::vector<uint8_t> green(4 * 4 * 4);
    for (size_t i = 0; i < green.size(); i += 4) {
        green[i + 1] = 255;
        green[i + 3] = 255;
    }
    t->updatePixels(0, 0, 4, 4, green.data());
    draw();
    expectAt(100, 100, kGreen, "after the update");
}

TEST_F(GLFrame, SmallPicturesShareAPageAndGoOutInOneDrawCall) {
    Texture2D* a = solid(8, 8, kRed);
    Texture2D* b = solid(8, 8, kGreen);
    for (int i = 0; i < 10; ++i) scene_->addChild(spriteAt(a, 10.f + i * 10, 10));
    scene_->addChild(spriteAt(b, 200, 10));
    scene_->addChild(LayerColor::create(Color4B(0, 0, 255, 255), 10, 10));  // solid colour, same page
    Sprite* glow = spriteAt(b, 220, 10);
    glow->setBlendMode(BlendMode::Additive);
    scene_->addChild(glow);
    // Wider than half a page: a texture of its own.
    Sprite* wide = spriteAt(solid(2100, 100, kWhite), 160, 400);
    wide->setScale(0.1f);
    scene_->addChild(wide);
    draw();
    const FrameCounters& c = Director::getInstance().getRenderer().lastFrame();
    EXPECT_EQ(c.drawCalls, 3u) << "the page, its additive quad, the wide picture";
    EXPECT_EQ(c.quads, 14u);
    EXPECT_EQ(c.textureSwitches, 2u);
    expectAt(100, 10, kRed, "last of the red run");
    expectAt(200, 10, kGreen, "the green picture from the same page");
    expectAt(5, 5, kBlue, "the solid colour from the same page");
    expectAt(220, 10, kGreen, "additive over black");
    expectAt(160, 400, kWhite, "the wide picture");
}

TEST_F(GLFrame, NeighboursInAPageDoNotBleedIntoAStretchedPicture) {
    // Made one after the other, so they sit side by side in the page.
    Texture2D* red = solid(4, 4, kRed);
    Texture2D* green = solid(4, 4, kGreen);
    Sprite* big = spriteAt(red, 100, 200);
    big->setScale(40);  // 2 x 2 points -> 80 x 80: every edge texel is stretched over 20 pixels
    scene_->addChild(big);
    scene_->addChild(spriteAt(green, 250, 200));
    draw();
    for (auto [x, y] : {std::pair{61, 200}, std::pair{139, 200}, std::pair{100, 161}, std::pair{100, 239}, std::pair{61, 161},
                        std::pair{139, 239}})
        expectAt(x, y, kRed, "edge of the stretched picture");
}

TEST_F(GLFrame, PicturesOfMixedSizesEachKeepTheirOwnPlaceInThePage) {
    // Thirty pictures of different sizes and colours, each shown as an 8-point tile of a grid: a
    // picture placed over another one in the page would show the wrong colour.
    std::vector<Px> colours;
    for (int i = 0; i < 30; ++i) {
        const Px c{i * 8, 255 - i * 8, (i * 37) % 256};
        colours.push_back(c);
        Texture2D* t = solid(20 + (i * 97) % 400, 20 + (i * 53) % 300, c);
        Sprite* s = spriteAt(t, 20.f + (i % 6) * 40, 40.f + (i / 6) * 40);
        s->setScaleX(8 / s->getContentSize().width);
        s->setScaleY(8 / s->getContentSize().height);
        scene_->addChild(s);
    }
    draw();
    for (int i = 0; i < 30; ++i)
        for (int dx : {-3, 0, 3})
            for (int dy : {-3, 0, 3}) {
                const Px got = at(20 + (i % 6) * 40 + dx, 40 + (i / 6) * 40 + dy);
                EXPECT_PRED3(near, got, colours[static_cast<size_t>(i)], 2)
                    << "picture " << i << " shows " << got << " at offset " << dx << ", " << dy;
            }
    EXPECT_EQ(Director::getInstance().getRenderer().lastFrame().drawCalls, 1u);
}

// A picture whose colour changes across it inside transparent margins (left, top, right,
// bottom, in pixels; straight alpha): texture coordinates off by a fraction of a texel show.
Texture2D* shaded(int w, int h, int l, int t, int r, int b) {
    Image img;
    img.width = w;
    img.height = h;
    img.rgba.assign(static_cast<size_t>(w * h * 4), 0);
    for (int y = t; y < h - b; ++y)
        for (int x = l; x < w - r; ++x) {
            uint8_t* p = &img.rgba[static_cast<size_t>((y * w + x) * 4)];
            p[0] = static_cast<uint8_t>(x * 255 / w);
            p[1] = static_cast<uint8_t>(y * 255 / h);
            p[2] = static_cast<uint8_t>((x * 7 + y * 3) % 256);
            p[3] = static_cast<uint8_t>(120 + (x + y) % 136);
        }
    return Texture2D::createWithImage(img, "shaded");
}

// The frame an atlas keeps of it: the margins cut but one texel, the offset (y up) moving the
// rect's centre from the picture's.
SpriteFrame* trimmed(Texture2D* t, int l, int top, int r, int b) {
    const float w = static_cast<float>(t->getPixelsWide()), h = static_cast<float>(t->getPixelsHigh());
    const Rect rect(static_cast<float>(l - 1), static_cast<float>(top - 1), w - static_cast<float>(l + r - 2),
                    h - static_cast<float>(top + b - 2));
    const Vec2 offset(rect.getMidX() - w / 2, h / 2 - rect.getMidY());
    return SpriteFrame::create(t, rect, offset, Size(w, h));
}

TEST_F(GLFrame, TrimmedAndCoveredSpritesDrawTheSamePixelsAsWholeOnes) {
    // The scene twice: whole pictures, then trimmed frames, the lower one also cut around the
    // opaque sprite drawn over it. Scaled, flipped and at fractions of a pixel.
    struct Pic {
        Texture2D* texture;
        int l, t, r, b;
        Vec2 at;
        float scale;
        bool flip;
    } pics[] = {
        {shaded(60, 44, 9, 9, 9, 9), 9, 9, 9, 9, Vec2(100.3f, 200.7f), 3.1f, false},
        {shaded(50, 40, 4, 3, 20, 12), 4, 3, 20, 12, Vec2(230.6f, 330.2f), 2.3f, true},
        {shaded(21, 33, 1, 5, 2, 1), 1, 5, 2, 1, Vec2(60.5f, 400.25f), 0.7f, false},
    };
    Texture2D* cover = solid(30, 30, kGreen);
    auto build = [&](bool cut) {
        scene_->removeAllChildren();
        scene_->addChild(LayerColor::create(Color4B(40, 40, 90, 255)));
        Sprite* first = nullptr;
        for (const Pic& p : pics) {
            Sprite* s = cut ? Sprite::createWithSpriteFrame(trimmed(p.texture, p.l, p.t, p.r, p.b))
                            : Sprite::createWithTexture(p.texture);
            s->setPosition(p.at);
            s->setScale(p.scale);
            s->setFlippedX(p.flip);
            scene_->addChild(s);
            if (!first) first = s;
        }
        Sprite* top = spriteAt(cover, 104.2f, 195.1f);
        top->setScale(1.7f);
        scene_->addChild(top);
        if (cut) first->setCoveredRects({Rect(0.5f, 0.5f, 14, 14)}, top);
    };
    build(false);
    draw();
    const std::vector<uint8_t> whole = pixels_;
    const double wholeArea = Director::getInstance().getRenderer().lastFrame().coveredPoints;
    build(true);
    draw();
    const double cutArea = Director::getInstance().getRenderer().lastFrame().coveredPoints;
    EXPECT_TRUE(sameAs(whole, 1));
    // The green square covers 25.5 points a side, the cut 23.8 of them.
    EXPECT_LT(cutArea, wholeArea - 23.8 * 23.8) << "the cut and trimmed parts are not drawn";
}

TEST_F(GLFrame, AShadeGivesThePixelsOfTheBlackLayersItStandsFor) {
    // The same scene darkened twice: by black layers around two holes, then by a shade with
    // those holes. Under it: see-through, additive and clipped sprites; over it: a sprite the
    // shade must leave alone. Holes at fractions of a pixel.
    const std::vector<Rect> holes = {Rect(50.3f, 60.6f, 80, 70.2f), Rect(100, 100, 150.5f, 40)};
    Texture2D* glow = shaded(40, 40, 2, 2, 2, 2);
    Texture2D* mask = solid(120, 80, kWhite);
    auto build = [&](bool shade) {
        scene_->removeAllChildren();
        scene_->addChild(LayerColor::create(Color4B(40, 90, 40, 255)));
        for (int i = 0; i < 6; ++i) {
            Sprite* s = spriteAt(shaded(50, 40, 4, 3, 6, 2), 40.0f + 45.3f * i, 90.0f + 50.7f * i);
            s->setScale(2.2f);
            s->setOpacity(static_cast<uint8_t>(120 + 25 * i));
            scene_->addChild(s);
        }
        Sprite* additive = spriteAt(glow, 160, 120);
        additive->setScale(3);
        additive->setBlendMode(BlendMode::Additive);
        scene_->addChild(additive);
        ClippingNode* clip = ClippingNode::create(spriteAt(mask, 0, 0));
        clip->setPosition(Vec2(120, 380));
        clip->addChild(spriteAt(solid(200, 200, kRed, 180), 0, 0));
        scene_->addChild(clip);
        if (shade) {
            LayerShade* dim = LayerShade::create(200, kW, kH);
            dim->setHoles(holes);
            scene_->addChild(dim);
        } else {
            for (const Rect& r : subtractRects(Rect(0, 0, kW, kH), holes)) {
                LayerColor* band = LayerColor::create(Color4B(0, 0, 0, 200), r.size.width, r.size.height);
                band->setPosition(r.origin);
                scene_->addChild(band);
            }
        }
        scene_->addChild(spriteAt(solid(60, 60, kBlue, 200), 120, 130));
    };
    build(false);
    draw();
    const std::vector<uint8_t> layers = pixels_;
    const FrameCounters drawn = Director::getInstance().getRenderer().lastFrame();
    build(true);
    draw();
    const FrameCounters shaded = Director::getInstance().getRenderer().lastFrame();
    ASSERT_EQ(shaded.shades, 1u);
    EXPECT_TRUE(sameAs(layers, 2));
    expectAt(90, 95, Px{40, 90, 40}, "the background in a hole");
    expectAt(10, 10, Px{9, 20, 9}, "the background outside the holes");
    const double holeArea = 80 * 70.2 + 150.5 * 40 - (130.3 - 100) * (130.8 - 100);
    EXPECT_NEAR(drawn.coveredPoints - shaded.coveredPoints, kW * kH - holeArea, 1) << "the shade covers nothing";
}

TEST_F(GLFrame, ScreenshotFileIsAnOpaquePngOfTheFrame) {
    scene_->addChild(spriteAt(solid(40, 40, kRed), 160, 240));
    const std::string path = ::testing::TempDir() + "/render_test_shot.png";
    std::string error;
    ASSERT_TRUE(saveScreenshotPNG(path, error)) << error;
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> bytes(1 << 20);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    std::remove(path.c_str());
    Image img;
    ASSERT_TRUE(img.decode(bytes.data(), bytes.size(), error)) << error;
    ASSERT_EQ(img.width, kW);
    ASSERT_EQ(img.height, kH);
    auto px = [&](int x, int yTop) { return &img.rgba[(static_cast<size_t>(yTop) * kW + x) * 4]; };
    // Centre red; the top-left corner is the clear colour, fully opaque.
    EXPECT_EQ(px(160, 240)[0], 255);
    EXPECT_EQ(px(160, 240)[1], 0);
    EXPECT_EQ(px(0, 0)[0], 0);
    EXPECT_EQ(px(0, 0)[3], 255);
    EXPECT_FALSE(writePNG("/nonexistent-dir/x.png", std::vector<uint8_t>(4, 0), 1, 1, error));
    EXPECT_NE(error.find("/nonexistent-dir/x.png"), std::string::npos);
}

}  // namespace
