// The content checks: each broken fixture must give one clear fault naming the place; good
// content must give none.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "Board.h"
#include "Catalogue.h"
#include "Lint.h"
#include "StageInfo.h"

namespace fs = std::filesystem;
using Grid = std::vector<std::vector<int>>;  // 8 rows, top row first

namespace {

// Grids are indexed [row][column] from the top, while the linter's cells count y from the bottom.
// Row r is therefore cell y = 7 - r, as the expected messages below show.
Grid filled(int gid) { return Grid(8, std::vector<int>(8, gid)); }
// GID 0 means "no tile" in the Tiled format.
Grid empty() { return filled(0); }

// Writes the numbers with a comma between them and none after the last, all on one line.
// ReadsEveryLayerEncodingTiledWrites searches the map for exactly this text, so a change of layout
// here must suit both uses.
std::string csv(const Grid& g) {
    std::ostringstream out;
    for (size_t r = 0; r < g.size(); ++r)
        for (size_t x = 0; x < g[r].size(); ++x) out << g[r][x] << ((r + 1 == g.size() && x + 1 == g[r].size()) ? "" : ",");
    return out.str();
}

// A map in memory that tests can damage field by field before xml() turns it into a TMX file. The
// header size and the layer sizes are separate: width and height fill the <map> tag, while each
// <layer> takes its size from its own grid, which must have at least one row.
struct MapFixture {
    int width = 8, height = 8, tile = 80;
    // The tileset path is relative to the folder of the map, where SetUp puts tiles.tsx.
    std::string orientation = "orthogonal", tileset = "tiles.tsx";
    std::vector<std::pair<std::string, Grid>> layers;
    std::string xml() const {
        std::ostringstream out;
        out << "<?xml version=\"1.0\"?><map orientation=\"" << orientation << "\" width=\"" << width << "\" height=\"" << height
            << "\" tilewidth=\"" << tile << "\" tileheight=\"" << tile << "\"><tileset firstgid=\"1\" source=\"" << tileset
            << "\"/>";
        for (const auto& [name, g] : layers)
            out << "<layer name=\"" << name << "\" width=\"" << g[0].size() << "\" height=\"" << g.size()
                << "\"><data encoding=\"csv\">" << csv(g) << "</data></layer>";
        out << "</map>";
        return out.str();
    }
};

// A good board: every cell, producers along the top row, exits along the bottom.
MapFixture goodMap() {
    MapFixture m;
    Grid start = empty();
    // With firstgid 1, GID 33 is tile id 32 and GID 34 is tile id 33, the ids that carry "start"
    // and "end" in the collection tileset further down.
    for (int x = 0; x < 8; ++x) start[0][static_cast<size_t>(x)] = 33, start[7][static_cast<size_t>(x)] = 34;
    // Order matters to the broken cases: "title" must stay first and "start" last, because two of
    // them drop a layer by position.
    m.layers = {{"title", filled(1)},  {"ice", empty()},   {"block", empty()},
                {"blockNew", empty()}, {"candy", empty()}, {"start", start}};
    return m;
}

// Finds a layer by name, or appends an empty one, so that a case can write to it without checking.
// Appending may move the stored layers, so a reference from an earlier call should not be kept
// across a call that adds one.
Grid& layer(MapFixture& m, const std::string& name) {
    for (auto& [n, g] : m.layers)
        if (n == name) return g;
    m.layers.emplace_back(name, empty());
    return m.layers.back().second;
}

// Gives each test its own small content folder holding the real tileset and whatever maps the test
// writes. Tests work on files because checkMapFile takes a path and resolves the tileset from it.
class LintTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep tests apart when several run at once, so one
        // TearDown cannot delete another's folder.
        dir_ = fs::temp_directory_path() / ("contentlint_test_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_ / "share/map");
        fs::copy_file(fs::path(SPROUTLE_SOURCE_CONTENT) / "share/map/tiles.tsx", dir_ / "share/map/tiles.tsx");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before a linter call reads it.
    void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name, std::ios::binary) << text; }
    // Writes the map over the previous one and lints it with a fresh report, so a test may call
    // this repeatedly without old faults showing up. The board, when given, receives what was read
    // from the file.
    lint::Report checkMap(const MapFixture& m, lint::Board* board = nullptr) {
        write("share/map/m1.tmx", m.xml());
        lint::Report r;
        lint::checkMapFile((dir_ / "share/map/m1.tmx").string(), "share/map/m1.tmx", r, board);
        return r;
    }
    // The report as printed text, for searching and for failure messages.
    static std::string all(const lint::Report& r) {
        std::ostringstream out;
        r.print(out);
        return out.str();
    }

    fs::path dir_;
};

