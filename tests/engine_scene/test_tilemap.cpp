// Tile maps: layers from the file, sizes in points, tiles drawn from the top row, and tiles
// set and removed at run time.
#include <cmath>

#include "SceneFixture.h"
#include "scene/TileMap.h"

using namespace engine;
using scenetest::cornerNear;

namespace {

// Sizes in the file are pixels. The bg layer holds six tiles and the hidden fg layer one:
// 2147483650 is 2147483648, the horizontal flip bit, plus GID 2. Tile id 2 with a firstgid of 1 is
// GID 3, the one that carries a property.
const char* kTmx = R"(<?xml version="1.0" encoding="UTF-8"?>
<map version="1.10" orientation="orthogonal" renderorder="right-down" width="4" height="3" tilewidth="16" tileheight="16" infinite="0">
 <tileset firstgid="1" name="t" tilewidth="16" tileheight="16" tilecount="4" columns="2">
  <image source="tiles.png" width="32" height="32"/>
  <tile id="2"><properties><property name="kind" value="grass"/></properties></tile>
 </tileset>
 <layer id="1" name="bg" width="4" height="3">
  <data encoding="csv">
1,2,3,4,
0,0,0,0,
4,0,0,1
</data>
 </layer>
 <layer id="2" name="fg" width="4" height="3" opacity="0.5" visible="0">
  <data encoding="csv">
0,0,0,0,
0,2147483650,0,0,
0,0,0,0
</data>
 </layer>
</map>
)";

class TileMaps : public scenetest::SceneTest {
protected:
    // Writes the map, with its tileset picture beside it because the map names the picture
    // relative to its own folder. Passing false leaves the picture out. A map that was refused
    // comes back as null and is not added to the scene.
    TileMap* load(bool withPicture = true) {
        if (withPicture) writePng("level/tiles.png", 32, 32);
        writeFile("level/m1.tmx", kTmx);
        TileMap* m = TileMap::create("level/m1.tmx");
        if (m) scene->addChild(m);
        return m;
    }
};

TEST_F(TileMaps, LayersSizesAndPropertiesComeFromTheFile) {
    TileMap* m = load();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getMapSize(), Size(4, 3));
    // 16 pixels are 8 points, so 4 x 3 tiles make a map of 32 x 24 points.
    EXPECT_EQ(m->getTileSize(), Size(8, 8));
    EXPECT_EQ(m->getContentSize(), Size(32, 24));
    ASSERT_EQ(m->getChildrenCount(), 2u);
    // Layers become children in file order. The casts yield null for any other kind of node, which
    // the assertion below catches.
    auto* bg = dynamic_cast<TileMapLayer*>(m->getChildren()[0]);
    auto* fg = dynamic_cast<TileMapLayer*>(m->getChildren()[1]);
    ASSERT_TRUE(bg && fg);
    EXPECT_EQ(bg->getLayerName(), "bg");
    EXPECT_EQ(m->getLayer("fg"), fg);
    EXPECT_EQ(m->getLayer("none"), nullptr);
    EXPECT_EQ(fg->getLayerSize(), Size(4, 3));
    EXPECT_FALSE(fg->isVisible());
    // 0.5 * 255 is 127.5, rounded up.
    EXPECT_EQ(fg->getOpacity(), 128);
    EXPECT_EQ(bg->getTileGIDAt(Vec2(1, 0)), 2u);
    EXPECT_EQ(bg->getTileGIDAt(Vec2(0, 2)), 4u);
    EXPECT_EQ(fg->getTileGIDAt(Vec2(1, 1)), 2u);  // flip bits masked off
    // Reading outside the layer answers 0, the same as an empty cell.
    EXPECT_EQ(bg->getTileGIDAt(Vec2(9, 9)), 0u);
    // With three rows of 8 points, row 0 has its lower edge at (3 - 1 - 0) * 8 = 16.
    EXPECT_EQ(bg->getPositionAt(Vec2(0, 0)), Vec2(0, 16));  // row 0 is the top row
    EXPECT_TRUE(m->hasPropertiesForGID(3));
    EXPECT_EQ(valueAt(m->getPropertiesForGID(3), "kind").asString(), "grass");
    EXPECT_FALSE(m->hasPropertiesForGID(1));
    // A GID without properties gives an empty map, so callers can read it without asking first.
    EXPECT_TRUE(m->getPropertiesForGID(1).empty());
}

