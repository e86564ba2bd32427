/*
 * Turns Tiled map XML into a TmxMap, checking sizes, references and cell data on the way, so a
 * caller gets either a complete map or an error text. readTmxFile loads the text and hands it to
 * parseTmx, which runs one Parser over it. The parser reads the map's attributes, then its
 * tilesets, sorts those by first GID, and then decodes the layers against them. The lookups at the
 * end of the file search the lists in the order the parser left them, so code that changes a map's
 * tilesets or tile lists must keep them sorted.
 */
#include "io/TmxReader.h"

#include <tinyxml2.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "io/FileUtils.h"

namespace engine {

namespace {

constexpr int kMaxMapSide = 1024;
constexpr int kMaxTileSide = 4096;
constexpr int kMaxGroupDepth = 16;
constexpr int kMaxPropertyDepth = 8;
constexpr int64_t kMaxTilesetTiles = 1 << 20;
// Eight layers of the largest size, 1024 x 1024 cells, reach this sum exactly; a ninth is refused.
constexpr uint64_t kMaxTotalCells = 8u << 20;  // over all layers: bounds memory for tiny compressed files
constexpr uint32_t kGidLimit = 1u << 28;       // GIDs live below the flip bits

using tinyxml2::XMLElement;

// Accepts a whole string holding one decimal number: null, empty text, trailing characters and
// values beyond 64 bits return false. from_chars takes no leading '+', so one is skipped by hand
// first.
bool parseInt64(const char* text, int64_t& out) {
    if (!text) return false;
    const char* end = text + std::strlen(text);
    const char* b = text;
    if (*b == '+') ++b;
    auto r = std::from_chars(b, end, out);
    return b != end && r.ec == std::errc() && r.ptr == end;
}

// strtod stops at the first character it cannot use, so end must sit on the terminator or the text
// had something after the number. Infinities and NaN, which strtod does read, are refused here.
bool parseDouble(const char* text, double& out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    out = std::strtod(text, &end);
    return *end == '\0' && std::isfinite(out);
}

// Holds the state of one parse: the first error and the running cell count. Neither is reset, so a
// Parser serves for a single map. Its bool methods return false after recording a failure, and
// callers pass that straight up.
class Parser {
public:
    Parser(std::string file, const std::function<bool(const std::string&, std::string&)>& loadTsx)
        : file_(std::move(file)), loadTsx_(loadTsx) {}

    // The map is filled in place, so after a false return it may be half read; parseTmx discards
    // it in that case.
    bool parse(const std::string& xml, TmxMap& map) {
        map.file = file_;
        tinyxml2::XMLDocument doc;
        if (doc.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS)
            return fail(file_, "line " + std::to_string(doc.ErrorLineNum()) + ": malformed XML (" + doc.ErrorName() + ")");
        const XMLElement* root = doc.RootElement();
        if (!root || std::strcmp(root->Name(), "map") != 0) return fail(file_, "not a tile map (no <map> root)");
        // A map that does not name its orientation is taken as orthogonal.
        const char* orientation = root->Attribute("orientation");
        if (orientation && std::strcmp(orientation, "orthogonal") != 0)
            return fail(file_, std::string("orientation '") + orientation + "' is not supported (orthogonal only)");
        if (root->IntAttribute("infinite", 0) != 0) return fail(file_, "infinite maps are not supported");
        if (!intAttr(root, "width", 0, 1, kMaxMapSide, map.width, file_) ||
            !intAttr(root, "height", 0, 1, kMaxMapSide, map.height, file_) ||
            !intAttr(root, "tilewidth", 0, 1, kMaxTileSide, map.tileWidth, file_) ||
            !intAttr(root, "tileheight", 0, 1, kMaxTileSide, map.tileHeight, file_))
            return false;
        if (const XMLElement* props = root->FirstChildElement("properties"))
            if (!properties(props, map.properties, file_, 0)) return false;

        // Tilesets first: layers are checked against them wherever they appear in the file.
        for (const XMLElement* e = root->FirstChildElement("tileset"); e; e = e->NextSiblingElement("tileset")) {
            TmxTileset ts;
            if (!tileset(e, ts)) return false;
            map.tilesets.push_back(std::move(ts));
        }
        // Must come between reading the tilesets and reading the layers: it sorts them by
        // firstGid, and tileLayer looks cells up through tilesetForGid, which relies on that
        // order.
        if (!checkTilesets(map)) return false;
        return layers(root, map, 0);
    }

