// Pictures, textures and sprites: decoding, the cache's reports, quad corners and colours.
#include <zlib.h>

#include <cstring>

#include "SceneFixture.h"
#include "scene/Sprite.h"
#include "scene/SpriteFrame.h"
#include "scene/Texture.h"

using namespace engine;
using scenetest::cornerNear;

namespace {

class Pictures : public scenetest::SceneTest {};

// A PNG of any bit depth and colour type: IHDR, optional PLTE and tRNS, one IDAT of the raw rows
// (filter byte 0 each), IEND.
std::string rawPng(int w, int h, int depth, int colourType, const std::string& rows, const std::string& plte = "",
                   const std::string& trns = "") {
    // The eight signature bytes stand outside the chunk structure, with no length or checksum of
    // their own, so they are written before the first call to chunk.
    std::string out("\x89PNG\r\n\x1a\n", 8);
    // Appends one chunk to out: the body's length, the four type letters, the body and a checksum.
    // The order of the calls below is therefore the order of chunks in the file.
    auto chunk = [&](const char* type, const std::string& body) {
        // PNG stores its integers with the highest byte first. The cast keeps the low eight bits
        // of each shifted value, so 258 is written as 0, 0, 1, 2.
        auto be32 = [&](uint32_t v) {
            for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>(v >> s));
        };
        // The length counts the body alone, without the type letters, so the empty IEND chunk
        // writes 0.
        be32(static_cast<uint32_t>(body.size()));
        // Type and body are joined because the checksum runs over both. The explicit 4 takes
        // exactly the type letters.
        std::string tb = std::string(type, 4) + body;
        out += tb;
        // The length field stays out of the checksum, as PNG requires.
        be32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(tb.data()), static_cast<uInt>(tb.size()))));
    };
    // IHDR comes to 13 bytes: four each for width and height, then five single bytes.
    std::string ihdr;
    // Width goes before height. A side of 100000 is 0x000186A0 and becomes the bytes 00 01 86 A0.
    for (int v : {w, h})
        for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<char>(v >> s));
    // The three zeros are the compression method, the filter method and no interlacing. The braces
    // build the string from five separate characters, so the zero bytes are kept.
    ihdr += std::string{static_cast<char>(depth), static_cast<char>(colourType), 0, 0, 0};
    chunk("IHDR", ihdr);
    // PNG wants the palette before the transparency table and both before the pixel data. An empty
    // argument leaves its chunk out altogether.
    if (!plte.empty()) chunk("PLTE", plte);
    if (!trns.empty()) chunk("tRNS", trns);
    // compressBound gives the worst-case size for the buffer, and compress then puts the size
    // really used back into len. Without the cut to len below, the chunk would carry unused zero
    // bytes after the stream. Empty rows still give a valid, very short stream.
    uLongf len = compressBound(static_cast<uLong>(rows.size()));
    std::string z(len, '\0');
    compress(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<const Bytef*>(rows.data()),
             static_cast<uLong>(rows.size()));
    chunk("IDAT", z.substr(0, len));
    chunk("IEND", "");
    return out;
}

// Decoding must leave the colours straight, while the texture from the cache holds them multiplied
// by alpha. Both paths start from the same bytes, so a multiplication done in both places, or in
// neither, would show in the values.
TEST_F(Pictures, DecodedPixelsArePremultipliedOnceLoaded) {
    std::string png = pngBytes(2, 1, [](int x, int) { return x == 0 ? Color4B(255, 0, 0, 128) : Color4B(10, 200, 30, 255); });
    Image img;
    std::string err;
    ASSERT_TRUE(img.decode(reinterpret_cast<const uint8_t*>(png.data()), png.size(), err)) << err;
    EXPECT_EQ(img.width, 2);
    EXPECT_EQ(img.height, 1);
    EXPECT_FALSE(img.premultiplied);
    EXPECT_EQ(img.rgba[0], 255);  // straight as decoded
    writeFile("p.png", png);
    // The cache reads and decodes the file for itself, so img above has no part in this result.
    Texture2D* t = TextureCache::getInstance().addImage("p.png");
    ASSERT_NE(t, nullptr);
    // Red becomes 255 * 128 / 255 = 128 beside its alpha of 128. The second pixel is opaque and
    // keeps its values.
    const std::vector<uint8_t> expected{128, 0, 0, 128, 10, 200, 30, 255};
    EXPECT_EQ(t->getPixels(), expected);
    EXPECT_EQ(t->getContentSize(), Size(1, 0.5f));  // content scale 2
}

