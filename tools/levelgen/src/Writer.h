#pragma once
// Writes what the game and the Tiled editor read: the tileset, one map per level, the catalogue.
#include <string>
#include <vector>

#include "Design.h"

namespace levelgen {

std::string tilesetXml();
std::string mapXml(const Design& d);
std::string catalogueXml(const std::vector<Design>& levels);  // levels 1..540 in order

bool writeFile(const std::string& path, const std::string& text);

}  // namespace levelgen