    const std::string& error() const { return error_; }

private:
    // Keeps the first message, which is the one nearest the cause, and returns false so that a
    // caller can write "return fail(...)".
    bool fail(const std::string& where, const std::string& what) {
        if (error_.empty()) error_ = where + ": " + what;
        return false;
    }

    // Reads an integer attribute in lo..hi. The default also decides whether the attribute may be
    // missing: a default below lo makes it mandatory. So width with default 0 and lo 1 must be
    // present, while spacing with default 0 and lo 0 may be left out and becomes 0.
    bool intAttr(const XMLElement* e, const char* name, int def, int lo, int hi, int& out, const std::string& where,
                 bool required = true) {
        const char* v = e->Attribute(name);
        if (!v) {
            if (required && def < lo) return fail(where, std::string("<") + e->Name() + "> has no '" + name + "'");
            out = def;
            return true;
        }
        int64_t n = 0;
        if (!parseInt64(v, n) || n < lo || n > hi)
            return fail(where,
                        std::string("'") + name + "' is '" + v + "', expected " + std::to_string(lo) + ".." + std::to_string(hi));
        // Cannot cut the value, since n has just been checked against two int bounds.
        out = static_cast<int>(n);
        return true;
    }

    // Converts one property by its declared type, string when none is given, and stores it under
    // its name; a later property of the same name replaces the earlier one. A missing value fails
    // for int, float and bool but gives an empty text for the string-like types.
    bool property(const XMLElement* p, ValueMap& out, const std::string& where, int depth) {
        const char* name = p->Attribute("name");
        if (!name || !*name) return fail(where, "property without a name");
        std::string type = p->Attribute("type") ? p->Attribute("type") : "string";
        const char* v = p->Attribute("value");
        if (!v) v = p->GetText();  // multi-line texts are kept as the element's text
        // Passed down as the location for nested members, so an error deep inside a class value
        // names the whole chain of properties leading to it.
        std::string label = where + ": property '" + name + "'";
        Value value;
        if (type == "int") {
            int64_t n = 0;
            if (!parseInt64(v, n)) return fail(label, std::string("'") + (v ? v : "") + "' is not an integer");
            value = Value(n);
        } else if (type == "float") {
            double d = 0;
            if (!parseDouble(v, d)) return fail(label, std::string("'") + (v ? v : "") + "' is not a number");
            value = Value(d);
        } else if (type == "bool") {
            std::string s = v ? v : "";
            if (s == "true" || s == "1") value = Value(true);
            else if (s == "false" || s == "0") value = Value(false);
            else return fail(label, "'" + s + "' is not true or false");
        } else if (type == "class") {
            // Class values hold a properties element of their own, so this calls back into
            // properties one level deeper. A class without members written in the file gives an
            // empty map.
            ValueMap members;
            if (const XMLElement* inner = p->FirstChildElement("properties"))
                if (!properties(inner, members, label, depth + 1)) return false;
            value = Value(std::move(members));
        } else {
            value = Value(std::string(v ? v : ""));  // string, color, file, object
        }
        out[name] = std::move(value);
        return true;
    }

    bool properties(const XMLElement* e, ValueMap& out, const std::string& where, int depth) {
        // Bounds the recursion between property and properties. The outermost list is depth 0, so
        // class values may nest eight levels and the ninth is refused.
        if (depth > kMaxPropertyDepth) return fail(where, "properties nested too deeply");
        for (const XMLElement* p = e->FirstChildElement("property"); p; p = p->NextSiblingElement("property"))
            if (!property(p, out, where, depth)) return false;
        return true;
    }

    // A content name next to the file that names it; refuses names that leave the content root.
    bool resolve(const std::string& from, const char* source, std::string& out, const std::string& where) {
        std::string src = source ? source : "";
        if (src.empty() || src.find('\0') != std::string::npos || isAbsolutePath(src))
            return fail(where, "source '" + src + "' must be a relative path");
        // The source is relative to the file that names it, not to the map: a picture named in an
        // external tileset is looked up from that tileset's folder. Normalizing comes before the
        // check below so that it judges the final path.
        out = normalizePath(joinPath(dirName(from), src));
        if (!isAbsolutePath(out) && !FileUtils::isSafeRelativeName(out))
            return fail(where, "source '" + src + "' leaves the content folder");
        return true;
    }

