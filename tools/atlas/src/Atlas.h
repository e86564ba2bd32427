#pragma once
// Packs named pictures into one texture and writes the plist index the engine reads.
#include <string>
#include <vector>

#include "Image.h"

namespace art {

struct PackedFrame {
    std::string name;
    int x = 0, y = 0, w = 0, h = 0;  // the rect in the texture
    // A trimmed frame: the picture's size, and how far the rect's centre lies from the
    // picture's (pixels, y up). Untrimmed: the rect's size and no offset.
    int sourceW = 0, sourceH = 0;
    float offsetX = 0, offsetY = 0;
};

struct PackItem {
    std::string name;
    const Image* img = nullptr;
    bool trim = false;
};

// The part of img that is not transparent once written (alpha rounds above 0), with one empty
// pixel kept on each cut side so that filtering at the frame's edge blends with transparency
// as it did before the cut. x, y, w, h in pixels; the whole picture when nothing is cut, a
// 1 x 1 corner when all of it is transparent.
struct TrimRect {
    int x = 0, y = 0, w = 0, h = 0;
};
TrimRect trimRect(const Image& img);

struct PackResult {
    Image texture;
    std::vector<PackedFrame> frames;
};

// padding: empty pixels between frames (each frame's edge is repeated into it once so that
// filtering at a frame's border never picks up a neighbour).
// Trimmed items keep only their trimRect in the texture.
bool pack(const std::vector<PackItem>& items, int padding, int maxSize, PackResult& out, std::string& error);

// Writes the XML property list ("frames" + "metadata" format 2).
bool writePlist(const std::string& path, const std::string& textureFileName, const PackResult& pr, std::string& error);

std::string xmlEscape(const std::string& s);

}  // namespace art
