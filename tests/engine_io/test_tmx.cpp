/*
 * Checks the TMX reader, mostly on maps built in memory. Small encoders turn one grid of cells
 * into the different data forms, makeMap sets the result into a full map text, and parseTmx reads
 * it with a loader that serves tileset text and logs the names asked for. The tests then compare
 * cells, tilesets and properties with fixed tables, or compare the start of the error text. Tests
 * that read real files go through FileUtils, a shared instance, so they set its content roots
 * first and clear them at the end.
 */
#include <gtest/gtest.h>
#include <zlib.h>
#include <zstd.h>

#include <map>

#include "IoTestSupport.h"
#include "io/FileUtils.h"
#include "io/TmxReader.h"

using namespace engine;

namespace {

// 4 x 3 cells; flip bits on some cells; GIDs 17.. come from the external tileset.
const std::vector<uint32_t> kRaw{0, 1, 4, 0x80000004u, 17, 18 | 0x40000000u, 20, 16, 0x20000001u, 0, 2, 19};
// The cells of kRaw with the flip bits taken off: 0x80000004 becomes 4 and 18 | 0x40000000 becomes
// 18. The three tables run in parallel, row by row, so a change to a cell has to be carried
// through all of them.
const std::vector<uint32_t> kGids{0, 1, 4, 4, 17, 18, 20, 16, 1, 0, 2, 19};
// The flip bits of kRaw moved down by 28 places: 0x80000000 gives 8, 0x40000000 gives 4 and
// 0x20000000 gives 2.
const std::vector<uint8_t> kFlips{0, 0, 0, 8, 0, 4, 0, 0, 2, 0, 0, 0};

const char* kMapFile = "share/map/m1.tmx";
// Must stay the place that "../tilesets/extra.tsx" leads to when seen from share/map, the folder
// of kMapFile, because the loader finds the text by this exact name.
const char* kTsxFile = "share/tilesets/extra.tsx";

// Four tiles placed at firstgid 17 cover GIDs 17 to 20, so tile id 1 with its 'sleep' property is
// GID 18.
const char* kTsx = R"(<?xml version="1.0" encoding="UTF-8"?>
<tileset version="1.10" name="extra" tilewidth="40" tileheight="40" tilecount="4" columns="2">
 <image source="extra.png" width="80" height="80"/>
 <tile id="1"><properties><property name="sleep" type="int" value="2"/></properties></tile>
</tileset>
)";

// Writes each cell as four bytes, lowest first, whatever the byte order of the host: 0x80000004
// becomes 04 00 00 80. Twelve cells make the 48 bytes that the size errors further down expect.
std::string bytesOf(const std::vector<uint32_t>& cells) {
    std::string b;
    for (uint32_t v : cells)
        for (int k = 0; k < 4; ++k) b += static_cast<char>((v >> (8 * k)) & 0xFF);
    return b;
}

// Packs three bytes into 24 bits and writes them as four six-bit indexes into the alphabet; one or
// two bytes left over are padded with '='.
std::string base64(const std::string& in) {
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Adding to i, not subtracting from size(), keeps the unsigned arithmetic from wrapping when
    // the input has fewer than two bytes.
    for (; i + 2 < in.size(); i += 3) {
        // The uint8_t casts matter: where char is signed, a byte such as 0x80 would be
        // sign-extended over the bits above it and give an index outside the alphabet.
        uint32_t n = uint8_t(in[i]) << 16 | uint8_t(in[i + 1]) << 8 | uint8_t(in[i + 2]);
        out += {a[n >> 18], a[(n >> 12) & 63], a[(n >> 6) & 63], a[n & 63]};
    }
    // One byte left over is eight bits, which need two characters, the second filled up with four
    // zero bits: "M" gives "TQ==".
    if (in.size() - i == 1) {
        uint32_t n = uint8_t(in[i]) << 16;
        out += {a[n >> 18], a[(n >> 12) & 63], '=', '='};
    } else if (in.size() - i == 2) {
        // Two bytes left over are sixteen bits, which need three characters: "Ma" gives "TWE=".
        uint32_t n = uint8_t(in[i]) << 16 | uint8_t(in[i + 1]) << 8;
        out += {a[n >> 18], a[(n >> 12) & 63], a[(n >> 6) & 63], '='};
    }
    return out;
}