    // Reads a tileset written inside the map or one kept in its own file. The first GID is taken
    // from the map's element in both cases, because it depends on the map and not on the tileset.
    bool tileset(const XMLElement* e, TmxTileset& ts) {
        int first = 0;
        if (!intAttr(e, "firstgid", 0, 1, static_cast<int>(kGidLimit - 1), first, file_)) return false;
        ts.firstGid = static_cast<uint32_t>(first);
        if (const char* source = e->Attribute("source")) {
            std::string path;
            if (!resolve(file_, source, path, file_ + ": tileset")) return false;
            std::string text;
            // An empty loader counts as a file that was not found, so a map with embedded tilesets
            // can be parsed without one.
            if (!loadTsx_ || !loadTsx_(path, text)) return fail(file_, "tileset '" + path + "': file not found");
            tinyxml2::XMLDocument doc;
            if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS)
                return fail(path, "line " + std::to_string(doc.ErrorLineNum()) + ": malformed XML (" + doc.ErrorName() + ")");
            const XMLElement* root = doc.RootElement();
            if (!root || std::strcmp(root->Name(), "tileset") != 0) return fail(path, "not a tileset (no <tileset> root)");
            // From here the external file's path is the base for pictures and the prefix for
            // errors. A source attribute on this root is not followed, so one external tileset
            // cannot lead on to another.
            return tilesetBody(root, path, ts);
        }
        return tilesetBody(e, file_, ts);
    }