TEST_F(TileMaps, TilesDrawFromTheTopRowWithTheirTilesetRects) {
    TileMap* m = load();
    ASSERT_NE(m, nullptr);
    auto& r = draw();
    EXPECT_EQ(r.lastFrame().drawCalls, 1u);
    auto q = r.allQuads();
    ASSERT_EQ(q.size(), 6u);  // the hidden layer draws nothing
    EXPECT_TRUE(cornerNear(q[0].bl, 0, 16));
    EXPECT_TRUE(cornerNear(q[0].tr, 8, 24));
    // GID 1 is the first 16-pixel tile of a 32-pixel picture, so u and v run from 0 to 0.5.
    EXPECT_FLOAT_EQ(q[0].tl.u, 0);
    EXPECT_FLOAT_EQ(q[0].tl.v, 0);
    EXPECT_FLOAT_EQ(q[0].br.u, 0.5f);
    EXPECT_FLOAT_EQ(q[0].br.v, 0.5f);
    // Empty cells make no quads: four come from the top row, none from the middle one, and index 4
    // is the first tile of the bottom row.
    EXPECT_TRUE(cornerNear(q[4].bl, 0, 0));  // GID 4 at the bottom-left: the tileset's last tile
    EXPECT_FLOAT_EQ(q[4].bl.u, 0.5f);
    EXPECT_FLOAT_EQ(q[4].bl.v, 1);
    EXPECT_EQ(q[0].bl.a, 255);

    // The fg layer follows bg, so its single tile is the last quad.
    m->getLayer("fg")->setVisible(true);
    q = draw().allQuads();
    ASSERT_EQ(q.size(), 7u);
    const Quad& flipped = q[6];  // horizontally flipped GID 2 at (1, 1)
    // Column 1 starts at x = 8, and row 1 at y = (3 - 1 - 1) * 8 = 8. GID 2 covers u from 0.5 to
    // 1, and the flip puts the 1 on the left.
    EXPECT_TRUE(cornerNear(flipped.bl, 8, 8));
    EXPECT_FLOAT_EQ(flipped.bl.u, 1);
    EXPECT_FLOAT_EQ(flipped.br.u, 0.5f);
    EXPECT_EQ(flipped.bl.a, 128);
}

// An image collection (ids with gaps): each tile draws its own whole picture on its cell.
TEST_F(TileMaps, ImageCollectionTilesDrawTheirOwnPictures) {
    writePng("level/leaf.png", 80, 80);
    writePng("level/stone.png", 80, 160);
    // Ids 0 and 3 become GIDs 1 and 4, and the ids between them have no picture.
    writeFile("level/deco.tsx", R"(<tileset name="deco" tilewidth="80" tileheight="160" tilecount="2" columns="0">
 <tile id="0"><image width="80" height="80" source="leaf.png"/></tile>
 <tile id="3"><image width="80" height="160" source="stone.png"/></tile></tileset>)");
    // The second cell, 2147483652, is the horizontal flip bit plus GID 4.
    writeFile("level/c.tmx", R"(<map orientation="orthogonal" width="2" height="1" tilewidth="80" tileheight="80">
 <tileset firstgid="1" source="deco.tsx"/>
 <layer name="deco" width="2" height="1"><data encoding="csv">1,2147483652</data></layer></map>)");
    TileMap* m = TileMap::create("level/c.tmx");
    ASSERT_NE(m, nullptr);
    scene->addChild(m);
    auto& r = draw();
    EXPECT_EQ(r.lastFrame().drawCalls, 2u);  // one picture each
    auto q = r.allQuads();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_TRUE(cornerNear(q[0].bl, 0, 0));
    EXPECT_TRUE(cornerNear(q[0].tr, 40, 40));
    EXPECT_TRUE(cornerNear(q[1].bl, 40, 0));
    // The stone is 80 x 160 pixels, so 40 x 80 points on a cell of 40 x 40.
    EXPECT_TRUE(cornerNear(q[1].tr, 80, 80));  // taller than its cell, standing on it
    EXPECT_FLOAT_EQ(q[1].bl.u, 1);             // flipped horizontally
    EXPECT_FLOAT_EQ(q[1].br.u, 0);
    // GID 2 would be id 1, which falls in the gap, so the cell keeps its leaf.
    m->getLayer("deco")->setTileGID(2, Vec2(0, 0));  // a deleted tile: nothing changes
    EXPECT_EQ(m->getLayer("deco")->getTileGIDAt(Vec2(0, 0)), 1u);
}

