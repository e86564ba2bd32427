/*
 * Reads Tiled maps into a TmxMap, with layer data as XML tiles, CSV or base64, the last plain or
 * compressed with zlib, gzip or zstd. readTmxFile loads the text and parseTmx builds the map:
 * tilesets first, each inline or from its own file, then layers, with readLayerData turning each
 * layer into a list of tile numbers. Errors travel up as text, with the layer or tileset file
 * added on the way. The lookups on TmxMap rely on what the parser ensures, such as first tile
 * numbers of at least 1.
 */
#include "Tmx.h"

#include <tinyxml2.h>
#include <zlib.h>
#include <zstd.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>

namespace lint {

namespace {

// The top four bits of a stored tile number say how the tile is flipped or turned; the number
// itself is in the other 28.
constexpr uint32_t kFlipBits = 0xF0000000u;
// 1,048,576, applied both to a map's area and to a tileset's tile count. At four bytes a tile, the
// decoders allocate at most 4 MiB for a layer.
constexpr int kMaxTiles = 1 << 20;  // no map we read comes near this; guards the decoders

// tinyxml2 leaves the value alone when the attribute is missing or not a number, so both cases
// give the fallback.
int intAttr(const tinyxml2::XMLElement* e, const char* name, int fallback = 0) {
    int v = fallback;
    e->QueryIntAttribute(name, &v);
    return v;
}

// A missing attribute and an empty one look the same to the caller.
std::string strAttr(const tinyxml2::XMLElement* e, const char* name) {
    const char* v = e->Attribute(name);
    return v ? v : "";
}

std::string joinPath(const std::string& folder, const std::string& name) {
    // With an empty folder the name is used alone, since adding the slash would turn it into a
    // path from the file system's root.
    if (folder.empty() || (!name.empty() && name[0] == '/')) return name;
    return folder + "/" + name;
}

std::string folderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    // A path without a slash gives "", which joinPath takes as the current folder.
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

bool decodeBase64(const std::string& in, std::string& out) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    // Each character adds six bits, and a byte is taken from the top whenever eight or more are
    // waiting. "AQ==" adds 0 and 16, so 12 bits hold the value 16; shifted right by 4 that gives
    // the byte 1, and the four bits left over are dropped. Older bits fall off the top of acc
    // without harm.
    uint32_t acc = 0;
    int bits = 0;
    bool padding = false;
    for (char c : in) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        // After the first '=' only more padding or white space may follow; another digit makes the
        // data malformed.
        if (c == '=') {
            padding = true;
            continue;
        }
        int v = value(c);
        if (v < 0 || padding) return false;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // Bytes are appended, so the caller has to pass an empty string.
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return true;
}

bool inflateData(const std::string& in, size_t expected, std::string& out) {
    z_stream zs{};
    // 32 + MAX_WBITS accepts both zlib and gzip headers.
    if (inflateInit2(&zs, 32 + MAX_WBITS) != Z_OK) return false;
    // The output has exactly the expected size and does not grow, so a stream that unpacks to more
    // cannot use more memory.
    out.assign(expected, '\0');
    // The cast only satisfies zlib's field type; inflate does not write to its input.
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    int rc = inflate(&zs, Z_FINISH);
    size_t produced = zs.total_out;
    inflateEnd(&zs);
    // Both tests are needed: a stream that is too long does not reach its end in this buffer, and
    // one that is too short ends with fewer bytes produced.
    return rc == Z_STREAM_END && produced == expected;
}

bool unzstdData(const std::string& in, size_t expected, std::string& out) {
    // Rejects data that does not start with a valid frame header. A frame that does not state its
    // size passes, since the real length is tested after unpacking.
    unsigned long long size = ZSTD_getFrameContentSize(in.data(), in.size());
    if (size == ZSTD_CONTENTSIZE_ERROR) return false;
    out.assign(expected, '\0');
    size_t got = ZSTD_decompress(out.data(), out.size(), in.data(), in.size());
    // Output larger than the buffer comes back as an error code, and shorter output fails the
    // comparison.
    return !ZSTD_isError(got) && got == expected;
}

// Fills gids with exactly count tile numbers, flip bits cleared, or returns false with a reason.
// Each encoding only collects numbers; the shared check at the end compares their number with
// count.
bool readLayerData(const tinyxml2::XMLElement* data, int count, std::vector<uint32_t>& gids, std::string& error) {
    std::string encoding = strAttr(data, "encoding");
    std::string compression = strAttr(data, "compression");
    gids.clear();
    if (data->FirstChildElement("chunk")) {
        error = "infinite maps (chunked layers) are not read";
        return false;
    }
    if (encoding.empty()) {
        for (auto* t = data->FirstChildElement("tile"); t; t = t->NextSiblingElement("tile")) {
            // A tile without a gid counts as 0, the empty cell, and so keeps its place in the
            // list.
            unsigned v = 0;
            t->QueryUnsignedAttribute("gid", &v);
            gids.push_back(v);
        }
    } else if (encoding == "csv") {
        const char* text = data->GetText();
        std::string s = text ? text : "";
        size_t i = 0;
        while (i < s.size()) {
            while (i < s.size() && (s[i] == ',' || std::isspace(static_cast<unsigned char>(s[i])))) ++i;
            // Separators at the end of the data, such as a last newline, leave nothing more to
            // read.
            if (i >= s.size()) break;
            // A minus sign or a letter is refused here, as only digits can start a number.
            if (!std::isdigit(static_cast<unsigned char>(s[i]))) {
                error = "CSV data holds \"" + s.substr(i, 1) + "\", not a tile number";
                return false;
            }
            // 64 bits leave room for the test after each digit: a value that passed is at most
            // 4294967295, and ten times that plus 9 still fits. 4294967295 is accepted and
            // 4294967296 refused.
            uint64_t v = 0;
            while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
                v = v * 10 + static_cast<uint64_t>(s[i] - '0');
                if (v > 0xFFFFFFFFull) {
                    error = "CSV data holds a tile number above 32 bits";
                    return false;
                }
                ++i;
            }
            gids.push_back(static_cast<uint32_t>(v));
            // One number too many is enough for the count check below to fail, so the rest of an
            // overlong list is not read.
            if (gids.size() > static_cast<size_t>(count)) break;
        }
    } else if (encoding == "base64") {
        const char* text = data->GetText();
        std::string raw, bytes;
        if (!decodeBase64(text ? text : "", raw)) {
            error = "base64 data is not well formed";
            return false;
        }
        // Each tile is stored as four bytes: a 9 x 9 layer must unpack to 324.
        size_t expected = static_cast<size_t>(count) * 4;
        // Plain data has no expected size to unpack to; the two size checks further down cover it.
        if (compression.empty()) {
            bytes = raw;
        } else if (compression == "zlib" || compression == "gzip") {
            if (!inflateData(raw, expected, bytes)) {
                error = compression + " data does not decompress to " + std::to_string(count) + " tiles";
                return false;
            }
        } else if (compression == "zstd") {
            if (!unzstdData(raw, expected, bytes)) {
                error = "zstd data does not decompress to " + std::to_string(count) + " tiles";
                return false;
            }
        } else {
            error = "unknown compression \"" + compression + "\"";
            return false;
        }
        if (bytes.size() % 4 != 0) {
            error = "base64 data is not a whole number of tiles";
            return false;
        }
        for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
            auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + k])); };
            // The numbers are little-endian: bytes 1, 2, 0, 0 give 1 + 2 * 256 = 513. The cast to
            // unsigned char matters, as a byte above 127 could otherwise extend its sign into the
            // higher bits.
            gids.push_back(b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24));
        }
    } else {
        error = "unknown encoding \"" + encoding + "\"";
        return false;
    }
    if (gids.size() != static_cast<size_t>(count)) {
        error = "holds " + std::to_string(gids.size()) + " tiles, expected " + std::to_string(count);
        return false;
    }
    // Done once here for every encoding, so 0x80000005 becomes 5 and tilesetFor can compare it
    // with the first tile numbers.
    for (auto& g : gids) g &= ~kFlipBits;
    return true;
}