    // Shared by embedded and external tilesets; file is the one the element came from. Reads the
    // attributes and the per-tile entries, sorts the entries by id, and then settles the tile
    // count in one of two ways: from the highest id for an image collection, or from the
    // attributes and picture size for a single picture.
    bool tilesetBody(const XMLElement* e, const std::string& file, TmxTileset& ts) {
        ts.name = e->Attribute("name") ? e->Attribute("name") : "";
        std::string where = file + ": tileset '" + ts.name + "'";
        // Tile width and height must be at least 1, which also keeps the divisions further down
        // from dividing by zero. A missing tilecount or columns becomes 0, meaning not yet known.
        if (!intAttr(e, "tilewidth", 0, 1, kMaxTileSide, ts.tileWidth, where) ||
            !intAttr(e, "tileheight", 0, 1, kMaxTileSide, ts.tileHeight, where) ||
            !intAttr(e, "spacing", 0, 0, kMaxTileSide, ts.spacing, where) ||
            !intAttr(e, "margin", 0, 0, kMaxTileSide, ts.margin, where) ||
            !intAttr(e, "tilecount", 0, 0, kMaxTilesetTiles, ts.tileCount, where) ||
            !intAttr(e, "columns", 0, 0, kMaxTilesetTiles, ts.columns, where))
            return false;
        if (const XMLElement* img = e->FirstChildElement("image")) {
            if (!resolve(file, img->Attribute("source"), ts.imagePath, where + ": image")) return false;
            if (!intAttr(img, "width", 0, 0, 1 << 16, ts.imageWidth, where) ||
                !intAttr(img, "height", 0, 0, 1 << 16, ts.imageHeight, where))
                return false;
        }
        for (const XMLElement* t = e->FirstChildElement("tile"); t; t = t->NextSiblingElement("tile")) {
            int id = 0;
            // The default of -1 lies below the allowed range, so a tile without an id is an error
            // and does not pass as tile 0.
            if (!intAttr(t, "id", -1, 0, static_cast<int>(kMaxTilesetTiles - 1), id, where)) return false;
            const std::string tileWhere = where + ": tile " + std::to_string(id);
            if (const XMLElement* props = t->FirstChildElement("properties")) {
                ValueMap values;
                if (!properties(props, values, tileWhere, 0)) return false;
                ts.tileProperties.emplace_back(static_cast<uint32_t>(id), std::move(values));
            }
            if (const XMLElement* img = t->FirstChildElement("image")) {
                TmxTileImage ti;
                ti.id = static_cast<uint32_t>(id);
                if (!resolve(file, img->Attribute("source"), ti.path, tileWhere + ": image") ||
                    !intAttr(img, "width", 0, 0, 1 << 16, ti.width, tileWhere) ||
                    !intAttr(img, "height", 0, 0, 1 << 16, ti.height, tileWhere))
                    return false;
                ts.tileImages.push_back(std::move(ti));
            }
        }
        // Sorting serves two ends: equal ids end up side by side, so the loops below find
        // duplicates by comparing neighbours, and the binary searches in propertiesForGid and
        // tileImage need ascending ids.
        auto byId = [](const auto& a, const auto& b) { return a.first < b.first; };
        std::stable_sort(ts.tileProperties.begin(), ts.tileProperties.end(), byId);
        for (size_t i = 1; i < ts.tileProperties.size(); ++i)
            if (ts.tileProperties[i].first == ts.tileProperties[i - 1].first)
                return fail(where, "tile " + std::to_string(ts.tileProperties[i].first) + " listed twice");
        std::stable_sort(ts.tileImages.begin(), ts.tileImages.end(),
                         [](const TmxTileImage& a, const TmxTileImage& b) { return a.id < b.id; });
        for (size_t i = 1; i < ts.tileImages.size(); ++i)
            if (ts.tileImages[i].id == ts.tileImages[i - 1].id)
                return fail(where, "tile " + std::to_string(ts.tileImages[i].id) + " listed twice");

        if (ts.imagePath.empty() && !ts.tileImages.empty()) {
            // An image collection: its ids may have gaps, so the highest id sets the span.
            const int64_t span = static_cast<int64_t>(ts.tileImages.back().id) + 1;
            // With pictures for ids 0, 3 and 7 a file may say tilecount 3, yet local id 7 must
            // fall inside the tileset. The span is 7 + 1 = 8, and the larger of the two numbers is
            // kept.
            ts.tileCount = static_cast<int>(std::max<int64_t>(ts.tileCount, span));
            for (const auto& p : ts.tileProperties)
                if (!ts.tileImage(p.first))
                    return fail(where, "tile " + std::to_string(p.first) + " has properties but no image");
            return true;
        }
        if (!ts.tileImages.empty()) return fail(where, "tiles with pictures of their own beside the tileset's picture");

        // Older files leave the counts out; the picture's size gives them.
        int64_t cols = (static_cast<int64_t>(ts.imageWidth) - 2 * ts.margin + ts.spacing) / (ts.tileWidth + ts.spacing);
        int64_t rows = (static_cast<int64_t>(ts.imageHeight) - 2 * ts.margin + ts.spacing) / (ts.tileHeight + ts.spacing);
        // Values given in the file take precedence over the computed ones. The computed count is
        // capped at the same limit that intAttr puts on a written tilecount.
        if (ts.columns == 0 && cols > 0) ts.columns = static_cast<int>(cols);
        if (ts.tileCount == 0 && cols > 0 && rows > 0) ts.tileCount = static_cast<int>(std::min(cols * rows, kMaxTilesetTiles));
        if (ts.tileCount <= 0) return fail(where, "tile count unknown (no tilecount and no image size)");
        // Local ids start at 0, so a tileset of 100 tiles accepts properties for ids 0 to 99.
        for (const auto& p : ts.tileProperties)
            if (p.first >= static_cast<uint32_t>(ts.tileCount))
                return fail(where, "tile " + std::to_string(p.first) + " is past the tileset's " + std::to_string(ts.tileCount) +
                                       " tiles");
        return true;
    }

    // Sorts the tilesets by first GID and makes sure that their ranges do not overlap, so a GID
    // belongs to at most one of them. Gaps between ranges are allowed; a cell that points into one
    // is refused later in tileLayer.
    bool checkTilesets(TmxMap& map) {
        std::stable_sort(map.tilesets.begin(), map.tilesets.end(),
                         [](const TmxTileset& a, const TmxTileset& b) { return a.firstGid < b.firstGid; });
        for (size_t i = 0; i < map.tilesets.size(); ++i) {
            const TmxTileset& ts = map.tilesets[i];
            // One past the tileset's last GID. A tileset starting at 1 with 100 tiles ends at 101,
            // so the next one may start at 101 but not at 100. The 64-bit sum cannot wrap.
            uint64_t end = static_cast<uint64_t>(ts.firstGid) + static_cast<uint64_t>(ts.tileCount);
            if (end > kGidLimit) return fail(file_, "tileset '" + ts.name + "': GIDs reach past the flip bits");
            if (i + 1 < map.tilesets.size() && end > map.tilesets[i + 1].firstGid)
                return fail(file_, "tileset '" + ts.name + "' overlaps tileset '" + map.tilesets[i + 1].name + "'");
        }
        return true;
    }