// Each input must fail with its own kind of message and leave the image without pixels.
TEST_F(Pictures, BrokenPicturesAreRefusedWithAReason) {
    std::string good = pngBytes(4, 4);
    // Sizes are refused from the header, before any pixel memory is taken.
    std::string huge = rawPng(100000, 100000, 8, 6, "");
    // One more than the longest side allowed. The height of 1 keeps the pixel count small, so it
    // is the side that is out of range and not the area.
    std::string wide = rawPng(Image::kMaxSide + 1, 1, 8, 6, "");
    std::string badCrc = good;
    // The checksum starts at byte 29: 8 of signature, 4 of length, 4 of type and 13 of IHDR body
    // come before it. Flipping one bit is sure to make it wrong while the header fields stay
    // valid.
    badCrc[29] ^= 1;  // the IHDR checksum
    // reason is a fragment that the error text must contain, so the message may say more than
    // that.
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"empty", "", "empty"},
        {"garbage", "this is not a picture at all", "not a picture"},
        {"truncated", good.substr(0, good.size() / 2), "corrupt"},
        {"absurd size", huge, "out of range"},
        {"one pixel too wide", wide, "out of range"},
        {"header checksum", badCrc, "corrupt"},
    };
    for (const Case& c : cases) {
        Image img;
        std::string err;
        EXPECT_FALSE(img.decode(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), err)) << c.what;
        EXPECT_NE(err.find(c.reason), std::string::npos) << c.what << ": " << err;
        // A refused picture must not leave half-decoded rows behind for a caller to pick up.
        EXPECT_TRUE(img.rgba.empty()) << c.what;
    }
}

// Each kind must come out as four bytes a pixel. The raw rows are built with explicit lengths
// because they begin with the zero filter byte, at which a plain C string would end.
TEST_F(Pictures, EveryPngKindDecodesToStraightRgba8) {
    using B = std::string;
    // In the palette case the row holds indices 1 and 0. Entry 1 is blue and has no entry in the
    // one-byte transparency table, so it is opaque; entry 0 is red with alpha 0x80. In the 1-bit
    // case the byte 0x80 starts with the bits 1 and 0, which gives a white pixel and then a black
    // one.
    struct Case {
        const char* what;
        std::string png;
        std::vector<uint8_t> rgba;
    } cases[] = {
        // 16 bits a channel keep their high byte.
        {"16-bit RGB", rawPng(1, 1, 16, 2, B("\0\x12\x34\x56\x78\x9a\xbc", 7)), {0x12, 0x56, 0x9a, 255}},
        {"16-bit grey and alpha", rawPng(1, 1, 16, 4, B("\0\x80\0\x40\0", 5)), {0x80, 0x80, 0x80, 0x40}},
        {"palette with transparency",
         rawPng(2, 1, 8, 3, B("\0\x01\x00", 3), B("\xff\0\0\0\0\xff", 6), B("\x80", 1)),
         {0, 0, 255, 255, 255, 0, 0, 128}},
        {"1-bit grey", rawPng(2, 1, 1, 0, B("\0\x80", 2)), {255, 255, 255, 255, 0, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        Image img;
        std::string err;
        ASSERT_TRUE(img.decode(reinterpret_cast<const uint8_t*>(c.png.data()), c.png.size(), err)) << c.what << ": " << err;
        // Comparing whole vectors checks the size as well. The red of 255 beside an alpha of 128
        // shows that the colours are still straight.
        EXPECT_EQ(img.rgba, c.rgba) << c.what;
    }
}

TEST_F(Pictures, OnlyPngIsReadWhateverTheFileIsCalled) {
    // Other formats the old decoder took on trust (a 16-bit PNM overflowed its buffer; a tiny
    // TGA asked for more memory than the limit) are refused by their first bytes.
    const std::string others[] = {
        std::string("P5\n2 2\n65535\n\0", 15),                              // 16-bit PNM
        std::string("\0\0\x0a\0\0\0\0\0\0\0\0\0\xff\x7f\xff\x7f\x20", 17),  // RLE TGA, 32767 x 32767
        std::string("GIF89a\1\0\1\0\0\0\0;", 14),
        std::string("BM\x1e\0\0\0\0\0\0\0\x1a\0\0\0", 14),
    };
    for (const std::string& bytes : others) {
        // Each round writes over the same name, whose .png ending must not sway the decoder.
        writeFile("other.png", bytes);
        Image img;
        std::string err;
        EXPECT_FALSE(img.decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), err));
        EXPECT_EQ(err, "not a picture (no PNG signature)");
        EXPECT_EQ(TextureCache::getInstance().addImage("other.png"), nullptr);
        // The cache reports a failing path once, so it is emptied before the next bytes take the
        // same name. The count of four below rests on this.
        TextureCache::getInstance().removeAllTextures();
    }
    // decode is given no path, so lines that name the file come from the cache: one for each of
    // the four formats.
    EXPECT_EQ(errorsContaining("\"other.png\": not a picture"), 4u);
}