// Compresses the whole input in a single deflate call. windowBits also picks the wrapper: 15
// writes a zlib stream, and 15 + 16 writes a gzip stream with the same window.
std::string deflated(const std::string& in, int windowBits) {
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound comes after deflateInit2 because it takes the stream's settings into account.
    // The buffer must hold the whole result, as no loop follows to supply more room.
    std::string out(deflateBound(&zs, in.size()) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = in.size();
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = out.size();
    deflate(&zs, Z_FINISH);
    // Cuts off the unused zero bytes, which a reader would otherwise meet as data after the end of
    // the stream.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

std::string zstdOf(const std::string& in) {
    std::string out(ZSTD_compressBound(in.size()), '\0');
    // The argument is worked out before resize runs, so the compressor still sees the full-size
    // buffer, and the string then shrinks to the bytes written.
    out.resize(ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 3));
    return out;
}

// An empty cell becomes a tile without a gid, which has to read back as 0. Flip bits stay in the
// number, so 0x80000004 is written as 2147483652.
std::string xmlData(const std::vector<uint32_t>& cells) {
    std::string d = "<data>\n";
    for (uint32_t v : cells) d += v ? "  <tile gid=\"" + std::to_string(v) + "\"/>\n" : "  <tile/>\n";
    return d + "</data>";
}

// Breaks the line after every fourth value and puts no comma after the last, so kRaw starts with
// "0,1,4" and ends with "2,19" and a newline. Error cases below search for these exact pieces, so
// a change of layout breaks them.
std::string csvData(const std::vector<uint32_t>& cells) {
    std::string d = "<data encoding=\"csv\">\n";
    for (size_t i = 0; i < cells.size(); ++i)
        d += std::to_string(cells[i]) + (i + 1 < cells.size() ? (i % 4 == 3 ? ",\n" : ",") : "\n");
    return d + "</data>";
}

// Surrounds the payload with line breaks and spaces, which the reader has to skip before decoding.
// An empty compression leaves the attribute out altogether.
std::string b64Data(const std::string& payload, const std::string& compression) {
    std::string attr = compression.empty() ? "" : " compression=\"" + compression + "\"";
    return "<data encoding=\"base64\"" + attr + ">\n   " + base64(payload) + "\n  </data>";
}

// Puts the data into the 'bottom' layer; 'candy' stays the same in each map. The 'pieces' tileset
// covers GIDs 1 to 16, so its tile id 0 is GID 1 and its id 3 is GID 4. Error cases edit this text
// at the first match, so adding an earlier attribute with the same spelling would move an edit to
// the wrong place.
std::string makeMap(const std::string& data, const std::string& mapAttrs = R"(width="4" height="3")",
                    const std::string& external = R"(<tileset firstgid="17" source="../tilesets/extra.tsx"/>)") {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<map version="1.10" orientation="orthogonal" renderorder="right-down" )" +
           mapAttrs + R"( tilewidth="40" tileheight="40" infinite="0">
 <properties><property name="level" type="int" value="1"/></properties>
 <tileset firstgid="1" name="pieces" tilewidth="40" tileheight="40" tilecount="16" columns="4">
  <image source="../pieces.png" width="160" height="160"/>
  <tile id="0"><properties><property name="start" type="bool" value="true"/><property name="weight" type="float" value="0.5"/></properties></tile>
  <tile id="3"><properties><property name="color" type="int" value="5"/><property name="name" value="carrot"/></properties></tile>
 </tileset>
 )" + external +
           R"(
 <layer id="1" name="bottom" width="4" height="3">
  )" + data +
           R"(
 </layer>
 <objectgroup id="3" name="notes"/>
 <layer id="2" name="candy" width="4" height="3" visible="0" opacity="0.5">
  <properties><property name="note" value="second"/><property name="hidden" type="bool" value="false"/></properties>
  <data encoding="csv">0,0,0,0,0,0,0,0,0,0,0,1</data>
 </layer>
</map>
)";
}

// Serves tilesets by content name and records what was asked for.
struct TsxFiles {
    // Starts with the good external tileset; tests store other text under the same name to make
    // the reader see a different one.
    std::map<std::string, std::string> files{{kTsxFile, kTsx}};
    std::vector<std::string> asked;
    // The returned function keeps a pointer to this object, so the object must outlive the parse.
    // The name is logged before the lookup, so missing files appear in asked too.
    std::function<bool(const std::string&, std::string&)> loader() {
        return [this](const std::string& name, std::string& text) {
            asked.push_back(name);
            auto it = files.find(name);
            if (it == files.end()) return false;
            text = it->second;
            return true;
        };
    }
};

