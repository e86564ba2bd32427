#pragma once
// Reads what the Tiled editor writes: orthogonal maps, layer data as XML, CSV or base64
// (uncompressed, zlib, gzip, zstd), embedded and external (".tsx") tilesets, tile properties,
// flip bits (masked off, kept apart), image-collection tilesets whose tile ids have gaps (the
// editor keeps ids when tiles are deleted). Every layer must be the map's width x height.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/Value.h"

namespace engine {

constexpr uint32_t kTmxFlipMask = 0xF0000000u;  // horizontal, vertical, diagonal, hex-rotate bits

// One tile's own picture in an image-collection tileset.
struct TmxTileImage {
    uint32_t id = 0;   // local id
    std::string path;  // content name, as imagePath
    int width = 0, height = 0;
};

struct TmxTileset {
    uint32_t firstGid = 1;
    std::string name;
    int tileWidth = 0, tileHeight = 0, spacing = 0, margin = 0, columns = 0;
    // The local ids this tileset spans: GIDs firstGid .. firstGid + tileCount - 1. For an image
    // collection that is its highest tile id + 1, which may exceed the file's own tilecount.
    int tileCount = 0;
    std::string imagePath;  // content name of the picture, resolved against the map/tsx folder
    int imageWidth = 0, imageHeight = 0;
    std::vector<std::pair<uint32_t, ValueMap>> tileProperties;  // (local id, properties), sorted
    std::vector<TmxTileImage> tileImages;                       // image collections only, sorted by id
    bool isCollection() const { return imagePath.empty() && !tileImages.empty(); }
    // Null when the local id is not a tile of this collection (a gap) or this is no collection.
    const TmxTileImage* tileImage(uint32_t localId) const;
};

struct TmxLayer {
    std::string name;
    int width = 0, height = 0;
    bool visible = true;
    float opacity = 1;
    std::vector<uint32_t> gids;  // row-major from the top row, flip bits masked off
    std::vector<uint8_t> flips;  // the flip bits of each cell (>> 28)
    ValueMap properties;
};

struct TmxMap {
    std::string file;
    int width = 0, height = 0, tileWidth = 0, tileHeight = 0;  // tile sizes in pixels
    std::vector<TmxTileset> tilesets;
    std::vector<TmxLayer> layers;
    ValueMap properties;
    const TmxLayer* layer(const std::string& name) const;
    const TmxTileset* tilesetForGid(uint32_t gid) const;   // null for 0, gaps and GIDs of no tileset
    const ValueMap* propertiesForGid(uint32_t gid) const;  // null when none
};

struct TmxResult {
    TmxMap map;
    std::string error;  // "" on success, else "<file>: <layer/cell>: <fault>"
    bool ok() const { return error.empty(); }
};

TmxResult parseTmx(const std::string& xml, const std::string& fileName,
                   // loads an external tileset by its content name; returns false when missing
                   const std::function<bool(const std::string& name, std::string& text)>& loadTsx);
TmxResult readTmxFile(const std::string& contentName);  // through FileUtils

}  // namespace engine