TEST_F(TileMaps, SetAndRemoveShowAtOnceAndBadCellsChangeNothing) {
    TileMap* m = load();
    ASSERT_NE(m, nullptr);
    TileMapLayer* bg = m->getLayer("bg");
    // This cell was empty, so the six tiles of the layer become seven.
    bg->setTileGID(3, Vec2(1, 1));
    EXPECT_EQ(bg->getTileGIDAt(Vec2(1, 1)), 3u);
    EXPECT_EQ(draw().allQuads().size(), 7u);
    bg->removeTileAt(Vec2(0, 0));
    EXPECT_EQ(bg->getTileGIDAt(Vec2(0, 0)), 0u);
    EXPECT_EQ(draw().allQuads().size(), 6u);
    // Setting GID 0 empties the cell, as removeTileAt does.
    bg->setTileGID(0, Vec2(1, 1));
    EXPECT_EQ(draw().allQuads().size(), 5u);

    // From here the error counts belong to the refused calls alone.
    clearLog();
    bg->setTileGID(99, Vec2(2, 1));  // no tileset holds it
    // The map has 4 columns and 3 rows, so column 4 and row 3 are the first ones past the edge.
    bg->setTileGID(1, Vec2(4, 0));
    bg->setTileGID(1, Vec2(-1, 0));
    // NaN compares false with everything, so a plain test for less than 0 or beyond the width
    // would let it through, and turning it into an integer is undefined.
    bg->setTileGID(1, Vec2(std::nanf(""), 0));
    bg->removeTileAt(Vec2(0, 3));
    EXPECT_EQ(bg->getTileGIDAt(Vec2(2, 1)), 0u);
    EXPECT_EQ(draw().allQuads().size(), 5u);
    EXPECT_EQ(errorsContaining("GID 99"), 1u);
    EXPECT_EQ(errorsContaining("outside"), 3u);
}

TEST_F(TileMaps, BrokenMapsAreRefusedAndMissingPicturesDrawNothing) {
    // The tag is not closed, so the file exists but cannot be parsed.
    writeFile("level/bad.tmx", "<map width=\"4\"");
    EXPECT_EQ(TileMap::create("level/bad.tmx"), nullptr);
    EXPECT_EQ(TileMap::create("level/none.tmx"), nullptr);
    EXPECT_EQ(errorsContaining("level/bad.tmx"), 1u);
    EXPECT_EQ(errorsContaining("level/none.tmx"), 1u);

    clearLog();
    // Without its picture the map still loads and its GIDs can be read; there is just nothing to
    // draw. The picture is reported once, although two layers use it.
    TileMap* m = load(false);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getLayer("bg")->getTileGIDAt(Vec2(0, 0)), 1u);
    EXPECT_TRUE(draw().allQuads().empty());
    EXPECT_EQ(errorsContaining("level/tiles.png"), 1u);
}

}  // namespace