TEST(Tmx, EveryEncodingGivesTheSameCells) {
    const std::string raw = bytesOf(kRaw);
    struct Case {
        const char* name;
        std::string data;
    } cases[] = {
        {"xml", xmlData(kRaw)},
        {"csv", csvData(kRaw)},
        {"base64", b64Data(raw, "")},
        {"zlib", b64Data(deflated(raw, 15), "zlib")},
        {"gzip", b64Data(deflated(raw, 15 + 16), "gzip")},
        {"zstd", b64Data(zstdOf(raw), "zstd")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh object for each form, so that asked holds the names from one parse only.
        TsxFiles tsx;
        TmxResult r = parseTmx(makeMap(c.data), kMapFile, tsx.loader());
        ASSERT_TRUE(r.ok()) << r.error;
        const TmxMap& m = r.map;
        EXPECT_EQ(m.file, kMapFile);
        EXPECT_EQ(m.width, 4);
        EXPECT_EQ(m.height, 3);
        EXPECT_EQ(m.tileWidth, 40);
        ASSERT_EQ(m.layers.size(), 2u);
        const TmxLayer* bottom = m.layer("bottom");
        ASSERT_NE(bottom, nullptr);
        EXPECT_EQ(bottom->gids, kGids);
        EXPECT_EQ(bottom->flips, kFlips);
        // The loader is called exactly once, with the source already resolved against the map's
        // folder and not as it is spelled in the map.
        EXPECT_EQ(tsx.asked, std::vector<std::string>{kTsxFile});
    }
}

TEST(Tmx, TilesetsPropertiesAndLayerAttributes) {
    TsxFiles tsx;
    TmxResult r = parseTmx(makeMap(csvData(kRaw)), kMapFile, tsx.loader());
    ASSERT_TRUE(r.ok()) << r.error;
    const TmxMap& m = r.map;
    ASSERT_EQ(m.tilesets.size(), 2u);
    const TmxTileset& pieces = m.tilesets[0];
    EXPECT_EQ(pieces.name, "pieces");
    EXPECT_EQ(pieces.imagePath, "share/pieces.png");  // relative to the map's folder
    EXPECT_EQ(pieces.tileCount, 16);
    const TmxTileset& extra = m.tilesets[1];
    EXPECT_EQ(extra.firstGid, 17u);
    EXPECT_EQ(extra.name, "extra");
    EXPECT_EQ(extra.imagePath, "share/tilesets/extra.png");  // relative to the tileset's folder
    EXPECT_EQ(extra.columns, 2);

    // Lookups at the edges: 16 is the last tile of pieces (1 + 16 - 1), 17 is the first of extra,
    // 20 is its last (17 + 4 - 1) even with a flip bit set, and 21 lies past both. GID 0 is an
    // empty cell. The result points into m.tilesets, so it must not be used after the map is gone.
    EXPECT_EQ(m.tilesetForGid(16), &pieces);
    EXPECT_EQ(m.tilesetForGid(17), &extra);
    EXPECT_EQ(m.tilesetForGid(20 | 0x80000000u), &extra);
    EXPECT_EQ(m.tilesetForGid(21), nullptr);
    EXPECT_EQ(m.tilesetForGid(0), nullptr);

    const ValueMap* four = m.propertiesForGid(4 | 0xC0000000u);  // flip bits do not hide properties
    ASSERT_NE(four, nullptr);
    // Comparing whole Values also checks the kind: type="int" must give an integer, not the text
    // "5".
    EXPECT_EQ(valueAt(*four, "color"), Value(int64_t{5}));
    EXPECT_EQ(valueAt(*four, "color").asInt(), 5);
    // This property has no type attribute in the map, so its value stays a string.
    EXPECT_EQ(valueAt(*four, "name"), Value("carrot"));
    const ValueMap* one = m.propertiesForGid(1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(valueAt(*one, "start"), Value(true));
    EXPECT_EQ(valueAt(*one, "weight"), Value(0.5));
    // 18 - 17 = 1, the tile id that carries 'sleep' in the external file.
    const ValueMap* eighteen = m.propertiesForGid(18);
    ASSERT_NE(eighteen, nullptr);
    EXPECT_EQ(valueAt(*eighteen, "sleep").asInt(), 2);
    // Null comes back both for a real tile without properties (GID 2 is id 1 of pieces) and for a
    // GID outside the tilesets, so the result alone does not tell the two apart.
    EXPECT_EQ(m.propertiesForGid(2), nullptr);
    EXPECT_EQ(m.propertiesForGid(99), nullptr);

    EXPECT_EQ(valueAt(m.properties, "level"), Value(int64_t{1}));
    const TmxLayer* candy = m.layer("candy");
    ASSERT_NE(candy, nullptr);
    EXPECT_FALSE(candy->visible);
    EXPECT_FLOAT_EQ(candy->opacity, 0.5f);
    EXPECT_EQ(valueAt(candy->properties, "note"), Value("second"));
    EXPECT_EQ(valueAt(candy->properties, "hidden"), Value(false));
    EXPECT_EQ(candy->gids.back(), 1u);
    EXPECT_EQ(m.layer("notes"), nullptr);  // object layers are skipped
    // The layer has no visible attribute, so it counts as shown.
    EXPECT_TRUE(m.layer("bottom")->visible);
}

TEST(Tmx, BadInputGivesOneErrorNamingFileLayerAndFault) {
    const std::string raw = bytesOf(kRaw);
    const std::string valid = makeMap(csvData(kRaw));
    // Changes the first match only, and fails the test when there is none, so a case cannot
    // quietly run on an unchanged map after makeMap is edited.
    auto replaced = [](std::string s, const std::string& from, const std::string& to) {
        size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? s : s.replace(at, from.size(), to);
    };
    std::vector<uint32_t> outOfRange = kRaw, pastExtra = kRaw;
    // 25 is past the last GID, 20. The message has to name 25 without its flip bit, and index 2 in
    // a map four wide is cell (2, 0).
    outOfRange[2] = 25 | 0x80000000u;
    // Index 5 is 5 % 4 = 1 across and 5 / 4 = 1 down, hence cell (1, 1). 21 is one past the
    // external tileset's last GID.
    pastExtra[5] = 21;
    // Eleven cells make 44 bytes and thirteen make 52, one cell to either side of the expected 48.
    std::vector<uint32_t> shorter(kRaw.begin(), kRaw.end() - 1), longer = kRaw;
    longer.push_back(1);
    // Kept as plain stream bytes, so that cases can cut it in half or add a tail before it goes
    // through base64.
    std::string zlib = deflated(raw, 15);
    std::string tsxPath = kTsxFile;
    // Faults in the map text start with the map's name, while faults in the text of the external
    // tileset start with tsxPath, so the message leads to the right file.
    const std::string m = std::string(kMapFile) + ": ";
    const std::string bottom = m + "layer 'bottom': ";

    // Some rows hang on their numbers. A firstgid of 10 falls inside 1 to 16 of pieces, so the
    // tilesets overlap. From share/map, two ".." steps reach the content root and the third leaves
    // it. The zlib garbage opens with a valid header, 78 9c, so the fault lies in the body.
    struct Case {
        const char* name;
        std::string map;
        std::string error;       // the message starts with this
        std::string tsx = kTsx;  // what the external tileset reads as
    } cases[] = {
        {"truncated", valid.substr(0, valid.size() / 2), m + "line"},
        {"garbage", "\x89PNG\r\n\x1a\n\x01\x02\x03", m + "line 1: malformed XML"},
        {"no map", "<tileset/>", m + "not a tile map"},
        {"zero width", makeMap(csvData(kRaw), R"(width="0" height="3")"), m + "'width' is '0', expected 1..1024"},
        {"huge height", makeMap(csvData(kRaw), R"(width="4" height="2000")"), m + "'height' is '2000'"},
        {"missing width", makeMap(csvData(kRaw), R"(height="3")"), m + "<map> has no 'width'"},
        {"infinite", replaced(valid, "infinite=\"0\"", "infinite=\"1\""), m + "infinite maps"},
        {"isometric", replaced(valid, "orthogonal", "isometric"), m + "orientation 'isometric'"},
        {"csv short", makeMap(csvData(shorter)), bottom + "11 values, expected 12"},
        {"csv long", makeMap(csvData(longer)), bottom + "more than 12 values"},
        {"csv junk", replaced(valid, "0,1,4", "0,x,4"), bottom + "value 2 is not a 32-bit number"},
        {"csv overflow", replaced(valid, "0,1,4", "0,4294967296,4"), bottom + "value 2 is not"},
        {"csv trailing comma", replaced(valid, "2,19\n", "2,19,\n"), bottom + "CSV ends with a comma"},
        {"xml long", makeMap(xmlData(longer)), bottom + "more than 12 tiles"},
        {"xml short", makeMap(xmlData(shorter)), bottom + "11 tiles, expected 12"},
        {"base64 short", makeMap(b64Data(bytesOf(shorter), "")), bottom + "decoded data is 44 bytes, expected 48"},
        {"base64 odd size", makeMap(b64Data(raw.substr(0, 47), "")), bottom + "decoded data is 47 bytes"},
        {"bad base64", makeMap("<data encoding=\"base64\">AAAA*AAA</data>"), bottom + "bad base64"},
        {"base64 cut", makeMap("<data encoding=\"base64\">AAAAA</data>"), bottom + "bad base64"},
        {"gid past tilesets", makeMap(csvData(outOfRange)), bottom + "cell (2, 0): gid 25 is in no tileset"},
        {"gid past external", makeMap(csvData(pastExtra)), bottom + "cell (1, 1): gid 21 is in no tileset"},
        {"zlib garbage", makeMap(b64Data("\x78\x9c garbage garbage", "zlib")), bottom + "bad compressed data"},
        {"zlib truncated", makeMap(b64Data(zlib.substr(0, zlib.size() / 2), "zlib")), bottom + "compressed data is truncated"},
        {"zlib too large", makeMap(b64Data(deflated(bytesOf(longer), 15), "zlib")), bottom + "decompressed data is too large"},
        {"zlib small", makeMap(b64Data(deflated(bytesOf(shorter), 15), "zlib")), bottom + "decoded data is 44 bytes"},
        {"zlib trailing", makeMap(b64Data(zlib + "tail", "zlib")), bottom + "data after the compressed stream"},
        {"gzip as zstd", makeMap(b64Data(deflated(raw, 31), "zstd")), bottom + "bad compressed data"},
        {"zstd truncated", makeMap(b64Data(zstdOf(raw).substr(0, 10), "zstd")), bottom + "compressed data is truncated"},
        {"zstd too large", makeMap(b64Data(zstdOf(bytesOf(longer)), "zstd")), bottom + "decompressed data is too large"},
        {"unknown compression", makeMap(b64Data(raw, "lzma")), bottom + "unknown compression 'lzma'"},
        {"unknown encoding", makeMap("<data encoding=\"hex\">00</data>"), bottom + "unknown encoding 'hex'"},
        {"no data", replaced(valid, "<data encoding=\"csv\">0,0,0,0,0,0,0,0,0,0,0,1</data>", "<nodata/>"),
         m + "layer 'candy': no <data>"},
        {"bad opacity", replaced(valid, "opacity=\"0.5\"", "opacity=\"7\""), m + "layer 'candy': opacity '7'"},
        {"bad int property", replaced(valid, "value=\"5\"", "value=\"five\""),
         m + "tileset 'pieces': tile 3: property 'color': 'five' is not an integer"},
        {"bad bool property", replaced(valid, "value=\"true\"", "value=\"yes\""),
         m + "tileset 'pieces': tile 0: property 'start'"},
        {"bad float property", replaced(valid, "value=\"0.5\"", "value=\"half\""),
         m + "tileset 'pieces': tile 0: property 'weight'"},
        {"tile listed twice", replaced(valid, "<tile id=\"3\">", "<tile id=\"0\">"), m + "tileset 'pieces': tile 0 listed twice"},
        {"tile id past count", replaced(valid, "<tile id=\"3\">", "<tile id=\"16\">"),
         m + "tileset 'pieces': tile 16 is past the tileset's 16 tiles"},
        {"layer wider than the map", replaced(valid, "name=\"bottom\" width=\"4\"", "name=\"bottom\" width=\"5\""),
         bottom + "5 x 3 tiles, the map is 4 x 3"},
        {"layer smaller than the map",
         replaced(valid, "name=\"candy\" width=\"4\" height=\"3\"", "name=\"candy\" width=\"4\" height=\"2\""),
         m + "layer 'candy': 4 x 2 tiles, the map is 4 x 3"},
        {"overlapping tilesets",
         makeMap(csvData(kRaw), R"(width="4" height="3")", R"(<tileset firstgid="10" source="../tilesets/extra.tsx"/>)"),
         m + "tileset 'pieces' overlaps tileset 'extra'"},
        {"tsx missing", makeMap(csvData(kRaw), R"(width="4" height="3")", R"(<tileset firstgid="17" source="none.tsx"/>)"),
         m + "tileset 'share/map/none.tsx': file not found"},
        {"tsx escapes",
         makeMap(csvData(kRaw), R"(width="4" height="3")", R"(<tileset firstgid="17" source="../../../etc/x.tsx"/>)"),
         m + "tileset: source '../../../etc/x.tsx' leaves the content folder"},
        {"tsx absolute", makeMap(csvData(kRaw), R"(width="4" height="3")", R"(<tileset firstgid="17" source="/etc/x.tsx"/>)"),
         m + "tileset: source '/etc/x.tsx' must be a relative path"},
        {"tsx truncated", valid, tsxPath + ": line", std::string(kTsx).substr(0, 120)},
        {"tsx garbage", valid, tsxPath + ": line 1: malformed XML", "\x01\x02\x03garbage"},
        {"tsx not a tileset", valid, tsxPath + ": not a tileset", "<map/>"},
        {"tsx no tile count", valid, tsxPath + ": tileset 'bare': tile count unknown",
         "<tileset name=\"bare\" tilewidth=\"40\" tileheight=\"40\"/>"},
        {"tsx bad tile width", valid, tsxPath + ": tileset 'w': 'tilewidth' is '-1'",
         "<tileset name=\"w\" tilewidth=\"-1\" tileheight=\"40\" tilecount=\"4\"/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TsxFiles tsx;
        tsx.files[kTsxFile] = c.tsx;
        TmxResult r = parseTmx(c.map, kMapFile, tsx.loader());
        EXPECT_FALSE(r.ok());
        // rfind with position 0 can match only at the very start, which makes this a prefix test.
        EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
        // A failed parse hands back no layers, even when 'bottom' was good and the fault sits in
        // 'candy' after it.
        EXPECT_TRUE(r.map.layers.empty());
    }
}

// Maps saved by the Tiled editor itself (tiled/export.sh): the shipped level 404 in every layer
// format, with its tileset external and embedded, and an image collection whose ids have gaps.
TEST(Tmx, MapsSavedByTiledRead) {
    FileUtils::getInstance().setContentRoots({SPROUTLE_SOURCE_CONTENT});
    // The reference result is read before the content roots move to the fixtures.
    TmxResult shipped = readTmxFile("share/map/m404.tmx");
    ASSERT_TRUE(shipped.ok()) << shipped.error;
    FileUtils::getInstance().setContentRoots({SPROUTLE_TILED_FIXTURES});
    for (const char* form : {"csv", "base64", "zlib", "gzip", "zstd", "xml", "embedded"}) {
        SCOPED_TRACE(form);
        TmxResult r = readTmxFile(std::string("m404-") + form + ".tmx");
        ASSERT_TRUE(r.ok()) << r.error;
        // Has to stop the test on a mismatch, because the loop below uses the same index for both
        // lists.
        ASSERT_EQ(r.map.layers.size(), shipped.map.layers.size());
        for (size_t i = 0; i < r.map.layers.size(); ++i) {
            EXPECT_EQ(r.map.layers[i].name, shipped.map.layers[i].name);
            EXPECT_EQ(r.map.layers[i].gids, shipped.map.layers[i].gids) << r.map.layers[i].name;
        }
        ASSERT_EQ(r.map.tilesets.size(), 1u);
        EXPECT_EQ(r.map.tilesets[0].tileCount, 64);
        EXPECT_EQ(r.map.tilesets[0].tileProperties, shipped.map.tilesets[0].tileProperties);
    }

    TmxResult c = readTmxFile("collection.tmx");
    ASSERT_TRUE(c.ok()) << c.error;
    const TmxTileset& deco = c.map.tilesets.at(1);
    EXPECT_TRUE(deco.isCollection());
    EXPECT_EQ(deco.tileCount, 8);  // ids 0, 3 and 7: three tiles spanning eight GIDs
    ASSERT_EQ(deco.tileImages.size(), 3u);
    // Index 1 is a place in the list of three pictures, not a tile id, since the ids run up to 7.
    EXPECT_EQ(deco.tileImages[1].path, "stone.png");
    EXPECT_EQ(deco.tileImages[1].height, 160);
    // This tileset starts at GID 65, so ids 0, 3 and 7 are GIDs 65, 68 and 72, the values found in
    // the layer below. 66 would be id 1.
    EXPECT_EQ(c.map.tilesetForGid(68), &deco);
    EXPECT_EQ(c.map.tilesetForGid(66), nullptr);  // a deleted tile
    EXPECT_EQ(valueAt(*c.map.propertiesForGid(68), "kind").asString(), "stone");
    const TmxLayer& layer = c.map.layers.at(0);
    EXPECT_EQ(layer.gids, (std::vector<uint32_t>{1, 5, 1, 5, 65, 68, 72, 0, 0}));
    // The seventh cell has all three flips set: 8 + 4 + 2 = 14.
    EXPECT_EQ(layer.flips, (std::vector<uint8_t>{0, 8, 4, 2, 0, 8, 14, 0, 0}));

    // A GID in one of the gaps is a broken map, not a blank cell.
    std::string text = *FileUtils::getInstance().getStringFromFile("collection.tmx");
    // 536870917 is 5 | 0x20000000, the flipped tile just before the 65. The 65 is at index 4,
    // which is cell (1, 1) in a map three wide. 13 is the length of the searched text and must
    // change with it.
    text.replace(text.find("536870917,65,"), 13, "536870917,66,");
    // The edited map is parsed from memory, while its tilesets still come from the fixture folder.
    // An empty optional turns into false, the loader's sign for a missing file.
    TmxResult gap = parseTmx(text, "collection.tmx", [](const std::string& name, std::string& out) {
        auto t = FileUtils::getInstance().getStringFromFile(name);
        if (t) out = *t;
        return t.has_value();
    });
    EXPECT_EQ(gap.error, "collection.tmx: layer 'deco': cell (1, 1): gid 66 is in no tileset");
    // Roots left in the shared instance would carry over into tests that run later in the same
    // process.
    FileUtils::getInstance().setContentRoots({});
}

TEST(Tmx, OlderFilesWithoutCountsTakeThemFromThePicture) {
    TsxFiles tsx;
    // No tilecount or columns, so both must come from the picture. Across, 1 + 40 + 2 + 40 + 2 +
    // 40 + 1 = 126 gives three columns; down, 1 + 40 + 2 + 40 + 1 = 84 gives two rows, so there
    // are six tiles. They cover GIDs 17 to 22, enough for the 20 used in kRaw.
    tsx.files[kTsxFile] = R"(<tileset name="old" tilewidth="40" tileheight="40" spacing="2" margin="1">
 <image source="old.png" width="126" height="84"/></tileset>)";
    TmxResult r = parseTmx(makeMap(csvData(kRaw)), kMapFile, tsx.loader());
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.map.tilesets[1].columns, 3);
    EXPECT_EQ(r.map.tilesets[1].tileCount, 6);
}

TEST(Tmx, ReadsMapAndTilesetThroughFileUtils) {
    iotest::TempDir dir;
    // Both files keep their content names below the temporary folder, so with that folder as the
    // root the relative tileset source resolves as it does in memory.
    dir.write(kMapFile, makeMap(b64Data(deflated(bytesOf(kRaw), 15), "zlib")));
    dir.write(kTsxFile, kTsx);
    FileUtils::getInstance().setContentRoots({dir.path()});
    TmxResult r = readTmxFile(kMapFile);
    EXPECT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.map.layers.at(0).gids, kGids);
    EXPECT_EQ(readTmxFile("share/map/m2.tmx").error, "share/map/m2.tmx: file not found");
    // An empty tileset is malformed, not missing, so the error must start with the tileset's own
    // path and a line.
    dir.write(kTsxFile, "");
    // The tileset has been read once already, so cached entries are dropped before the emptied
    // file is read.
    FileUtils::getInstance().purgeCachedEntries();
    EXPECT_EQ(readTmxFile(kMapFile).error.rfind(std::string(kTsxFile) + ": line", 0), 0u);
    FileUtils::getInstance().setContentRoots({});
}

}  // namespace
