/*
 * Feeds arbitrary bytes to the TMX reader twice, once as the map and once as the tileset a map
 * refers to. The other half is a fixed good text, handed over by the callback that stands in for
 * file access. Both results go through the same check.
 */
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "io/TmxReader.h"

namespace {

const char* kTsx = R"(<tileset name="t" tilewidth="8" tileheight="8" tilecount="16" columns="4">
<image source="t.png" width="32" height="32"/>
<tile id="1"><properties><property name="color" type="int" value="3"/></properties></tile></tileset>)";

// Four cells for a 2 x 2 layer: gid 2 is tile 1, the one with the property, 0 is an empty cell and
// 16 is the tileset's last tile.
const char* kMap = R"(<map orientation="orthogonal" width="2" height="2" tilewidth="8" tileheight="8">
<tileset firstgid="1" source="t.tsx"/>
<layer name="a" width="2" height="2"><data encoding="csv">1,2,0,16</data></layer></map>)";

// A refusal may blame the map or the tileset, whose name is resolved against the map's folder, and
// must leave no layers.
void checkMap(const engine::TmxResult& r, const char* file) {
    if (!r.ok()) {
        FUZZ_CHECK(r.error.rfind(file, 0) == 0 || r.error.rfind("share/t.tsx", 0) == 0);
        FUZZ_CHECK(r.map.layers.empty());
        return;
    }
    for (const auto& layer : r.map.layers) {
        FUZZ_CHECK(layer.gids.size() == static_cast<size_t>(layer.width) * static_cast<size_t>(layer.height));
        FUZZ_CHECK(layer.flips.size() == layer.gids.size());
        for (uint32_t gid : layer.gids) {
            // Flip bits must already be split off into flips, since the lookups below take a plain
            // gid.
            FUZZ_CHECK((gid & engine::kTmxFlipMask) == 0);
            FUZZ_CHECK(gid == 0 || r.map.tilesetForGid(gid) != nullptr);
            r.map.propertiesForGid(gid);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzQuietLogs();
    std::string input(reinterpret_cast<const char*>(data), size);
    // The input as the map, with a good tileset beside it...
    checkMap(engine::parseTmx(input, "share/m.tmx",
                              [](const std::string&, std::string& text) {
                                  text = kTsx;
                                  return true;
                              }),
             "share/m.tmx");
    // ...and as the tileset of a good map.
    checkMap(engine::parseTmx(kMap, "share/m.tmx",
                              [&](const std::string&, std::string& text) {
                                  text = input;
                                  return true;
                              }),
             "share/m.tmx");
    return 0;
}