// The baseline for the tests below: a case that breaks one thing says something only while the
// unbroken map passes.
TEST_F(LintTest, GoodMapHasNoFaults) {
    lint::Report r = checkMap(goodMap());
    EXPECT_TRUE(r.empty()) << all(r);
}

TEST_F(LintTest, BrokenMapsGiveOneClearFault) {
    struct Case {
        const char* name;
        std::function<void(MapFixture&)> breakIt;
        const char* expect;  // part of the fault, place included
    };
    // Each entry changes a new copy of the good map. Coordinates inside the lambdas are
    // [row][column] from the top, while the expected texts name tile and cell as x,y.
    const Case cases[] = {
        {"no start layer", [](MapFixture& m) { m.layers.pop_back(); }, "map: has no \"start\" layer"},
        {"no title layer", [](MapFixture& m) { m.layers.erase(m.layers.begin()); }, "map: has no \"title\" layer"},
        {"wrong size",
         [](MapFixture& m) {
             // Header and rows shrink together, so the layers still agree with the map and only
             // the size itself is wrong.
             m.width = 7;
             for (auto& [n, g] : m.layers)
                 for (auto& row : g) row.pop_back();
         },
         "map: size is 7 x 8 tiles"},
        {"wrong tile size", [](MapFixture& m) { m.tile = 40; }, "tiles are 40 x 40 pixels"},
        {"block on a hole",
         [](MapFixture& m) {
             // Title 0 makes the hole and GID 3 puts a block on it. Row 2, column 3 is tile 3,2
             // and, counted from the bottom, cell 3,5, because 7 - 2 = 5.
             layer(m, "title")[2][3] = 0;
             layer(m, "block")[2][3] = 3;
         },
         "layer \"block\" tile 3,2 (cell 3,5): a block on a hole"},
        {"grass on a hole",
         [](MapFixture& m) {
             layer(m, "title")[4][0] = 0;
             layer(m, "ice")[4][0] = 4;
         },
         "layer \"ice\" tile 0,4 (cell 0,3): grass on a hole"},
        {"candy piece on a hole",
         [](MapFixture& m) {
             // The hole is needed for the fault: GID 43 is a sheep and is accepted on a square, as
             // the encoding test shows.
             layer(m, "title")[5][5] = 0;
             layer(m, "candy")[5][5] = 43;
         },
         "(cell 5,2): a sheep on a hole"},
        {"meaningless block GID", [](MapFixture& m) { layer(m, "block")[1][1] = 5; }, "GID 5 has no meaning in this layer"},
        {"meaningless candy GID", [](MapFixture& m) { layer(m, "candy")[1][1] = 2; }, "GID 2 has no meaning in this layer"},
        {"title tile not a square", [](MapFixture& m) { layer(m, "title")[0][0] = 2; }, "is not a board square"},
        {"start tile without property", [](MapFixture& m) { layer(m, "start")[0][2] = 1; },
         "GID 1 has none of the properties start, end, fruitEnd, begin"},
        {"GID outside the tileset", [](MapFixture& m) { layer(m, "candy")[3][3] = 65; },
         "layer 'candy': cell (3, 3): gid 65 is in no tileset"},
        {"isometric map", [](MapFixture& m) { m.orientation = "isometric"; }, "orientation 'isometric' is not supported"},
        {"tileset file missing", [](MapFixture& m) { m.tileset = "gone.tsx"; }, "tileset 'share/map/gone.tsx': file not found"},
        {"tileset outside the content", [](MapFixture& m) { m.tileset = "../../../tiles.tsx"; }, "leaves the content folder"},
        {"box mark under a placed piece",
         [](MapFixture& m) {
             layer(m, "block")[3][3] = 8;
             layer(m, "candy")[3][3] = 17;
         },
         "a box mark under a piece placed by the \"candy\" layer"},
        {"two pieces on one cell",
         [](MapFixture& m) {
             // Both layers place something on the same square, so neither is wrong alone; only the
             // second one read finds the cell taken.
             layer(m, "block")[3][3] = 3;
             layer(m, "candy")[3][3] = 43;
         },
         "already fills"},
        {"two first rabbits",
         [](MapFixture& m) {
             // Two different cells, so this is about the number of first rabbits and not about
             // sharing a cell.
             layer(m, "candy")[3][3] = 50;
             layer(m, "candy")[3][5] = 50;
         },
         "more than one first rabbit"},
        {"column without a producer",
         [](MapFixture& m) {
             // Pieces can slide in from a neighbouring column, so taking the producer from column
             // 5 is not enough: columns 4 and 6 must go as well, and 7 with them.
             for (auto& row : layer(m, "title")) row[6] = row[7] = 0;  // an island column 5 fed by nobody
             for (auto& row : layer(m, "title")) row[4] = 0;
             // Removes the island's own producer. The lines after it clear the start and end marks
             // of the removed columns, so that none is left lying on a hole.
             layer(m, "start")[0][5] = 0;
             layer(m, "start")[0][6] = layer(m, "start")[0][7] = layer(m, "start")[7][6] = layer(m, "start")[7][7] = 0;
             layer(m, "start")[0][4] = layer(m, "start")[7][4] = 0;
         },
         "cell 5,7): can never be refilled"},
        {"pig walls off the cells below",
         [](MapFixture& m) {
             for (auto& row : layer(m, "title")) row[1] = 0;  // column 0 stands alone
             layer(m, "start")[0][1] = layer(m, "start")[7][1] = 0;
             // Row 3 is cell 0,4, so the first cell cut off is 0,3, the one the message must name.
             // With column 1 gone, nothing can slide in from the side.
             layer(m, "block")[3][0] = 16;
         },
         "(cell 0,3): can never be refilled"},
    };
    for (const auto& c : cases) {
        // Starting from the good map each time keeps one case's damage out of the next.
        MapFixture m = goodMap();
        c.breakIt(m);
        lint::Report r = checkMap(m);
        std::string text = all(r);
        // Searches the whole printed report, so a case passes when its expected text appears
        // anywhere in it. The check after it requires the file name as well.
        EXPECT_NE(text.find(c.expect), std::string::npos) << c.name << ":\n" << text;
        EXPECT_NE(text.find("share/map/m1.tmx: "), std::string::npos) << c.name;
    }
}