TEST_F(Pictures, MissingOrCorruptPicturesAreReportedOnceAndYieldNull) {
    // The signature is right and what follows is not, so this file gets past the first check and
    // fails further in.
    writeFile("bad.png", "\x89PNG\r\n\x1a\n garbage");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(TextureCache::getInstance().addImage("images/none.png"), nullptr);
        EXPECT_EQ(TextureCache::getInstance().addImage("bad.png"), nullptr);
        // A sprite without its picture is not made at all, and asking by this route must not add a
        // second report.
        EXPECT_EQ(Sprite::create("images/none.png"), nullptr);
    }
    // This name was asked for six times, three through the cache and three through Sprite, and is
    // still logged once.
    EXPECT_EQ(errorsContaining("images/none.png"), 1u);
    EXPECT_EQ(errorsContaining("bad.png"), 1u);
}

// The two files have the same size, yet they must be separate textures. What makes two requests
// share one is the path.
TEST_F(Pictures, TexturesHaveUniqueIdsAndTheCacheSharesThem) {
    writePng("a.png", 2, 2);
    writePng("b.png", 2, 2);
    TextureCache& tc = TextureCache::getInstance();
    Texture2D* a = tc.addImage("a.png");
    Texture2D* b = tc.addImage("b.png");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(tc.addImage("a.png"), a);
    EXPECT_NE(a->getId(), b->getId());
    Texture2D* white = tc.getWhiteTexture();
    ASSERT_NE(white, nullptr);
    EXPECT_EQ(white->getPixelsWide(), 1);
    EXPECT_EQ(white->getPixels(), std::vector<uint8_t>({255, 255, 255, 255}));
    // The white texture is kept after the first request, so comparing pointers is enough.
    EXPECT_EQ(tc.getWhiteTexture(), white);
}

