#pragma once
// Writes what the game and the Tiled editor read: the tileset, one map per level, the catalogue.
#include <string>
#include <vector>

#include "Design.h"

namespace levelgen {

std::string tilesetXml();
std::string mapXml(const Design& d);
std::string stageXml(const Design& d);                        // one record of the catalogue
std::string catalogueXml(const std::vector<Design>& levels);  // levels 1..540 in order

// Reads the levels `which` back from ROOT/share (the catalogue record and the map) into `levels`
// (levels 1..N in order, made by the generator: the fields the files do not hold are kept).
// False with the file and the fault when a file is missing, broken, or would not be written
// again exactly as it is.
bool readCommitted(const std::string& root, std::vector<Design>& levels, const std::vector<int>& which, std::string& error);

bool writeFile(const std::string& path, const std::string& text);

}  // namespace levelgen