TEST_F(LintTest, BlocksNeedAGapToRefillThrough) {
    MapFixture m = goodMap();
    // Row 4 is cell row 3. A wall across all eight columns leaves no opening, so the three rows
    // under it get nothing while it stands.
    for (int x = 0; x < 8; ++x) layer(m, "block")[4][static_cast<size_t>(x)] = 11;  // a full wall of two-layer blocks
    EXPECT_NE(all(checkMap(m)).find("cannot be refilled while the obstacles above it stand"), std::string::npos);
    // A gap every third column lets pieces slide down to every cell below the wall.
    for (int x : {1, 4, 7}) layer(m, "block")[4][static_cast<size_t>(x)] = 0;
    // Gaps at 1, 4 and 7 leave each column at most one step from an opening: 0 and 2 beside 1, 3
    // and 5 beside 4, 6 beside 7.
    lint::Report r = checkMap(m);
    EXPECT_TRUE(r.empty()) << all(r);
}

TEST_F(LintTest, ReadsEveryLayerEncodingTiledWrites) {
    // The same board as CSV, XML tiles and base64 zlib must read the same.
    MapFixture m = goodMap();
    // One sheep at row 2, column 3, which is cell 3,5. An off-centre position shows up any mix-up
    // of rows, columns or direction.
    layer(m, "candy")[2][3] = 43;
    lint::Board csvBoard;
    ASSERT_TRUE(checkMap(m, &csvBoard).empty());

    std::string xml = m.xml();
    Grid candy = layer(m, "candy");
    // The binary form of a layer is one 32-bit number per cell, lowest byte first: 43 becomes 2B
    // 00 00 00. The shifts build it the same way on any machine, and 64 cells make 256 bytes.
    std::string raw;
    for (auto& row : candy)
        for (int g : row)
            for (int k = 0; k < 4; ++k) raw.push_back(static_cast<char>((static_cast<uint32_t>(g) >> (8 * k)) & 0xFF));
    // compressBound gives the largest size the result could need. compress then overwrites size
    // with the length used, and the resize drops the unused tail, which must not be encoded.
    uLongf size = compressBound(raw.size());
    std::string z(size, '\0');
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size()), Z_OK);
    z.resize(size);
    static const char* b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string enc;
    // Base64 packs three bytes into 24 bits and writes them as four 6-bit characters. At the end,
    // one leftover byte gives two characters and "==", two give three characters and "=".
    for (size_t i = 0; i < z.size(); i += 3) {
        uint32_t v = static_cast<unsigned char>(z[i]) << 16;
        if (i + 1 < z.size()) v |= static_cast<unsigned char>(z[i + 1]) << 8;
        if (i + 2 < z.size()) v |= static_cast<unsigned char>(z[i + 2]);
        enc += b64[(v >> 18) & 63];
        enc += b64[(v >> 12) & 63];
        enc += i + 1 < z.size() ? b64[(v >> 6) & 63] : '=';
        enc += i + 2 < z.size() ? b64[v & 63] : '=';
    }
    // Must equal, character for character, what MapFixture::xml() wrote for this layer. Otherwise
    // find returns npos and replace throws.
    std::string csvCandy =
        "<layer name=\"candy\" width=\"8\" height=\"8\"><data encoding=\"csv\">" + csv(candy) + "</data></layer>";
    std::string zCandy = "<layer name=\"candy\" width=\"8\" height=\"8\"><data encoding=\"base64\" compression=\"zlib\">" + enc +
                         "</data></layer>";
    // The oldest form: <data> without an encoding attribute, holding one <tile> element per cell.
    std::string xmlTiles = "<layer name=\"candy\" width=\"8\" height=\"8\"><data>";
    for (auto& row : candy)
        for (int g : row) xmlTiles += "<tile gid=\"" + std::to_string(g) + "\"/>";
    xmlTiles += "</data></layer>";
    for (const std::string& replacement : {zCandy, xmlTiles}) {
        std::string variant = xml;
        variant.replace(variant.find(csvCandy), csvCandy.size(), replacement);
        write("share/map/m1.tmx", variant);
        lint::Report r;
        lint::Board b;
        ASSERT_TRUE(lint::checkMapFile((dir_ / "share/map/m1.tmx").string(), "share/map/m1.tmx", r, &b)) << all(r);
        EXPECT_TRUE(r.empty()) << all(r);
        // GID 43 reads as piece type 11. Finding it at the right cell, and exactly once on the
        // board, shows that the layer was neither shifted nor misread.
        EXPECT_EQ(b.at(3, 5).type, 11);
        EXPECT_EQ(b.count(11), 1);
    }
    // A truncated compressed layer is a fault, not a crash.
    std::string broken = xml;
    // Twelve characters are a whole number of base64 groups and decode to nine bytes, so the text
    // decodes properly and it is the zlib stream that ends too soon.
    broken.replace(broken.find(csvCandy), csvCandy.size(),
                   "<layer name=\"candy\" width=\"8\" height=\"8\"><data encoding=\"base64\" compression=\"zlib\">" +
                       enc.substr(0, 12) + "</data></layer>");
    write("share/map/m1.tmx", broken);
    lint::Report r;
    EXPECT_FALSE(lint::checkMapFile((dir_ / "share/map/m1.tmx").string(), "share/map/m1.tmx", r));
    EXPECT_NE(all(r).find("share/map/m1.tmx: layer 'candy': compressed data is truncated"), std::string::npos) << all(r);
}