    // Walks the children in document order and appends tile layers to map.layers. Groups are
    // flattened: their layers join the same list at the place where the group stands, and nothing
    // of the group itself is kept.
    bool layers(const XMLElement* parent, TmxMap& map, int depth) {
        for (const XMLElement* e = parent->FirstChildElement(); e; e = e->NextSiblingElement()) {
            if (std::strcmp(e->Name(), "layer") == 0) {
                TmxLayer layer;
                if (!tileLayer(e, map, layer)) return false;
                map.layers.push_back(std::move(layer));
            } else if (std::strcmp(e->Name(), "group") == 0) {
                // The map's own children are at depth 0, so sixteen groups may be nested in each
                // other and the seventeenth is refused.
                if (depth >= kMaxGroupDepth) return fail(file_, "layer groups nested too deeply");
                if (!layers(e, map, depth + 1)) return false;
            }
            // Object, image layers and editor data are not used by the game.
        }
        return true;
    }

    // Reads one layer in stages: attributes, size limits, cell data in one of three encodings into
    // raw, and then the split of raw into GIDs and flip bits. The decoders succeed only with
    // exactly one value per cell, so the last loop can index raw without further checks.
    bool tileLayer(const XMLElement* e, const TmxMap& map, TmxLayer& layer) {
        layer.name = e->Attribute("name") ? e->Attribute("name") : "";
        std::string where = file_ + ": layer '" + layer.name + "'";
        // A layer that leaves out its size takes the map's.
        if (!intAttr(e, "width", map.width, 1, kMaxMapSide, layer.width, where) ||
            !intAttr(e, "height", map.height, 1, kMaxMapSide, layer.height, where))
            return false;
        // Finite maps have every layer the size of the map; anything else is drawn off the board.
        if (layer.width != map.width || layer.height != map.height)
            return fail(where, std::to_string(layer.width) + " x " + std::to_string(layer.height) + " tiles, the map is " +
                                   std::to_string(map.width) + " x " + std::to_string(map.height));
        layer.visible = e->IntAttribute("visible", 1) != 0;
        if (const char* op = e->Attribute("opacity")) {
            double d = 0;
            if (!parseDouble(op, d) || d < 0 || d > 1) return fail(where, std::string("opacity '") + op + "' is not in 0..1");
            layer.opacity = static_cast<float>(d);
        }
        if (const XMLElement* props = e->FirstChildElement("properties"))
            if (!properties(props, layer.properties, where, 0)) return false;

        const uint64_t cells = static_cast<uint64_t>(layer.width) * static_cast<uint64_t>(layer.height);
        // Counted before memory is reserved or data decoded, so a short compressed text cannot
        // make the reader allocate beyond the limit. The sum runs over the whole map, layers
        // inside groups included.
        totalCells_ += cells;
        if (totalCells_ > kMaxTotalCells)
            return fail(where, "the map's layers hold more than " + std::to_string(kMaxTotalCells) + " cells");

        const XMLElement* data = e->FirstChildElement("data");
        if (!data) return fail(where, "no <data>");
        if (data->FirstChildElement("chunk")) return fail(where, "chunked data (infinite maps) is not supported");
        std::string encoding = data->Attribute("encoding") ? data->Attribute("encoding") : "";
        std::string compression = data->Attribute("compression") ? data->Attribute("compression") : "";
        std::vector<uint32_t> raw;
        raw.reserve(cells);
        if (encoding.empty()) {
            if (!compression.empty()) return fail(where, "compression without an encoding");
            if (!xmlTiles(data, cells, raw, where)) return false;
        } else if (encoding == "csv") {
            if (!compression.empty()) return fail(where, "compressed CSV is not a Tiled format");
            if (!csvTiles(data->GetText(), cells, raw, where)) return false;
        } else if (encoding == "base64") {
            if (!base64Tiles(data->GetText(), compression, cells, raw, where)) return false;
        } else {
            return fail(where, "unknown encoding '" + encoding + "'");
        }

        layer.gids.resize(cells);
        layer.flips.resize(cells);
        for (uint64_t i = 0; i < cells; ++i) {
            // The flip bits have to come off before the lookup, and GID 0 is an empty cell that
            // needs no tileset. Cells are stored row by row: in a layer 10 wide, index 23 is
            // reported as cell (3, 2).
            uint32_t gid = raw[i] & ~kTmxFlipMask;
            if (gid != 0 && !map.tilesetForGid(gid))
                return fail(where + ": cell (" + std::to_string(i % layer.width) + ", " + std::to_string(i / layer.width) + ")",
                            "gid " + std::to_string(gid) + " is in no tileset");
            layer.gids[i] = gid;
            // Moves the top four bits down to 0..15: a raw value of 0x80000005 gives 8.
            layer.flips[i] = static_cast<uint8_t>(raw[i] >> 28);
        }
        return true;
    }

