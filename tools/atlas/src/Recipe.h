#pragma once
// Art recipes: JSON files that say which pictures exist, which atlas each belongs to, and how
// each is drawn (a list of drawing steps). Designers edit these; the code only interprets them.
#include <jansson.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Atlas.h"
#include "Draw.h"
#include "Glyphs.h"
#include "Image.h"

namespace art {

struct AtlasDef {
    std::string plist, texture;
    int padding = 4, maxSize = 2048;
    bool trim = false;   // frames lose their transparent margins (a picture may say otherwise)
    std::string recipe;  // file that declared it
};

struct PictureDef {
    std::string name;  // frame name, or file path under the content root
    int w = 0, h = 0;
    std::string atlas;     // plist of its atlas, or empty
    bool file = true;      // also written as a standalone picture
    bool preview = false;  // a mock-up for people to look at, written beside the contact sheet
    int trim = -1;         // as a frame: 1 trimmed, 0 kept whole, -1 as its atlas says
    json_t* draw = nullptr;
    std::string recipe;
    int number = -1;  // its number in a series
};

// Text styling as recipes write it ("fill", "outline", "shadow"); throws nothing, reports faults.
bool parseTextStyle(json_t* obj, TextStyle& out, std::string& error);

class Recipes {
public:
    ~Recipes();
    // Reads every *.json under dir (sorted). Returns false with a message naming file and fault.
    bool load(const std::string& dir, std::string& error);
    bool loadFile(const std::string& path, std::string& error);
    const std::vector<AtlasDef>& atlases() const { return atlases_; }
    const std::vector<PictureDef>& pictures() const { return pictures_; }
    const PictureDef* find(const std::string& name) const;
    json_t* tmpl(const std::string& name) const;

private:
    std::vector<json_t*> docs_;
    std::vector<AtlasDef> atlases_;
    std::vector<PictureDef> pictures_;
    std::map<std::string, size_t> index_;
    std::map<std::string, json_t*> templates_;
};

class Renderer {
public:
    Renderer(const Recipes& r, FontSet& fonts, EmojiFont& emoji) : recipes_(r), fonts_(fonts), emoji_(emoji) {}
    // The picture, drawn once and kept. Null with error set on a recipe fault.
    const Image* get(const std::string& name, std::string& error);

private:
    bool runOps(Image& img, json_t* ops, const std::string& where, int depth, std::string& error);
    bool runOp(Image& img, json_t* op, const std::string& where, int depth, std::string& error);

    const Recipes& recipes_;
    FontSet& fonts_;
    EmojiFont& emoji_;
    std::map<std::string, Image> done_;
    std::vector<std::string> stack_;
};

}  // namespace art