// Serves both inline tilesets and those in their own file. It does not touch firstGid or source,
// which belong to the map's own element.
bool readTilesetElement(const tinyxml2::XMLElement* ts, TmxTileset& out, std::string& error) {
    out.name = strAttr(ts, "name");
    out.tileWidth = intAttr(ts, "tilewidth");
    out.tileHeight = intAttr(ts, "tileheight");
    out.tileCount = intAttr(ts, "tilecount");
    out.columns = intAttr(ts, "columns");
    if (const auto* img = ts->FirstChildElement("image")) out.image = strAttr(img, "source");
    // A missing count reads as 0 and is refused too. Past this point the count is positive, which
    // the id check below and the cast in tilesetFor rely on.
    if (out.tileCount <= 0 || out.tileCount > kMaxTiles) {
        error = "tileset \"" + out.name + "\" has tilecount " + std::to_string(out.tileCount);
        return false;
    }
    for (auto* t = ts->FirstChildElement("tile"); t; t = t->NextSiblingElement("tile")) {
        // The fallback of -1 makes a tile without an id fail the range check instead of passing as
        // tile 0.
        int id = intAttr(t, "id", -1);
        if (id < 0 || id >= out.tileCount) {
            error = "tileset \"" + out.name + "\" describes tile id " + std::to_string(id) + " outside 0.." +
                    std::to_string(out.tileCount - 1);
            return false;
        }
        Properties props;
        if (const auto* ps = t->FirstChildElement("properties")) {
            for (auto* p = ps->FirstChildElement("property"); p; p = p->NextSiblingElement("property")) {
                std::string value = strAttr(p, "value");
                // Tiled writes a text of several lines as the element's content and not as a value
                // attribute. If a name occurs twice in one tile, the later value stays.
                if (!p->Attribute("value") && p->GetText()) value = p->GetText();
                props[strAttr(p, "name")] = value;
            }
        }
        // Tiles without properties get no entry, so TmxMap::properties returns null for them.
        if (!props.empty()) out.tileProperties[static_cast<uint32_t>(id)] = props;
    }
    return true;
}

}  // namespace