    // One tile element per cell; an element without a gid is an empty cell and is stored as 0. The
    // count is tested before each push, so surplus tiles end the loop at once.
    bool xmlTiles(const XMLElement* data, uint64_t cells, std::vector<uint32_t>& out, const std::string& where) {
        for (const XMLElement* t = data->FirstChildElement("tile"); t; t = t->NextSiblingElement("tile")) {
            if (out.size() == cells) return fail(where, "more than " + std::to_string(cells) + " tiles");
            int64_t gid = 0;
            const char* v = t->Attribute("gid");
            if (v && (!parseInt64(v, gid) || gid < 0 || gid > UINT32_MAX))
                return fail(where, "tile " + std::to_string(out.size()) + ": gid '" + v + "' is not a 32-bit number");
            out.push_back(static_cast<uint32_t>(gid));
        }
        if (out.size() != cells) return fail(where, std::to_string(out.size()) + " tiles, expected " + std::to_string(cells));
        return true;
    }

    // Reads unsigned decimal numbers separated by single commas, with blanks and line breaks
    // allowed around them. Signs, values over 32 bits, empty fields such as "1,,2" and a comma at
    // the end are errors. Missing text counts as no values and fails the final count.
    bool csvTiles(const char* text, uint64_t cells, std::vector<uint32_t>& out, const std::string& where) {
        const char* p = text ? text : "";
        auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
        while (blank(*p)) ++p;
        while (*p) {
            if (out.size() == cells) return fail(where, "more than " + std::to_string(cells) + " values");
            uint32_t v = 0;
            const char* end = p + std::strlen(p);
            auto r = std::from_chars(p, end, v);
            if (r.ec != std::errc() || r.ptr == p)
                return fail(where, "value " + std::to_string(out.size() + 1) + " is not a 32-bit number");
            out.push_back(v);
            p = r.ptr;
            while (blank(*p)) ++p;
            if (*p == ',') {
                ++p;
                while (blank(*p)) ++p;
                if (!*p) return fail(where, "CSV ends with a comma");
            } else if (*p) {
                return fail(where, std::string("unexpected '") + *p + "' in CSV");
            }
        }
        if (out.size() != cells) return fail(where, std::to_string(out.size()) + " values, expected " + std::to_string(cells));
        return true;
    }