// Copied or handed over, a straight-alpha picture becomes the same premultiplied texture.
TEST_F(Pictures, TexturesFromImagesArePremultipliedWhetherCopiedOrMoved) {
    Image img;
    img.width = 2;
    img.height = 1;
    img.rgba = {200, 100, 50, 128, 10, 20, 30, 255};
    // The first pixel has alpha 128: 200 * 128 / 255 is about 100.4 and is stored as 100, and
    // likewise 100 gives 50 and 50 gives 25. The opaque pixel stays as it is.
    const std::vector<uint8_t> expected{100, 50, 25, 128, 10, 20, 30, 255};
    // Passing img as an lvalue must leave it untouched, because the same picture is handed over
    // further down. Had this call multiplied it in place, the two checks on img below would fail.
    RefPtr<Texture2D> copied = Texture2D::createWithImage(img, "copied");
    ASSERT_NE(copied.get(), nullptr);
    EXPECT_EQ(copied->getPixels(), expected);
    EXPECT_FALSE(img.premultiplied);
    EXPECT_EQ(img.rgba[0], 200);
    // img gives up its contents here and is not read again.
    RefPtr<Texture2D> moved = Texture2D::createWithImage(std::move(img), "moved");
    ASSERT_NE(moved.get(), nullptr);
    EXPECT_EQ(moved->getPixels(), expected);
    EXPECT_EQ(moved->getPixelsWide(), 2);
    Image broken;
    broken.width = broken.height = 2;
    // A 2 x 2 picture needs 2 * 2 * 4 = 16 bytes. Four are too few and creation must yield null,
    // since copying by the stated size would read past the end.
    broken.rgba.assign(4, 0);  // fewer bytes than the size says
    EXPECT_EQ(Texture2D::createWithImage(std::move(broken), "broken"), nullptr);
}

TEST_F(Pictures, GlyphPageWritesBumpTheVersionAndClipToTheTexture) {
    Image img;
    img.width = img.height = 2;
    img.rgba.assign(16, 0);
    // Marks the bytes as already multiplied, so the texture takes them without converting.
    img.premultiplied = true;
    RefPtr<Texture2D> t = Texture2D::createWithImage(img, "page");
    uint32_t v = t->getVersion();
    const uint8_t px[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // A 2 x 2 block at (1, 1) overlaps a 2 x 2 texture in the last pixel alone. That pixel starts
    // at byte (1 * 2 + 1) * 4 = 12, which is where 1, 2, 3, 4 are expected.
    t->updatePixels(1, 1, 2, 2, px);  // only its top-left pixel lands inside
    // The new version has to be greater than the old one; by how much is left open.
    EXPECT_GT(t->getVersion(), v);
    const std::vector<uint8_t> expected{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4};
    EXPECT_EQ(t->getPixels(), expected);
}

// ---- sprites ----

struct CornerCase {
    // One placement of a sprite inside a parent and the corners it should give. Positions are in
    // points and rotations in degrees, clockwise.
    const char* what;
    Vec2 parentPos;
    float parentScale, parentRotation;
    Vec2 pos, anchor;
    float scale, rotation;
    // Corners are named for the unturned sprite and stay with it as it turns. After a turn of 90
    // degrees about the origin, the top-left corner (0, 5) lies at (5, 0).
    Vec2 bl, br, tl, tr;
};

// The nested case goes like this for its bottom-left corner: the sprite at (10, 0) with a middle
// anchor puts it at (5, -2.5), the parent's scale of 2 makes that (10, -5), its quarter turn gives
// (-5, -10), and its position moves it to (95, 90).
TEST_F(Pictures, SpriteQuadCornersFollowNestedTransforms) {
    writePng("s.png", 20, 10);  // 10 x 5 points
    const CornerCase cases[] = {
        {"position, middle anchor",
         {0, 0},
         1,
         0,
         {100, 50},
         {0.5f, 0.5f},
         1,
         0,
         {95, 47.5f},
         {105, 47.5f},
         {95, 52.5f},
         {105, 52.5f}},
        {"scaled", {0, 0}, 1, 0, {100, 50}, {0.5f, 0.5f}, 2, 0, {90, 45}, {110, 45}, {90, 55}, {110, 55}},
        // clockwise: (x, y) -> (y, -x)
        {"rotated about its corner", {0, 0}, 1, 0, {0, 0}, {0, 0}, 1, 90, {0, 0}, {0, -10}, {5, 0}, {5, -10}},
        {"in a moved, scaled, rotated parent",
         {100, 100},
         2,
         90,
         {10, 0},
         {0.5f, 0.5f},
         1,
         0,
         {95, 90},
         {95, 70},
         {105, 90},
         {105, 70}},
        {"anchor top-right", {0, 0}, 1, 0, {10, 10}, {1, 1}, 1, 0, {0, 5}, {10, 5}, {0, 10}, {10, 10}},
    };
    for (const CornerCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the previous case's nodes, so that the one quad expected below is this case's
        // sprite.
        scene->removeAllChildren();
        Node* parent = Node::create();
        parent->setPosition(c.parentPos);
        parent->setScale(c.parentScale);
        parent->setRotation(c.parentRotation);
        scene->addChild(parent);
        Sprite* s = Sprite::create("s.png");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->getContentSize(), Size(10, 5));
        s->setPosition(c.pos);
        s->setAnchorPoint(c.anchor);
        s->setScale(c.scale);
        s->setRotation(c.rotation);
        parent->addChild(s);
        auto quads = draw().allQuads();
        ASSERT_EQ(quads.size(), 1u);
        // Compared with a tolerance, because sines and cosines of the rotation leave small
        // rounding errors.
        EXPECT_TRUE(cornerNear(quads[0].bl, c.bl.x, c.bl.y));
        EXPECT_TRUE(cornerNear(quads[0].br, c.br.x, c.br.y));
        EXPECT_TRUE(cornerNear(quads[0].tl, c.tl.x, c.tl.y));
        EXPECT_TRUE(cornerNear(quads[0].tr, c.tr.x, c.tr.y));
        // The picture's top row is v = 0.
        EXPECT_FLOAT_EQ(quads[0].tl.v, 0);
        EXPECT_FLOAT_EQ(quads[0].bl.v, 1);
        EXPECT_FLOAT_EQ(quads[0].br.u, 1);
    }
}

