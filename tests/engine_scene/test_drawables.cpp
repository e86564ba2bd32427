// Nine-slice sprites, the bar progress timer, clipping nodes and draw nodes.
#include <algorithm>
#include <cmath>
#include <functional>

#include "SceneFixture.h"
#include "scene/ClippingNode.h"
#include "scene/Sprite.h"

using namespace engine;
using scenetest::cornerNear;

namespace {

class Drawables : public scenetest::SceneTest {};

// The quads come row by row from the top, left to right, so cell (row, col) is quad row * 3 + col.
// The cap insets rect is read as left, top, right and bottom widths, not as an origin and a size.
// With Rect(2, 3, 4, 5) on a 40 x 20 target the columns break at 2 and 40 - 4 = 36, and the rows
// at 20 - 3 = 17 and 5. In the 30 pixel source the same caps are doubled: columns at 4 and 30 - 8
// = 22, rows at 6 and 30 - 10 = 20.
TEST_F(Drawables, NineSliceKeepsCornersAndStretchesTheRest) {
    writePng("box.png", 30, 30);  // 15 x 15 points
    struct Case {
        const char* what;
        Rect insets;
        Size size;
        std::vector<float> dx, dy;  // target columns left to right, rows top to bottom (points)
        std::vector<float> sx, sy;  // source columns and rows (pixels, rows from the top)
    } cases[] = {
        {"insets", Rect(2, 3, 4, 5), Size(40, 20), {0, 2, 36, 40}, {20, 17, 5, 0}, {0, 4, 22, 30}, {0, 6, 20, 30}},
        {"zero insets are thirds", Rect::ZERO, Size(40, 20), {0, 5, 35, 40}, {20, 15, 5, 0}, {0, 10, 20, 30}, {0, 10, 20, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case draws alone, so the nine quads can only be its own.
        scene->removeAllChildren();
        Scale9Sprite* s = Scale9Sprite::create("box.png");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->getOriginalSize(), Size(15, 15));
        s->setCapInsets(c.insets);
        s->setAnchorPoint(Vec2::ZERO);
        s->setContentSize(c.size);
        scene->addChild(s);
        auto q = draw().allQuads();
        ASSERT_EQ(q.size(), 9u);
        // The nine pieces share one texture and must go out as one batch.
        EXPECT_EQ(renderer->lastFrame().drawCalls, 1u);
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col) {
                const Quad& k = q[row * 3 + col];
                SCOPED_TRACE(testing::Message() << "row " << row << " col " << col);
                // Points count upwards and dy runs from the top edge down, so a cell's bottom is
                // dy[row + 1]. Texture v counts from the top, so the cell's top is sy[row].
                EXPECT_TRUE(cornerNear(k.bl, c.dx[col], c.dy[row + 1]));
                EXPECT_TRUE(cornerNear(k.tr, c.dx[col + 1], c.dy[row]));
                EXPECT_FLOAT_EQ(k.bl.u, c.sx[col] / 30);
                EXPECT_FLOAT_EQ(k.tr.u, c.sx[col + 1] / 30);
                EXPECT_FLOAT_EQ(k.tl.v, c.sy[row] / 30);
                EXPECT_FLOAT_EQ(k.bl.v, c.sy[row + 1] / 30);
            }
    }
    // Narrower than its two caps: they shrink in proportion and the empty middle column goes.
    scene->removeAllChildren();
    Scale9Sprite* s = Scale9Sprite::create("box.png");
    s->setCapInsets(Rect(2, 3, 4, 5));
    s->setAnchorPoint(Vec2::ZERO);
    // The caps want 2 + 4 = 6 points but have 3, so both are halved to 1 and 2. Two columns by
    // three rows make 6 quads, and q[1] is the top right cap, from x = 1 to 3. The height still
    // fits, so the top row keeps its 3 points and starts at 17.
    s->setContentSize(Size(3, 20));
    scene->addChild(s);
    auto q = draw().allQuads();
    ASSERT_EQ(q.size(), 6u);
    EXPECT_TRUE(cornerNear(q[0].tr, 1, 20));
    EXPECT_TRUE(cornerNear(q[1].bl, 1, 17));
    EXPECT_TRUE(cornerNear(q[1].tr, 3, 20));
    EXPECT_EQ(Scale9Sprite::create("none.png"), nullptr);
}

// An axis with rate 1 shows the given share of the sprite, centred on the midpoint and then pushed
// back inside; an axis with rate 0 shows in full. Midpoint 0.9 at 40 percent would span 0.7 to
// 1.1, so it moves to 0.6 to 1, which is 30 to 50 points. Midpoint 1 at 25 percent gives 0.75 to 1
// by the same rule.
TEST_F(Drawables, ProgressBarRevealsFromTheMidpointAlongTheRate) {
    writePng("bar.png", 100, 20);  // 50 x 10 points
    struct Case {
        Vec2 mid, rate;
        float percent;
        float x0, x1, y0, y1;  // points
        float u0, u1, vTop, vBottom;
    } cases[] = {
        {{0, 0}, {1, 0}, 25, 0, 12.5f, 0, 10, 0, 0.25f, 0, 1},
        {{1, 0}, {1, 0}, 25, 37.5f, 50, 0, 10, 0.75f, 1, 0, 1},
        {{0.5f, 0}, {1, 0}, 50, 12.5f, 37.5f, 0, 10, 0.25f, 0.75f, 0, 1},
        {{0, 0.5f}, {0, 1}, 50, 0, 50, 2.5f, 7.5f, 0, 1, 0.25f, 0.75f},
        {{0, 0}, {0, 1}, 25, 0, 50, 0, 2.5f, 0, 1, 0.75f, 1},
        {{0.9f, 0}, {1, 0}, 40, 30, 50, 0, 10, 0.6f, 1, 0, 1},  // kept inside the sprite
        {{0, 0}, {1, 0}, 100, 0, 50, 0, 10, 0, 1, 0, 1},
    };
    ProgressTimer* p = ProgressTimer::create(Sprite::create("bar.png"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getContentSize(), Size(50, 10));
    p->setAnchorPoint(Vec2::ZERO);
    scene->addChild(p);
    // One timer serves all the cases, so each sets midpoint, rate and percentage afresh.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mid " << c.mid.x << "," << c.mid.y << " at " << c.percent);
        p->setMidpoint(c.mid);
        p->setBarChangeRate(c.rate);
        p->setPercentage(c.percent);
        auto q = draw().allQuads();
        ASSERT_EQ(q.size(), 1u);
        EXPECT_TRUE(cornerNear(q[0].bl, c.x0, c.y0));
        EXPECT_TRUE(cornerNear(q[0].tr, c.x1, c.y1));
        EXPECT_NEAR(q[0].bl.u, c.u0, 1e-5);
        EXPECT_NEAR(q[0].tr.u, c.u1, 1e-5);
        // v counts down from the top of the picture: the lowest quarter, y from 0 to 2.5, has v
        // from 0.75 to 1.
        EXPECT_NEAR(q[0].tr.v, c.vTop, 1e-5);
        EXPECT_NEAR(q[0].bl.v, c.vBottom, 1e-5);
    }
    p->setPercentage(0);
    // At zero no quad is sent at all, not one of zero width.
    EXPECT_TRUE(draw().allQuads().empty());
    p->setPercentage(150);
    EXPECT_EQ(p->getPercentage(), 100);
    p->setPercentage(-3);
    EXPECT_EQ(p->getPercentage(), 0);
    // NaN compares false with both limits, so a plain range check would let it through. The value
    // must still read 0.
    p->setPercentage(std::nanf(""));
    EXPECT_EQ(p->getPercentage(), 0);
    // The timer's own opacity tints the quad.
    p->setPercentage(100);
    p->setOpacity(51);
    // The picture is opaque white, so the quad's alpha is the timer's 51 itself.
    EXPECT_EQ(draw().allQuads()[0].tl.a, 51);
}

TEST_F(Drawables, ClippingDrawsStencilThenChildrenBetweenStencilCalls) {
    writePng("mask.png", 20, 20);
    writePng("piece.png", 4, 4);
    Sprite* mask = Sprite::create("mask.png");
    mask->setAnchorPoint(Vec2::ZERO);
    ClippingNode* clip = ClippingNode::create(mask);
    clip->setPosition(100, 100);
    clip->addChild(Sprite::create("piece.png"));
    scene->addChild(clip);
    // The mask is not among the node's children, yet it must run because its clip is on the stage.
    EXPECT_TRUE(mask->isRunning());

    auto& r = draw();
    // The first draw is the mask, between "stencil+" and "stencil="; the second is the piece,
    // tested against that mask until "stencil-" takes it off.
    EXPECT_EQ(r.events, (std::vector<std::string>{"stencil+ 1.00", "draw 1", "stencil=", "draw 1", "stencil-"}));
    ASSERT_EQ(r.batches.size(), 2u);
    // The mask has its anchor at zero and no position of its own, so it lands exactly at the
    // clip's (100, 100).
    EXPECT_TRUE(cornerNear(r.batches[0].quads[0].bl, 100, 100));  // the stencil is in the clip's coordinates
    EXPECT_EQ(r.lastFrame().stencilOps, 3u);

    clip->setInverted(true);
    clip->setAlphaThreshold(0.5f);
    EXPECT_EQ(draw().events.front(), "stencil+ inverted 0.50");

    // Nested clips pop in order.
    ClippingNode* inner = ClippingNode::create(Sprite::create("mask.png"));
    inner->addChild(Sprite::create("piece.png"));
    clip->addChild(inner);
    // The inner clip is drawn as a child, inside the outer one's content phase, so its three
    // stencil calls fall before the outer pop. It has its own settings: not inverted, with the
    // default threshold of 1.
    EXPECT_EQ(draw().events, (std::vector<std::string>{"stencil+ inverted 0.50", "draw 1", "stencil=", "draw 1", "stencil+ 1.00",
                                                       "draw 1", "stencil=", "draw 1", "stencil-", "stencil-"}));

    // The stencil enters and leaves with its node, also when it is replaced on the stage.
    Sprite* other = Sprite::create("mask.png");
    clip->setStencil(other);
    EXPECT_FALSE(mask->isRunning());
    EXPECT_TRUE(other->isRunning());
    // Held across the removal, so the clip and its stencil are not freed before the stencil's
    // state is read.
    RefPtr<ClippingNode> keep(clip);
    clip->removeFromParent();
    EXPECT_FALSE(other->isRunning());
}

TEST_F(Drawables, ClippingWithoutStencilShowsNothingOrInvertedEverything) {
    writePng("piece.png", 4, 4);
    ClippingNode* clip = ClippingNode::create();
    clip->addChild(Sprite::create("piece.png"));
    scene->addChild(clip);
    // Neither a draw nor a stencil call may be made, even though the clip has a child.
    EXPECT_TRUE(draw().events.empty());
    clip->setInverted(true);
    // Inverted with no mask, nothing is cut away, so the child is drawn plainly and without
    // stencil calls.
    EXPECT_EQ(draw().events, std::vector<std::string>{"draw 1"});
}

TEST_F(Drawables, DrawNodeShapesUseTheWhiteTextureAndStraightColours) {
    DrawNode* d = DrawNode::create();
    scene->addChild(d);
    // The corners are given in the wrong order on purpose: (30, 20) first must still give a quad
    // from (10, 10) to (30, 20).
    d->drawSolidRect(Vec2(30, 20), Vec2(10, 10), Color4F(1, 0, 0, 0.5f));
    auto q = draw().allQuads();
    ASSERT_EQ(q.size(), 1u);
    // A null texture is how a batch of plain colour reaches the renderer.
    EXPECT_EQ(renderer->batches[0].texture, nullptr);
    EXPECT_TRUE(cornerNear(q[0].bl, 10, 10));
    EXPECT_TRUE(cornerNear(q[0].tr, 30, 20));
    // Red is 1 but arrives as 128, so the vertex colour is already multiplied by the alpha of 0.5,
    // and 127.5 rounds up.
    EXPECT_EQ(q[0].bl.r, 128);
    EXPECT_EQ(q[0].bl.g, 0);
    EXPECT_EQ(q[0].bl.a, 128);
    d->setOpacity(128);
    // The node's opacity multiplies the shape's own alpha: 0.5 * 128 = 64.
    EXPECT_EQ(draw().allQuads()[0].tr.a, 64);

    d->clear();
    d->drawRect(Vec2(0, 0), Vec2(10, 10), Color4F::WHITE, 2);
    d->drawDot(Vec2(50, 50), 4, Color4F::WHITE);
    q = draw().allQuads();
    // The outline is four bars, and the dot is a fan of 24 segments.
    EXPECT_EQ(q.size(), 4u + 24u);
    EXPECT_EQ(renderer->lastFrame().drawCalls, 1u);
    EXPECT_TRUE(cornerNear(q[0].bl, 0, 0));  // the bottom bar
    // The bar is 2 thick and lies inside the rect, from y = 0 to 2.
    EXPECT_TRUE(cornerNear(q[0].tr, 10, 2));
    // Each segment of the dot has one corner at the centre and another on the circle of radius 4.
    for (size_t i = 4; i < q.size(); ++i) {
        EXPECT_TRUE(cornerNear(q[i].bl, 50, 50));
        EXPECT_NEAR(std::hypot(q[i].tl.x - 50, q[i].tl.y - 50), 4, 1e-4);
    }
}

// What is left of a rect once holes are cut out: pieces that do not overlap, miss every hole
// and add up to the rect's area less the holes' (the holes here do not overlap each other).
TEST(SubtractRects, PiecesTileTheRectOutsideTheHoles) {
    // The number of pieces is fixed as well as their area, because each piece becomes a quad to
    // draw. A hole in the middle leaves four, and one across the bottom, which covers y up to 3,
    // leaves a single 10 x 7 piece.
    struct Case {
        const char* what;
        std::vector<Rect> holes;
        size_t pieces;
    } cases[] = {
        {"no hole", {}, 1},
        {"a hole outside", {Rect(50, 50, 5, 5)}, 1},
        {"a hole over all", {Rect(-1, -1, 50, 50)}, 0},
        {"a hole in the middle", {Rect(4, 4, 2, 2)}, 4},
        {"a hole across the bottom", {Rect(-5, -5, 30, 8)}, 1},
        {"a hole over one side", {Rect(6, -2, 10, 30)}, 1},
        {"a grid of cells", {Rect(1, 1, 3, 3), Rect(6, 1, 3, 3), Rect(1, 6, 3, 3), Rect(6, 6, 3, 3)}, 9},
        {"side by side holes", {Rect(0, 0, 5, 10), Rect(5, 0, 5, 10)}, 0},
    };
    const Rect r(0, 0, 10, 10);
    // The comparisons are strict, so pieces that share an edge do not count as overlapping.
    auto overlap = [](const Rect& a, const Rect& b) {  // more than an edge in common
        return a.getMinX() < b.getMaxX() && b.getMinX() < a.getMaxX() && a.getMinY() < b.getMaxY() && b.getMinY() < a.getMaxY();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Rect> out = subtractRects(r, c.holes);
        EXPECT_EQ(out.size(), c.pieces);
        float area = 0, holes = 0;
        for (const Rect& h : c.holes) {
            // Cuts the hole to the rect before taking its area. Width and height must each be
            // checked: the hole at (50, 50) gives -40 for both, and their product would count as
            // 1600.
            const float w = std::min(r.getMaxX(), h.getMaxX()) - std::max(r.getMinX(), h.getMinX());
            const float t = std::min(r.getMaxY(), h.getMaxY()) - std::max(r.getMinY(), h.getMinY());
            if (w > 0 && t > 0) holes += w * t;
        }
        for (size_t i = 0; i < out.size(); ++i) {
            area += out[i].size.width * out[i].size.height;
            EXPECT_TRUE(r.containsPoint(out[i].origin) && out[i].getMaxX() <= r.getMaxX() && out[i].getMaxY() <= r.getMaxY());
            for (const Rect& h : c.holes) EXPECT_FALSE(overlap(out[i], h)) << "piece " << i;
            // Checks each pair of pieces once.
            for (size_t j = 0; j < i; ++j) EXPECT_FALSE(overlap(out[i], out[j])) << "pieces " << j << " and " << i;
        }
        // For the grid of cells this is 100 - 4 * 9 = 64.
        EXPECT_FLOAT_EQ(area, 100 - holes);
    }
}

// A sprite cut around what covers it keeps its texture where it still draws.
TEST_F(Drawables, ACoveredSpriteDrawsTheRestWithTheSameTextureCoordinates) {
    writePng("bg.png", 40, 20);  // 20 x 10 points
    Sprite* s = Sprite::create("bg.png");
    s->setAnchorPoint(Vec2::ZERO);
    // Hides the left 10 of 20 points. The rest is one quad from x = 10, and its u starts at 0.5,
    // so the picture is cut and not squeezed.
    s->setCoveredRects({Rect(0, 0, 10, 10)});
    scene->addChild(s);
    auto q = draw().allQuads();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_TRUE(cornerNear(q[0].bl, 10, 0));
    EXPECT_TRUE(cornerNear(q[0].tr, 20, 10));
    EXPECT_FLOAT_EQ(q[0].bl.u, 0.5f);
    EXPECT_FLOAT_EQ(q[0].tr.u, 1);
    EXPECT_FLOAT_EQ(q[0].tr.v, 0);
    EXPECT_FLOAT_EQ(q[0].bl.v, 1);

    // Rects in another node's space follow that node, and count only while it is shown.
    Node* cover = Node::create();
    scene->addChild(cover);
    s->setCoveredRects({Rect(0, 0, 5, 10)}, cover);
    // Moved after the rects were set: they must be worked out at drawing time. The rect 0 to 5 now
    // covers 15 to 20, so the sprite ends at 15.
    cover->setPosition(Vec2(15, 0));
    q = draw().allQuads();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_TRUE(cornerNear(q[0].tr, 15, 10));
    cover->setVisible(false);
    q = draw().allQuads();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_TRUE(cornerNear(q[0].tr, 20, 10)) << "a hidden cover covers nothing";
    cover->setVisible(true);
    // A turned rect is no longer aligned with the sprite's axes, so it cannot be cut out and the
    // sprite is drawn whole.
    cover->setRotation(30);
    q = draw().allQuads();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_TRUE(cornerNear(q[0].tr, 20, 10)) << "a turned cover is not cut around";
}

// Sizes are compared with plain ==, which suits the whole numbers used here.
bool sameRect(const Rect& a, const Rect& b) {
    return a.origin == b.origin && a.size.width == b.size.width && a.size.height == b.size.height;
}

// A shade darkens the batches its scene draws before it and covers nothing; where it cannot
// stand in for its black quads (turned, clipped, too many holes, a second one), it draws them.
TEST_F(Drawables, AShadeDarkensWhatIsDrawnBeforeItOrDrawsItsQuadsAroundTheHoles) {
    writePng("piece.png", 20, 20);  // 10 x 10 points
    // Points covered when drawn: two sprites of 10 x 10 are 200, and the layer's 100 x 50 less its
    // 30 x 20 hole is 4400. A case adds pieces when a layer has to draw black quads, so the sum
    // shows which way was taken.
    const double sprites = 2 * 100, pieces = 100 * 50 - 30 * 20;
    struct Case {
        const char* what;
        std::function<void(Node* holder, LayerShade* shade)> set;
        bool clipped;
        bool shades;
        double covered;
    } cases[] = {
        {"plain", [](Node*, LayerShade*) {}, false, true, sprites},
        {"moved and scaled", [](Node* h, LayerShade*) { h->setPosition(10, 20), h->setScale(2); }, false, true, sprites},
        {"turned", [](Node* h, LayerShade*) { h->setPosition(200, 200), h->setRotation(90); }, false, false, sprites + pieces},
        {"under a clip", [](Node*, LayerShade*) {}, true, false, sprites + pieces},
        {"five holes", [](Node*, LayerShade* s) { s->setHoles(std::vector<Rect>(5, Rect(20, 10, 30, 20))); }, false, false,
         sprites + pieces},
        {"hidden", [](Node* h, LayerShade*) { h->setVisible(false); }, false, false, sprites},
        {"clear", [](Node*, LayerShade* s) { s->setOpacity(0); }, false, false, sprites},
        {"a second one",
         [](Node* h, LayerShade*) {
             // The first layer becomes the frame's shade. This one has to draw its own quads, so
             // one batch is shaded and its 4400 points are added as well.
             LayerShade* more = LayerShade::create(100, 100, 50);
             more->setHoles({Rect(20, 10, 30, 20)});
             h->getParent()->addChild(more);
         },
         false, true, sprites + pieces},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scene->removeAllChildren();
        // Two like sprites at the same place, one added before the shade and one after, so just
        // the first may be drawn as shaded.
        scene->addChild(Sprite::create("piece.png"));
        scene->getChildren().back()->setPosition(50, 50);
        Node* holder = Node::create();
        if (c.clipped) {
            ClippingNode* clip = ClippingNode::create();
            clip->setInverted(true);  // no stencil: everything shows
            holder = clip;
        }
        scene->addChild(holder);
        LayerShade* shade = LayerShade::create(200, 100, 50);
        shade->setHoles({Rect(20, 10, 30, 20)});
        holder->addChild(shade);
        scene->addChild(Sprite::create("piece.png"));  // over it: not darkened
        scene->getChildren().back()->setPosition(50, 50);
        // Runs once the tree is complete: the last case reaches the scene through the holder's
        // parent.
        c.set(holder, shade);
        auto& r = draw();
        const auto shadedDraws = std::count_if(r.events.begin(), r.events.end(),
                                               [](const std::string& e) { return e.find("shaded") != std::string::npos; });
        // Counted from the renderer's events and again from the frame's statistics; the two must
        // agree.
        EXPECT_EQ(shadedDraws, c.shades ? 1 : 0);
        EXPECT_EQ(r.lastFrame().shades, c.shades ? 1u : 0u);
        if (c.shades) {
            EXPECT_EQ(r.events.front(), "draw 1 shaded");
        }
        // A layer that is hidden or fully clear must cost nothing: no shade, and just the sprites'
        // 200 points.
        EXPECT_NEAR(r.lastFrame().coveredPoints, c.covered, 1e-3);
        EXPECT_EQ(r.getShade(), nullptr) << "no shade outlives the frame";
    }

    // The shade stands for the layer where it is on screen, in design points.
    scene->removeAllChildren();
    scene->addChild(Sprite::create("piece.png"));
    Node* holder = Node::create();
    holder->setPosition(10, 20);
    holder->setScale(2);
    scene->addChild(holder);
    LayerShade* shade = LayerShade::create(200, 100, 50);
    shade->setHoles({Rect(20, 10, 30, 20)});
    holder->addChild(shade);
    // Refers to the copy the capturing renderer keeps, since the live shade is gone by now.
    // Another draw would overwrite it.
    const Shade& s = draw().shade;
    // Opacity 200 leaves 255 - 200 = 55 parts of the light.
    EXPECT_NEAR(s.factor, 55.0 / 255, 1e-6);
    // The holder's scale of 2 turns 100 x 50 into 200 x 100, placed at its position (10, 20).
    EXPECT_TRUE(sameRect(s.area, Rect(10, 20, 200, 100)));
    ASSERT_EQ(s.holes.size(), 1u);
    // The hole goes through the same transform: x = 10 + 20 * 2 = 50, y = 20 + 10 * 2 = 40, and 30
    // x 20 becomes 60 x 40.
    EXPECT_TRUE(sameRect(s.holes[0], Rect(50, 40, 60, 40)));
}

}  // namespace
