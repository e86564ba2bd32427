#pragma once
// A TMX tile map as nodes: one TileMapLayer per map layer, drawn from the tilesets' pictures.
// Tile coordinates (x, row) have row 0 at the top. GIDs have their flip bits masked off.
// Sizes are points: a tile is its pixel size / content scale, the map and each layer are
// width x tileWidth by height x tileHeight. The map and its layers have their anchor at the
// bottom-left. Layers are children in file order (z 0, 1, ...), keep the file's visibility
// and opacity, draw rows from the top down, a tile's picture standing on its cell's bottom-left
// corner, flipped as its flip bits say; a tile of an image collection draws its whole picture
// the same way. Tiles whose picture is missing draw nothing.
#include <string>
#include <vector>

#include "base/Value.h"
#include "io/TmxReader.h"
#include "scene/Node.h"
#include "scene/Texture.h"

namespace engine {

class TileMap;

class TileMapLayer : public Node {
public:
    const char* getClassName() const override { return "TileMapLayer"; }
    const std::string& getLayerName() const { return layerName_; }
    Size getLayerSize() const;                           // in tiles
    uint32_t getTileGIDAt(const Vec2& tileCoord) const;  // 0 when empty or outside
    // Shows at once. The flip bits of gid are kept for drawing; a GID that no tileset holds,
    // or a cell outside the layer, changes nothing (logged). GID 0 removes the tile.
    void setTileGID(uint32_t gid, const Vec2& tileCoord);
    void removeTileAt(const Vec2& tileCoord);
    Vec2 getPositionAt(const Vec2& tileCoord) const;  // bottom-left of the tile, in points
    void draw(Renderer& renderer, const AffineTransform& transform) override;

private:
    friend class TileMap;
    TileMap* map_ = nullptr;  // the owning map (parent)
    std::string layerName_;
    int width_ = 0, height_ = 0;
    std::vector<uint32_t> gids_;
    std::vector<uint8_t> flips_;  // the flip bits of each cell (>> 28)
    Size tileSize_;               // points
    bool cellIndex(const Vec2& tileCoord, size_t& index) const;
};

class TileMap : public Node {
public:
    // Null when unreadable, logged with the file and fault; error (when given) receives that message.
    static TileMap* create(const std::string& tmxFile, std::string* error = nullptr);
    const char* getClassName() const override { return "TileMap"; }
    TileMapLayer* getLayer(const std::string& name) const;    // null when absent
    Size getMapSize() const;                                  // in tiles
    Size getTileSize() const;                                 // in points
    const ValueMap& getPropertiesForGID(uint32_t gid) const;  // empty map when none
    bool hasPropertiesForGID(uint32_t gid) const;
    const TmxMap& getInfo() const { return info_; }
    // Texture and source rect (pixels) of a GID, for drawing; false when the GID has no tileset.
    bool tileSource(uint32_t gid, Texture2D*& texture, Rect& rect) const;

private:
    bool initWithFile(const std::string& tmxFile, std::string& error);
    TmxMap info_;
    std::vector<RefPtr<Texture2D>> tilesetTextures_;
    // Image collections: one texture per tile, parallel to each tileset's tileImages.
    std::vector<std::vector<RefPtr<Texture2D>>> tileTextures_;
    std::vector<TileMapLayer*> layers_;
};

}  // namespace engine