bool readWholeFile(const std::string& path, std::string& text) {
    // Binary mode keeps the bytes as they are on disk. An empty file is read with success and
    // gives an empty text; only a file that cannot be opened returns false.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    return true;
}

const TmxLayer* TmxMap::layer(const std::string& name) const {
    // If two layers share a name, the first in the file is returned. The pointer is valid while
    // the map's layer list is unchanged.
    for (const auto& l : layers)
        if (l.name == name) return &l;
    return nullptr;
}

const TmxTileset* TmxMap::tilesetFor(uint32_t gid) const {
    // Picks the tileset with the highest first number not above gid, so their order in the file
    // does not matter. With tilesets starting at 1 and 101, gid 105 belongs to the second.
    const TmxTileset* best = nullptr;
    for (const auto& t : tilesets)
        if (gid >= t.firstGid && (!best || t.firstGid > best->firstGid)) best = &t;
    // Number 0 finds no tileset, since first numbers start at 1. A number past the last tile of
    // the chosen tileset gives null as well.
    if (!best || gid - best->firstGid >= static_cast<uint32_t>(best->tileCount)) return nullptr;
    return best;
}

const Properties* TmxMap::properties(uint32_t gid) const {
    const TmxTileset* t = tilesetFor(gid);
    if (!t) return nullptr;
    // Properties are stored by the tile's id within its tileset: gid 105 in a tileset that starts
    // at 101 is id 4.
    auto it = t->tileProperties.find(gid - t->firstGid);
    return it == t->tileProperties.end() ? nullptr : &it->second;
}

bool readTsxFile(const std::string& path, TmxTileset& tileset, std::string& error) {
    std::string text;
    if (!readWholeFile(path, text)) {
        error = "tileset file " + path + " is missing";
        return false;
    }
    tinyxml2::XMLDocument doc;
    if (doc.Parse(text.c_str(), text.size()) != tinyxml2::XML_SUCCESS) {
        error = "tileset file " + path + " is not well-formed XML (line " + std::to_string(doc.ErrorLineNum()) + ")";
        return false;
    }
    const auto* ts = doc.FirstChildElement("tileset");
    if (!ts) {
        error = "tileset file " + path + " has no <tileset> element";
        return false;
    }
    if (!readTilesetElement(ts, tileset, error)) {
        // readTilesetElement does not know the file it reads from, so the path is added here.
        error = path + ": " + error;
        return false;
    }
    return true;
}