    // Decodes standard base64 and skips blanks and line breaks, since the text may be indented in
    // the XML. Padding is mandatory: the number of characters, '=' included, must be a multiple of
    // 4. Missing text decodes to no bytes without an error; the callers' later size checks catch
    // that.
    bool base64(const char* text, std::vector<uint8_t>& out, const std::string& where) {
        static int8_t table[256];
        // The lookup table is filled once, and the language makes other threads wait while a
        // static local is being initialized. Characters outside the alphabet stay at -1.
        static bool ready = [] {
            std::memset(table, -1, sizeof table);
            const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(a[i])] = static_cast<int8_t>(i);
            return true;
        }();
        (void)ready;
        uint32_t acc = 0;
        int bits = 0, count = 0, pad = 0;
        for (const char* p = text ? text : ""; *p; ++p) {
            unsigned char c = static_cast<unsigned char>(*p);
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
            ++count;
            if (c == '=') {
                ++pad;
                continue;
            }
            // Nothing but more padding may follow a '='.
            if (pad || table[c] < 0) return fail(where, "bad base64 data");
            acc = (acc << 6) | static_cast<uint32_t>(table[c]);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                out.push_back(static_cast<uint8_t>(acc >> bits));
            }
        }
        if (count % 4 != 0 || pad > 2) return fail(where, "bad base64 data (length)");
        return true;
    }

    // Inflates a whole zlib or gzip stream in memory. Output that differs from expected by being
    // short, or long by the one extra byte, still returns true here; base64Tiles compares the
    // exact size afterwards.
    bool inflateData(const std::vector<uint8_t>& in, uint64_t expected, std::vector<uint8_t>& out, const std::string& where) {
        // zlib counts its input in an unsigned int, so a larger size would be cut in the
        // assignment to avail_in.
        if (in.size() > UINT_MAX) return fail(where, "compressed data too large");
        z_stream zs{};
        // 15 is the largest window, and adding 32 makes zlib detect a zlib or gzip header by
        // itself, which is why both compression names share this method.
        if (inflateInit2(&zs, 15 + 32) != Z_OK) return fail(where, "zlib cannot start");
        out.resize(expected + 1);  // one byte more shows data that inflates too large
        zs.next_in = const_cast<Bytef*>(in.data());
        zs.avail_in = static_cast<uInt>(in.size());
        zs.next_out = out.data();
        zs.avail_out = static_cast<uInt>(out.size());
        std::string fault;
        for (;;) {
            int rc = inflate(&zs, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                if (zs.avail_in != 0) fault = "data after the compressed stream";
                break;
            }
            if (rc == Z_OK) continue;
            // Z_BUF_ERROR means that inflate could make no progress: either the output is full, so
            // the data is larger than the layer, or the input ran out before the stream ended.
            if (rc == Z_BUF_ERROR) fault = zs.avail_out == 0 ? "decompressed data is too large" : "compressed data is truncated";
            else fault = std::string("bad compressed data") + (zs.msg ? std::string(" (") + zs.msg + ")" : "");
            break;
        }
        // avail_out is the unused room, so this leaves just the bytes written. Faults are held
        // back until inflateEnd has run, so that the stream's memory is released on failure too.
        out.resize(out.size() - zs.avail_out);
        inflateEnd(&zs);
        if (!fault.empty()) return fail(where, fault);
        return true;
    }

    // The zstd counterpart of inflateData, with the same contract: one spare output byte, a single
    // frame with nothing after it, and the exact size left to base64Tiles.
    bool zstdData(const std::vector<uint8_t>& in, uint64_t expected, std::vector<uint8_t>& out, const std::string& where) {
        ZSTD_DCtx* dctx = ZSTD_createDCtx();
        if (!dctx) return fail(where, "zstd cannot start");
        // No map needs more history than its own size; a frame asking for more is refused.
        ZSTD_DCtx_setParameter(dctx, ZSTD_d_windowLogMax, 23);
        out.resize(expected + 1);
        ZSTD_inBuffer src{in.data(), in.size(), 0};
        ZSTD_outBuffer dst{out.data(), out.size(), 0};
        std::string fault;
        for (;;) {
            // Positions before the call, to tell a stalled decoder from a working one. If neither
            // input nor output moved and the frame is not finished, the input has ended too early.
            size_t before = src.pos + dst.pos;
            size_t r = ZSTD_decompressStream(dctx, &dst, &src);
            if (ZSTD_isError(r)) {
                fault = std::string("bad compressed data (") + ZSTD_getErrorName(r) + ")";
                break;
            }
            // Zero means that the frame is complete and fully written out. This has to be tested
            // before the full-buffer check, which treats a full buffer as data still to come.
            if (r == 0) {
                if (src.pos != src.size) fault = "data after the compressed stream";
                break;
            }
            if (dst.pos == dst.size) {
                fault = "decompressed data is too large";
                break;
            }
            if (src.pos + dst.pos == before) {
                fault = "compressed data is truncated";
                break;
            }
        }
        out.resize(dst.pos);
        ZSTD_freeDCtx(dctx);
        if (!fault.empty()) return fail(where, fault);
        return true;
    }

    // Undoes the layers of packing in turn: base64, then the named compression if there is one,
    // then four bytes per cell. A 10 x 10 layer must come to exactly 400 bytes.
    bool base64Tiles(const char* text, const std::string& compression, uint64_t cells, std::vector<uint32_t>& out,
                     const std::string& where) {
        std::vector<uint8_t> bytes;
        if (!base64(text, bytes, where)) return false;
        const uint64_t expected = cells * 4;
        std::vector<uint8_t> plain;
        if (compression.empty()) plain.swap(bytes);
        else if (compression == "zlib" || compression == "gzip") {
            if (!inflateData(bytes, expected, plain, where)) return false;
        } else if (compression == "zstd") {
            if (!zstdData(bytes, expected, plain, where)) return false;
        } else {
            return fail(where, "unknown compression '" + compression + "'");
        }
        if (plain.size() != expected)
            return fail(where, "decoded data is " + std::to_string(plain.size()) + " bytes, expected " +
                                   std::to_string(expected) + " (width x height x 4)");
        out.resize(cells);
        for (uint64_t i = 0; i < cells; ++i) {
            const uint8_t* b = &plain[i * 4];
            // The file stores each cell with its lowest byte first. Building the number by shifts
            // gives the same result whatever the machine's byte order: bytes 1, 2, 0, 0 make 513.
            out[i] = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
                     static_cast<uint32_t>(b[3]) << 24;
        }
        return true;
    }

    std::string file_;
    // A reference, not a copy: the caller's function must outlive the Parser. parseTmx meets this
    // by creating and using the parser within its own call.
    const std::function<bool(const std::string&, std::string&)>& loadTsx_;
    std::string error_;
    uint64_t totalCells_ = 0;
};

}  // namespace