// Vertex colours must hold the node's colour times its parent's, with the opacity multiplied in as
// well.
TEST_F(Pictures, OpacityAndColourCascadeIntoPremultipliedVertexColours) {
    writePng("s.png", 4, 4);
    Node* parent = Node::create();
    scene->addChild(parent);
    Sprite* s = Sprite::create("s.png");
    parent->addChild(s);
    s->setColor(Color3B(255, 128, 0));
    parent->setOpacity(128);
    auto q = draw().allQuads();
    ASSERT_EQ(q.size(), 1u);
    // Alpha is 255 * 128 / 255 = 128. Red follows as 255 * 128 / 255 = 128, and green as 128 * 128
    // / 255, about 64.3, stored as 64.
    EXPECT_EQ(q[0].tr.a, 128);
    EXPECT_EQ(q[0].tr.r, 128);
    EXPECT_EQ(q[0].tr.g, 64);
    EXPECT_EQ(q[0].tr.b, 0);
    // Colours multiply channel by channel: the parent's 0 removes red, and its 255 leaves green at
    // 128. Full opacity then takes the alpha scaling out of the result.
    parent->setColor(Color3B(0, 255, 255));
    parent->setOpacity(255);
    q = draw().allQuads();
    EXPECT_EQ(q[0].bl.r, 0);
    EXPECT_EQ(q[0].bl.g, 128);
    EXPECT_EQ(q[0].bl.a, 255);
    s->setVisible(false);
    EXPECT_TRUE(draw().allQuads().empty());
}