TEST_F(LintTest, ReadsImageCollectionsWithIdGaps) {
    // Tiled keeps the ids of the tiles left after one is deleted, so a collection's ids have gaps
    // and its tilecount is below its highest id. The linter reads maps as the game does.
    write("share/map/collection.tsx",
          "<?xml version=\"1.0\"?><tileset name=\"pieces\" tilewidth=\"80\" tileheight=\"80\" tilecount=\"3\" "
          "columns=\"0\"><grid orientation=\"orthogonal\" width=\"1\" height=\"1\"/>"
          "<tile id=\"0\"><image width=\"80\" height=\"80\" source=\"square.png\"/></tile>"
          "<tile id=\"32\"><properties><property name=\"start\" value=\"1\"/></properties>"
          "<image width=\"80\" height=\"80\" source=\"start.png\"/></tile>"
          "<tile id=\"33\"><properties><property name=\"end\" value=\"1\"/></properties>"
          "<image width=\"80\" height=\"80\" source=\"end.png\"/></tile></tileset>");
    // The good map uses GIDs 1, 33 and 34, which are the ids 0, 32 and 33 of this collection. A
    // reader that took tilecount 3 as the upper limit would refuse the last two.
    MapFixture m = goodMap();
    m.tileset = "collection.tsx";
    lint::Report r = checkMap(m);
    EXPECT_TRUE(r.empty()) << all(r);
    // A GID in the gap names no tile: the game refuses it, and so does the linter.
    layer(m, "title")[2][4] = 5;
    r = checkMap(m);
    EXPECT_NE(all(r).find("share/map/m1.tmx: layer 'title': cell (4, 2): gid 5 is in no tileset"), std::string::npos) << all(r);
}