// The folder is where the tileset sources are looked up. After a failure the map may be partly
// filled and must not be used.
bool parseTmx(const std::string& xml, const std::string& folder, TmxMap& map, std::string& error) {
    tinyxml2::XMLDocument doc;
    if (doc.Parse(xml.c_str(), xml.size()) != tinyxml2::XML_SUCCESS) {
        error = "not well-formed XML (line " + std::to_string(doc.ErrorLineNum()) + ")";
        return false;
    }
    const auto* root = doc.FirstChildElement("map");
    if (!root) {
        error = "no <map> element";
        return false;
    }
    // Cleared first, so a map object used before keeps none of its old layers or tilesets.
    map = TmxMap{};
    map.orientation = strAttr(root, "orientation");
    map.width = intAttr(root, "width");
    map.height = intAttr(root, "height");
    map.tileWidth = intAttr(root, "tilewidth");
    map.tileHeight = intAttr(root, "tileheight");
    if (intAttr(root, "infinite") != 0) {
        error = "infinite maps are not read";
        return false;
    }
    // The product is taken in 64 bits because two large sizes could overflow an int. Once this
    // passes, the plain int product used for the layers below is within range.
    if (map.width <= 0 || map.height <= 0 || static_cast<int64_t>(map.width) * map.height > kMaxTiles) {
        error = "map size " + std::to_string(map.width) + " x " + std::to_string(map.height) + " is out of range";
        return false;
    }
    for (auto* ts = root->FirstChildElement("tileset"); ts; ts = ts->NextSiblingElement("tileset")) {
        TmxTileset t;
        int first = intAttr(ts, "firstgid", 0);
        // Number 0 means an empty cell, so a tileset cannot start there. A missing attribute falls
        // back to 0 and is refused as well.
        if (first <= 0) {
            error = "a tileset has firstgid " + std::to_string(first);
            return false;
        }
        t.firstGid = static_cast<uint32_t>(first);
        t.source = strAttr(ts, "source");
        if (!t.source.empty()) {
            // The source path is taken relative to the map's folder, unless it begins with a
            // slash.
            if (!readTsxFile(joinPath(folder, t.source), t, error)) return false;
            t.firstGid = static_cast<uint32_t>(first);
        } else if (!readTilesetElement(ts, t, error)) {
            return false;
        }
        map.tilesets.push_back(std::move(t));
    }
    for (auto* l = root->FirstChildElement("layer"); l; l = l->NextSiblingElement("layer")) {
        TmxLayer layer;
        layer.name = strAttr(l, "name");
        // A layer that does not state its size takes the map's; one that states another size is
        // refused, so each layer holds one number for each cell of the map.
        layer.width = intAttr(l, "width", map.width);
        layer.height = intAttr(l, "height", map.height);
        if (layer.width != map.width || layer.height != map.height) {
            error = "layer \"" + layer.name + "\" is " + std::to_string(layer.width) + " x " + std::to_string(layer.height) +
                    ", the map " + std::to_string(map.width) + " x " + std::to_string(map.height);
            return false;
        }
        const auto* data = l->FirstChildElement("data");
        if (!data) {
            error = "layer \"" + layer.name + "\" has no data";
            return false;
        }
        std::string why;
        // The inner reason is kept apart in why, so the layer's name can be put in front of it.
        if (!readLayerData(data, map.width * map.height, layer.gids, why)) {
            error = "layer \"" + layer.name + "\": " + why;
            return false;
        }
        map.layers.push_back(std::move(layer));
    }
    return true;
}

bool readTmxFile(const std::string& path, TmxMap& map, std::string& error) {
    std::string text;
    if (!readWholeFile(path, text)) {
        error = "file is missing";
        return false;
    }
    // The map's own folder is passed on, so tileset sources resolve from there and not from the
    // folder the program was started in.
    return parseTmx(text, folderOf(path), map, error);
}

}  // namespace lint