// Returns the first layer of that name in document order, or null. The pointer leads into the
// map's own list and is lost when that list changes or the map goes away.
const TmxLayer* TmxMap::layer(const std::string& name) const {
    for (const auto& l : layers)
        if (l.name == name) return &l;
    return nullptr;
}

// Finds the last tileset starting at or before the GID; flip bits in the argument are ignored.
// With tilesets starting at 1 and 101, GID 150 belongs to the second as local id 49. Null for GID
// 0, for a GID past that tileset's last tile, and for an id in a collection that has no picture.
const TmxTileset* TmxMap::tilesetForGid(uint32_t gid) const {
    gid &= ~kTmxFlipMask;
    if (gid == 0) return nullptr;
    const TmxTileset* found = nullptr;
    for (const auto& ts : tilesets) {
        if (ts.firstGid > gid) break;  // sorted by firstGid
        found = &ts;
    }
    // The subtraction cannot wrap, because the loop stopped before any tileset that starts above
    // gid.
    if (!found || gid - found->firstGid >= static_cast<uint32_t>(found->tileCount)) return nullptr;
    if (found->isCollection() && !found->tileImage(gid - found->firstGid)) return nullptr;
    return found;
}

// Binary search by local id, which counts on tilesetBody having sorted tileImages. Gives null for
// an id without a picture of its own.
const TmxTileImage* TmxTileset::tileImage(uint32_t localId) const {
    auto it = std::lower_bound(tileImages.begin(), tileImages.end(), localId,
                               [](const TmxTileImage& t, uint32_t id) { return t.id < id; });
    return it != tileImages.end() && it->id == localId ? &*it : nullptr;
}

// Null both when the GID belongs to no tileset and when its tile has no properties listed, so
// callers cannot tell the two apart. Like tileImage it needs the list sorted by id.
const ValueMap* TmxMap::propertiesForGid(uint32_t gid) const {
    const TmxTileset* ts = tilesetForGid(gid);
    if (!ts) return nullptr;
    uint32_t local = (gid & ~kTmxFlipMask) - ts->firstGid;
    auto it = std::lower_bound(ts->tileProperties.begin(), ts->tileProperties.end(), local,
                               [](const auto& p, uint32_t id) { return p.first < id; });
    if (it == ts->tileProperties.end() || it->first != local) return nullptr;
    return &it->second;
}

// Parses from memory; external tilesets are fetched through loadTsx, called with the resolved name
// and returning false when there is no such file.
TmxResult parseTmx(const std::string& xml, const std::string& fileName,
                   const std::function<bool(const std::string& name, std::string& text)>& loadTsx) {
    TmxResult result;
    Parser parser(fileName, loadTsx);
    if (!parser.parse(xml, result.map)) {
        result.error = parser.error();
        // Drops whatever was read before the failure, so a failed result carries no half-built
        // map, and then puts the file name back.
        result.map = TmxMap();
        result.map.file = fileName;
    }
    return result;
}

TmxResult readTmxFile(const std::string& contentName) {
    auto text = FileUtils::getInstance().getStringFromFile(contentName);
    if (!text) {
        TmxResult r;
        r.map.file = contentName;
        r.error = contentName + ": file not found";
        return r;
    }
    // External tilesets come through the same file lookup as the map. The lambda is turned into a
    // temporary function object that lives until parseTmx returns, long enough for the reference
    // kept by the parser.
    return parseTmx(*text, contentName, [](const std::string& name, std::string& out) {
        auto t = FileUtils::getInstance().getStringFromFile(name);
        if (!t) return false;
        out = std::move(*t);
        return true;
    });
}

}  // namespace engine