// One stage record that passes by default. Targets and candy arrive together as extra, so a test
// can replace either, leave one out or append another field; the stars can be swapped separately.
std::string record(int id, const std::string& extra = "<target>1,10</target><candy>1,2,3,4</candy>",
                   const std::string& stars = "<onestar>100</onestar><twostar>150</twostar><threestar>200</threestar>") {
    return "<stage><stageid>" + std::to_string(id) + "</stageid><move>20</move>" + stars + extra + "</stage>";
}

// A whole catalogue in which each stageid equals its position. The map replaces records by
// position with any text, and count changes the length. Record 0 has neither targets nor candy,
// and the "good" case shows this is accepted.
std::string catalogue(const std::map<int, std::string>& replace = {}, int count = 541) {
    std::string s = "<?xml version=\"1.0\"?><stages>";
    for (int i = 0; i < count; ++i) {
        auto it = replace.find(i);
        s += it != replace.end() ? it->second : i == 0 ? record(0, "") : record(i);
    }
    return s + "</stages>";
}

TEST(Catalogue, KeepsItsInvariants) {
    struct Case {
        const char* name;
        std::string text;
        const char* expect;  // "" for no fault
    };
    const Case cases[] = {
        {"good", catalogue(), ""},
        {"too few records", catalogue({}, 540), "holds 540 records, expected 541"},
        {"stageid off its position", catalogue({{7, record(8)}}), "record 7: field \"stageid\" is 8, expected 7"},
        {"thresholds out of order",
         catalogue({{3, record(3, "<target>1,10</target><candy>1,2,3</candy>",
                               "<onestar>100</onestar><twostar>90</twostar><threestar>200</threestar>")}}),
         "record 3: field \"twostar\" is 90, below onestar 100: star thresholds 100, 90, 200 are not in order"},
        {"no target", catalogue({{12, record(12, "<candy>1,2,3</candy>")}}),
         "record 12: field \"target\" is missing or has no goal"},
        {"empty candy", catalogue({{12, record(12, "<target>1,5</target><candy></candy>")}}),
         "record 12: field \"candy\" is missing or empty"},
        {"candy type above 20", catalogue({{5, record(5, "<target>1,5</target><candy>1,2,3,21</candy>")}}),
         "record 5: field \"candy\" names type 21 (1 to 20 allowed)"},
        {"odd target list", catalogue({{5, record(5, "<target>1,5,2</target><candy>1,2,3</candy>")}}),
         "record 5: field \"target\" \"1,5,2\" has an odd number of items"},
        {"missing move",
         catalogue({{9,
                     "<stage><stageid>9</stageid><onestar>1</onestar><twostar>2</twostar><threestar>3</threestar>"
                     "<target>1,5</target><candy>1,2,3</candy></stage>"}}),
         "record 9: field \"move\" is missing"},
        {"comment between records", catalogue({{4, "<!-- hard one -->" + record(4)}}),
         "after record 3: a comment between records"},
    };
    for (const auto& c : cases) {
        lint::Report r;
        // Reading and checking write to the same report, so a case need not say which of the two
        // steps finds its fault.
        auto records = lint::readCatalogue(c.text, "share/stage.xml", r);
        lint::checkCatalogue(records, "share/stage.xml", r);
        std::ostringstream out;
        r.print(out);
        // An empty expectation means the report must be empty, not merely that some text is found.
        if (std::string(c.expect).empty()) {
            EXPECT_TRUE(r.empty()) << c.name << ":\n" << out.str();
        } else {
            // The file name is added here, which keeps the table to the record and the fault.
            EXPECT_NE(out.str().find(std::string("share/stage.xml: ") + c.expect), std::string::npos) << c.name << ":\n"
                                                                                                      << out.str();
        }
    }
}