TEST_F(Pictures, FrameSwapsChangeTextureCoordinatesAndSize) {
    // Rects are in pixels and the atlas has two pixels to a point, so big measures 20 x 10 points
    // and small 4 x 4.
    writeAtlas("atlas/a.plist", "a.png", 64, 32, {{"big", Rect(0, 0, 40, 20)}, {"small", Rect(40, 0, 8, 8)}});
    ASSERT_TRUE(SpriteFrameCache::getInstance().addSpriteFramesWithFile("atlas/a.plist"));
    Sprite* s = Sprite::createWithSpriteFrameName("big");
    ASSERT_NE(s, nullptr);
    // With the anchor at the corner the quad starts at the origin, so its top-right corner equals
    // the frame's size.
    s->setAnchorPoint(Vec2::ZERO);
    scene->addChild(s);
    EXPECT_EQ(s->getContentSize(), Size(20, 10));
    EXPECT_EQ(s->getSpriteFrameName(), "big");
    ASSERT_TRUE(s->setSpriteFrame("small"));
    EXPECT_EQ(s->getContentSize(), Size(4, 4));
    EXPECT_EQ(s->getSpriteFrameName(), "small");
    auto q = draw().allQuads();
    ASSERT_EQ(q.size(), 1u);
    // small covers pixels 40 to 48 across and 0 to 8 down, which gives u from 40/64 to 48/64 and v
    // from 0 at the top to 8/32 at the bottom.
    EXPECT_FLOAT_EQ(q[0].bl.u, 40.f / 64);
    EXPECT_FLOAT_EQ(q[0].tr.u, 48.f / 64);
    EXPECT_FLOAT_EQ(q[0].tr.v, 0);
    EXPECT_FLOAT_EQ(q[0].bl.v, 8.f / 32);
    EXPECT_TRUE(cornerNear(q[0].tr, 4, 4));
    // A missing frame keeps the current one.
    EXPECT_FALSE(s->setSpriteFrame("nope"));
    EXPECT_EQ(s->getSpriteFrameName(), "small");
    // Flipping swaps the left and right u values.
    s->setFlippedX(true);
    q = draw().allQuads();
    EXPECT_FLOAT_EQ(q[0].bl.u, 48.f / 64);
    EXPECT_FLOAT_EQ(q[0].br.u, 40.f / 64);
}

TEST_F(Pictures, FiveHundredSpritesFromOneAtlasAreOneDrawCall) {
    std::vector<std::pair<std::string, Rect>> frames;
    // Eight frames of 8 pixels side by side fill the 64-pixel width exactly.
    for (int i = 0; i < 8; ++i) frames.push_back({"f" + std::to_string(i), Rect(i * 8.f, 0, 8, 8)});
    writeAtlas("pieces.plist", "pieces.png", 64, 8, frames);
    ASSERT_TRUE(SpriteFrameCache::getInstance().addSpriteFramesWithFile("pieces.plist"));
    // Neighbouring sprites use different frames, so batching has to go by texture and not by
    // frame. They stand 20 to a row, 16 points apart.
    for (int i = 0; i < 500; ++i) {
        Sprite* s = Sprite::createWithSpriteFrameName("f" + std::to_string(i % 8));
        s->setPosition(static_cast<float>(i % 20) * 16, static_cast<float>(i / 20) * 16);
        scene->addChild(s);
    }
    draw();
    EXPECT_EQ(renderer->lastFrame().drawCalls, 1u);
    EXPECT_EQ(renderer->lastFrame().quads, 500u);
    // A sprite of another texture in the middle splits the run.
    writePng("other.png", 2, 2);
    Sprite* o = Sprite::create("other.png");
    scene->addChild(o);
    o->setLocalZOrder(0);
    // Raising the order to 1 puts this sprite behind o in the drawing sequence. That leaves 499
    // atlas sprites, then o, then one atlas sprite: three runs.
    scene->reorderChild(scene->getChildren()[250], 1);  // one atlas sprite after the other picture
    draw();
    EXPECT_EQ(renderer->lastFrame().drawCalls, 3u);
    // Blend modes split batches too.
    o->setBlendMode(BlendMode::Additive);
    draw();
    // The other texture already had a batch to itself, so the count stays at three and what
    // changes is the blend of the middle batch.
    ASSERT_EQ(renderer->batches.size(), 3u);
    EXPECT_EQ(renderer->batches[1].blend, BlendMode::Additive);
}

}  // namespace
