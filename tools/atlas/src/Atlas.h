#pragma once
// Packs named pictures into one texture and writes the plist index the engine reads.
#include <string>
#include <vector>

#include "Image.h"

namespace art {

struct PackedFrame {
    std::string name;
    int x = 0, y = 0, w = 0, h = 0;
};

struct PackResult {
    Image texture;
    std::vector<PackedFrame> frames;
};

// padding: empty pixels between frames (each frame's edge is repeated into it once so that
// filtering at a frame's border never picks up a neighbour).
bool pack(const std::vector<std::pair<std::string, const Image*>>& items, int padding, int maxSize, PackResult& out,
          std::string& error);

// Writes the XML property list ("frames" + "metadata" format 2).
bool writePlist(const std::string& path, const std::string& textureFileName, const PackResult& pr, std::string& error);

std::string xmlEscape(const std::string& s);

}  // namespace art