// The game's reader and the linter judge a record by the same rules, in the same words: what
// the game refuses the linter reports, and the shipped content cannot hold a level an overlay
// could not.
TEST(Catalogue, GameAndLinterJudgeRecordsAlike) {
    const std::string good = "<target>1,10</target><candy>1,2,3,4</candy>";
    const std::string stars = "<onestar>100</onestar><twostar>150</twostar><threestar>200</threestar>";
    struct Case {
        const char* name;
        std::string record;
        const char* fault;  // the message both give
    };
    // Builds record 6 by hand because record() fixes the moves at 20. Everything except the move
    // is valid, so the fault can only concern that field.
    auto withMove = [&](const std::string& move) {
        return "<stage><stageid>6</stageid><move>" + move + "</move>" + stars + good + "</stage>";
    };
    auto withStars = [&](int one, int two, int three) {
        return "<stage><stageid>6</stageid><move>20</move><onestar>" + std::to_string(one) + "</onestar><twostar>" +
               std::to_string(two) + "</twostar><threestar>" + std::to_string(three) + "</threestar>" + good + "</stage>";
    };
    // 2147483647 is the largest 32-bit int, so it still reads as a number and has to be refused by
    // the range check.
    const Case cases[] = {
        {"no moves", withMove("0"), "field \"move\" is 0; a level has 1 to 999 moves"},
        {"negative moves", withMove("-4"), "field \"move\" is -4"},
        {"stars out of order", withStars(100, 90, 200), "field \"twostar\" is 90, below onestar 100"},
        {"threshold near overflow", withStars(1, 2, 2147483647),
         "field \"threestar\" is 2147483647; star thresholds run from 0 to"},
        {"negative threshold", withStars(-5, 2, 3), "field \"onestar\" is -5"},
        {"goal type no piece", record(6, "<target>8,10</target><candy>1,2,3</candy>"),
         "field \"target\" names type 8, which is no piece"},
        {"goal type far out", record(6, "<target>140,10</target><candy>1,2,3</candy>"), "field \"target\" names type 140"},
        {"negative goal", record(6, "<target>1,-3</target><candy>1,2,3</candy>"),
         "field \"target\" asks for -3 pieces of type 1"},
        {"goal beyond counting", record(6, "<target>1,2147483647</target><candy>1,2,3</candy>"),
         "field \"target\" asks for 2147483647"},
        {"unknown kind", record(6, good + "<stagetype>3</stagetype>"), "field \"stagetype\" is 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The damaged record sits in an otherwise good catalogue of full length, so neither reader
        // has another reason to complain.
        const std::string text = catalogue({{6, c.record}});
        lint::Report r;
        lint::checkCatalogue(lint::readCatalogue(text, "share/stage.xml", r), "share/stage.xml", r);
        std::ostringstream out;
        r.print(out);
        // One string is held against both the linter's report and the game's error, so changing
        // the wording on one side alone fails the test.
        const std::string expect = std::string("share/stage.xml: record 6: ") + c.fault;
        EXPECT_NE(out.str().find(expect), std::string::npos) << out.str();
        std::vector<StageInfo*> list;
        std::string error;
        EXPECT_FALSE(parseStageCatalogue(text, "share/stage.xml", list, error));
        EXPECT_NE(error.find(expect), std::string::npos) << error;
        // A refused catalogue must leave no records behind, not even the six good ones before the
        // damaged record.
        EXPECT_TRUE(list.empty());
    }
    // Playable but poor: the game reads it, the linter tells the designer.
    for (const char* poor :
         {"<target>1,10</target><candy>1,2</candy>", "<target>1,1,2,1,3,1,4,1,5,1</target><candy>1,2,3</candy>",
          "<target>1,0</target><candy>1,2,3</candy>"}) {
        SCOPED_TRACE(poor);
        const std::string text = catalogue({{6, record(6, poor)}});
        lint::Report r;
        lint::checkCatalogue(lint::readCatalogue(text, "share/stage.xml", r), "share/stage.xml", r);
        // The three texts have two candy types, five goals and a goal of 0 pieces. Each must bring
        // exactly one fault from the linter while the game still accepts the catalogue.
        EXPECT_EQ(r.size(), 1u);
        std::vector<StageInfo*> list;
        std::string error;
        EXPECT_TRUE(parseStageCatalogue(text, "share/stage.xml", list, error)) << error;
        // The list holds plain pointers to stages made by the parser, and the test has to delete
        // them.
        for (auto* s : list) delete s;
    }
}

// An empty item between commas is kept, a trailing comma adds none, and an empty text has no
// items. Numbers allow leading spaces, stop at the first other character, and an empty item counts
// as 0.
TEST(Catalogue, ListsSplitAsTheGameSplitsThem) {
    EXPECT_EQ(lint::splitByComma("1,,2,5"), (std::vector<std::string>{"1", "", "2", "5"}));
    EXPECT_EQ(lint::splitByComma("13,10,"), (std::vector<std::string>{"13", "10"}));
    EXPECT_TRUE(lint::splitByComma("").empty());
    EXPECT_EQ(lint::atoiLike(" 20"), 20);
    EXPECT_EQ(lint::atoiLike("7x"), 7);
    EXPECT_EQ(lint::atoiLike(""), 0);
}

std::string texts(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + body + "</dict>\n</plist>\n";
}

TEST(Texts, BothLanguagesHoldTheSameKeysAndFormats) {
    const std::string en = "<key>START</key><string>Start</string>\n<key>level_number</key><string>Level %d</string>\n";
    const std::string zh = "<key>START</key><string>开始</string>\n<key>level_number</key><string>第%d关</string>\n";
    struct Case {
        const char* name;
        std::string en, zh;
        const char* expect;  // "" for no fault
    };
    const Case cases[] = {
        {"good", texts(en), texts(zh), ""},
        {"a key missing in Chinese", texts(en + "<key>bye</key><string>Bye</string>"), texts(zh),
         "share/local/Localized_zh: key \"bye\": is missing (share/local/Localized_en has it)"},
        {"a key missing in English", texts(en), texts(zh + "<key>bye</key><string>再见</string>"),
         "share/local/Localized_en: key \"bye\": is missing (share/local/Localized_zh has it)"},
        {"another conversion", texts(en),
         texts("<key>START</key><string>开始</string><key>level_number</key><string>第%s关</string>"),
         "share/local/Localized_zh: key \"level_number\": takes %s where share/local/Localized_en takes %d"},
        {"a conversion lost", texts(en + "<key>pct</key><string>%d%% done</string>"),
         texts(zh + "<key>pct</key><string>完成</string>"),
         "share/local/Localized_zh: key \"pct\": takes no conversion where share/local/Localized_en takes %d"},
        {"a key twice", texts(en + "<key>START</key><string>Go</string>\n"), texts(zh),
         "share/local/Localized_en: line 6: key 'START' repeated"},
        {"a number for a text", texts(en + "<key>n</key><integer>3</integer>"), texts(zh + "<key>n</key><string>三</string>"),
         "share/local/Localized_en: key \"n\": is not a <string>"},
        {"broken XML", texts(en + "<key>bye</key><string>Bye"), texts(zh), "share/local/Localized_en: "},
        {"no dictionary", "<plist version=\"1.0\"><array/></plist>", texts(zh),
         "share/local/Localized_en: is not a dictionary of texts"},
    };
    for (const auto& c : cases) {
        lint::Report r;
        // Takes the file contents rather than paths, so no folder is needed; the file names in the
        // messages come from the linter itself.
        lint::checkTexts(c.en, c.zh, r);
        std::ostringstream out;
        r.print(out);
        if (std::string(c.expect).empty()) EXPECT_TRUE(r.empty()) << c.name << ":\n" << out.str();
        else EXPECT_NE(out.str().find(c.expect), std::string::npos) << c.name << ":\n" << out.str();
    }
}

// Calls checkLevel directly with a board and a stage record made in memory, to test how the two
// fit together: goals against candy list and pieces, and creatures against what they need.
TEST(Levels, TargetsMustBeReachableAndCreaturesMustAct) {
    // Builds a full 8 x 8 board without holes, then sets the given x, y, type pieces. With grass
    // set, the single cell 0,0 becomes kind 2, which is enough for rules that only ask whether any
    // grass exists.
    auto boardWith = [](std::initializer_list<std::tuple<int, int, int>> pieces, bool grass) {
        lint::Board b;
        for (int x = 0; x < 8; ++x)
            for (int y = 0; y < 8; ++y) b.at(x, y).board = true, b.at(x, y).kind = 1;
        for (auto [x, y, t] : pieces) b.at(x, y).type = t;
        if (grass) b.at(0, 0).kind = 2;
        return b;
    };
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> targets;
        std::vector<int> candy;
        lint::Board board;
        const char* expect;
    };
    // In the last case the flower stands in the corner, where it has just two neighbours, and both
    // are filled by pieces that are no vegetables. The first case meets its flower goal exactly:
    // two asked for, two placed.
    const Case cases[] = {
        {"all fine", {{1, 20}, {13, 2}}, {1, 2, 3}, boardWith({{1, 1, 13}, {5, 5, 13}}, false), ""},
        {"one colour twice",
         {{2, 20}, {1, 5}, {2, 10}},
         {1, 2, 3},
         boardWith({}, false),
         "target type 2 is listed twice; only the first of the two is ever counted"},
        {"colour not drawn", {{5, 20}}, {1, 2, 3}, boardWith({}, false), "target type 5: that colour is not in the candy list"},
        {"too few flowers", {{13, 3}}, {1, 2, 3}, boardWith({{1, 1, 13}}, false), "asks for 3 but the map places 1 flowers"},
        {"sheep without grass", {{11, 1}}, {1, 2, 3}, boardWith({{4, 6, 11}}, false), "sheep leave only on grass"},
        {"chickens without eggs", {{7, 2}}, {1, 2, 3}, boardWith({}, false), "the eggs are not in the candy list"},
        {"second sheep as a target", {{12, 1}}, {1, 2, 3}, boardWith({{4, 6, 12}}, true), "target type 12 is never collected"},
        {"fruit without a tree", {{19, 5}}, {1, 2, 3}, boardWith({}, false), "fruit comes only from a fruit tree"},
        {"tree without fruit target", {{1, 5}}, {1, 2, 3}, boardWith({{3, 0, 18}}, false), "the tree never gives fruit"},
        {"rabbit without carrots", {{1, 5}}, {1, 3, 5}, boardWith({{3, 4, 15}}, false), "eats colour 2"},
        {"second rabbit without broccoli", {{1, 5}}, {1, 2, 3}, boardWith({{3, 4, 16}}, false), "eats colour 4"},
        {"flower walled in",
         {{1, 5}, {13, 1}},
         {1, 2, 3},
         boardWith({{0, 0, 13}, {1, 0, 18}, {0, 1, 31}}, false),
         "(cell 0,0): no neighbour can ever hold a vegetable"},
    };
    for (const auto& c : cases) {
        // Only targets and candy types are filled in; the other fields keep their defaults. The 9
        // passed below is the level number the messages must repeat.
        lint::StageRecord r;
        r.targets = c.targets;
        r.candyTypes = c.candy;
        lint::Report report;
        lint::checkLevel(9, r, c.board, "share/map/m9.tmx", report);
        std::ostringstream out;
        report.print(out);
        if (std::string(c.expect).empty()) {
            EXPECT_TRUE(report.empty()) << c.name << ":\n" << out.str();
        } else {
            // Checked apart from the fault text, so a message that does not name the map and level
            // fails even when its wording is right.
            EXPECT_NE(out.str().find("share/map/m9.tmx: level 9: "), std::string::npos) << c.name;
            EXPECT_NE(out.str().find(c.expect), std::string::npos) << c.name << ":\n" << out.str();
        }
    }
}

}  // namespace
