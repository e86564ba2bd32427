#pragma once
// A small reader for what the Tiled editor writes: orthogonal maps, layer data as XML, CSV or
// base64 (plain, zlib, gzip, zstd), embedded and external tilesets with tile properties.
// Flip bits are masked off. Only what the content checks need is kept.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace lint {

using Properties = std::map<std::string, std::string>;

struct TmxTileset {
    uint32_t firstGid = 1;
    std::string source;  // "" when embedded
    std::string name, image;
    int tileWidth = 0, tileHeight = 0, tileCount = 0, columns = 0;
    std::map<uint32_t, Properties> tileProperties;  // by local id
};

struct TmxLayer {
    std::string name;
    int width = 0, height = 0;
    std::vector<uint32_t> gids;  // row-major from the top row, flip bits masked
};

struct TmxMap {
    std::string orientation;
    int width = 0, height = 0, tileWidth = 0, tileHeight = 0;
    std::vector<TmxTileset> tilesets;
    std::vector<TmxLayer> layers;

    const TmxLayer* layer(const std::string& name) const;
    const TmxTileset* tilesetFor(uint32_t gid) const;  // null when no tileset holds the GID
    const Properties* properties(uint32_t gid) const;  // null when the tile has none
};

// Reads a map file; external tilesets are read relative to the map's folder.
// On failure error holds "<fault>" (the caller adds the file name).
bool readTmxFile(const std::string& path, TmxMap& map, std::string& error);
bool parseTmx(const std::string& xml, const std::string& folder, TmxMap& map, std::string& error);
bool readTsxFile(const std::string& path, TmxTileset& tileset, std::string& error);

bool readWholeFile(const std::string& path, std::string& text);

}  // namespace lint
