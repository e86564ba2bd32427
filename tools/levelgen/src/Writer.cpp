/*
 * Turns designs into the XML text of the tileset, the maps and the catalogue, and reads catalogue
 * records and maps back into designs. On the way out, mapXml sorts each cell of a design into six
 * grids of tile numbers, with placePiece choosing the grid for a piece, and layerXml prints each
 * grid. On the way in, readCommitted parses the files, readSpot turns the tile numbers back into
 * cells, and the result is rendered again and compared with the text that was read. The two
 * directions mirror each other, so a new piece or a change of format has to be made in both.
 */
#include "Writer.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "Catalogue.h"
#include "Recipe.h"
#include "io/FileUtils.h"
#include "io/TmxReader.h"
#include "Tiles.h"

namespace levelgen {

namespace {

// Indexed [row][x] with row 0 at the top, as a map lists its cells. The zero initialisers matter:
// GID 0 means an empty cell, and mapXml stores just the cells that hold something.
struct Layers {
    uint32_t title[N][N] = {}, ice[N][N] = {}, block[N][N] = {}, blockNew[N][N] = {}, candy[N][N] = {}, start[N][N] = {};
};

// Where a placed piece goes: the layer and the GID the game reads it from.
void placePiece(const Spot& s, int x, int row, Layers& L) {
    using namespace tiles;
    // Each cell has one slot a layer. A box sits in the block layer too and mapXml stores it
    // first, so a piece of that layer placed on the same cell takes its slot.
    switch (s.piece) {
    case 0: break;
    case 13: L.block[row][x] = kFlower; break;
    case 21: L.block[row][x] = kBlock1; break;
    case 22: L.block[row][x] = kBlock2; break;
    case 23: L.block[row][x] = kBlock3; break;
    case 18: L.block[row][x] = kFruitTree; break;
    case 31: L.block[row][x] = kPig; break;
    case 24: L.blockNew[row][x] = kBlock4; break;
    case 35: L.blockNew[row][x] = kCrackingEgg; break;
    // Piece 7 has the tile right after the six colours, but no sleeping form: its state is not
    // looked at.
    case 7: L.candy[row][x] = kColourFirst + 6; break;
    case 17: L.candy[row][x] = kDuckEgg; break;
    case 12: L.candy[row][x] = kSecondSheep; break;
    case 25: L.candy[row][x] = kBlock5; break;
    case 11: L.candy[row][x] = kSheep; break;
    case 15: L.candy[row][x] = kRabbitA; break;
    case 16: L.candy[row][x] = kRabbitB; break;
    case 32: L.candy[row][x] = kFrog; break;
    default:
        // Colours 1 to 6 lie in a row from either first tile: piece 3 awake is kColourFirst + 2,
        // asleep (state 1) kSleepFirst + 2. A number that no case knows leaves the cell empty
        // without a message.
        if (s.piece >= 1 && s.piece <= 6)
            L.candy[row][x] = (s.state == 1 ? kSleepFirst : kColourFirst) + static_cast<uint32_t>(s.piece - 1);
    }
}

// The header says 8 by 8 in plain text while the loops run to N, so N has to stay 8 for the two to
// agree.
void layerXml(std::ostringstream& out, int id, const char* name, const uint32_t (&g)[N][N], bool visible = true) {
    out << " <layer id=\"" << id << "\" name=\"" << name << "\" width=\"8\" height=\"8\"";
    if (!visible) out << " visible=\"0\"";
    out << ">\n  <data encoding=\"csv\">\n";
    for (int row = 0; row < N; ++row) {
        for (int x = 0; x < N; ++x) {
            out << g[row][x];
            // The commas separate cells across line ends too: every cell but the last of the last
            // row gets one, 63 commas for 64 cells.
            if (row != N - 1 || x != N - 1) out << ",";
        }
        out << "\n";
    }
    out << "</data>\n </layer>\n";
}

}  // namespace

std::string tilesetXml() {
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<tileset version=\"1.8\" tiledversion=\"1.8.2\" name=\"tiles\" tilewidth=\"80\" tileheight=\"80\" tilecount=\""
        << tiles::kCount << "\" columns=\"" << tiles::kColumns << "\">\n"
        << " <image source=\"tiles.png\" width=\"640\" height=\"640\"/>\n";
    // The pointers are used after the loop ends, so tiles::all() has to hand out a container that
    // lasts, not a temporary.
    std::vector<const tiles::Tile*> withProps;
    for (const auto& t : tiles::all())
        if (t.property) withProps.push_back(&t);
    // Sorted by GID so that the order of the entries in the tile table does not show in the file.
    std::sort(withProps.begin(), withProps.end(), [](auto* a, auto* b) { return a->gid < b->gid; });
    for (const auto* t : withProps) {
        // Tile ids inside a tileset count from 0, while GIDs in the maps count from the firstgid
        // of 1 that mapXml writes: GID 1 is tile id 0.
        out << " <tile id=\"" << (t->gid - 1) << "\">\n  <properties>\n   <property name=\"" << t->property
            << "\" type=\"int\" value=\"" << t->value << "\"/>\n  </properties>\n </tile>\n";
    }
    out << "</tileset>\n";
    return out.str();
}

std::string mapXml(const Design& d) {
    Layers L;
    for (int x = 0; x < N; ++x)
        for (int y = 0; y < N; ++y) {
            const Spot& s = d.at(x, y);
            // A design counts y from the bottom, a map counts rows from the top: y 0 is row 7.
            // readCommitted flips it back the same way.
            int row = N - 1 - y;
            // Stored before the board test below, because a producer or an exit may lie on a cell
            // that is not part of the board.
            if (s.producer == 1) L.start[row][x] = tiles::kStart;
            else if (s.producer == 2) L.start[row][x] = tiles::kEnd;
            else if (s.producer == 3) L.start[row][x] = tiles::kFruitEnd;
            else if (s.producer == 6) L.start[row][x] = tiles::kBegin;
            // Off the board nothing but the start layer is kept: ice, box or piece set on such a
            // cell does not reach the map.
            if (!s.board) continue;
            // The game redraws this checkerboard itself; writing it keeps the editor's view the same.
            L.title[row][x] = (x % 2 == row % 2) ? tiles::kSquareA : tiles::kSquareB;
            if (s.ice == 2) L.ice[row][x] = tiles::kGrass;
            if (s.ice == 3) L.ice[row][x] = tiles::kSleepCell;
            // Boxes 1 to 3 have consecutive tiles, so box 2 is kBox1 + 1. Box 0 is no box and must
            // not get here, or the subtraction would wrap to the tile before kBox1.
            if (s.box) L.block[row][x] = tiles::kBox1 + static_cast<uint32_t>(s.box - 1);
            placePiece(s, x, row, L);
        }
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<map version=\"1.8\" tiledversion=\"1.8.2\" orientation=\"orthogonal\" renderorder=\"right-down\" width=\"8\" "
           "height=\"8\" tilewidth=\"80\" tileheight=\"80\" infinite=\"0\" nextlayerid=\"7\" nextobjectid=\"1\">\n"
        << " <tileset firstgid=\"1\" source=\"tiles.tsx\"/>\n";
    // The ids run from 1 to 6, which is why the map header gives 7 as nextlayerid; a seventh layer
    // would have to move that too. readSpot finds the layers by name.
    layerXml(out, 1, "title", L.title);
    layerXml(out, 2, "ice", L.ice);
    layerXml(out, 3, "block", L.block);
    layerXml(out, 4, "blockNew", L.blockNew);
    layerXml(out, 5, "candy", L.candy);
    // Producers and exits are for the game's rules, not to be seen: the layer is written hidden.
    layerXml(out, 6, "start", L.start, false);
    out << "</map>\n";
    return out.str();
}

std::string stageXml(const Design& d) {
    auto list = [](const std::vector<int>& v) {
        std::string s;
        for (size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
        return s;
    };
    // Targets become one flat list of type and count in turn: 12 of type 3 and 2 of type 7 give
    // 3,12,7,2.
    std::vector<int> t;
    for (auto [type, count] : d.targets) t.push_back(type), t.push_back(count);
    std::ostringstream out;
    out << "<stage>\n <stageid>" << d.level << "</stageid><move>" << d.move << "</move><onestar>" << d.onestar
        << "</onestar><twostar>" << d.twostar << "</twostar><threestar>" << d.threestar << "</threestar>\n <target>" << list(t)
        << "</target><candy>" << list(d.candy) << "</candy><stagetype>" << d.stagetype << "</stagetype>\n</stage>";
    return out.str();
}

std::string catalogueXml(const std::vector<Design>& levels) {
    // No text between records: the game reads every child of the root as one level.
    std::ostringstream out;
    // An all-zero record for stage 0 leads the list, so the record of level n is child n of the
    // root when the levels are passed in order.
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<stages><stage>\n"
        << " <stageid>0</stageid><move>0</move><onestar>0</onestar><twostar>0</twostar><threestar>0</threestar>\n"
        << "</stage>";
    for (const auto& d : levels) out << stageXml(d);
    out << "</stages>\n";
    return out.str();
}

namespace {

// The inverse of placePiece and of the cell layers: what a GID in a layer stands for.
bool readSpot(const engine::TmxMap& map, int x, int row, Spot& s, std::string& why) {
    using namespace tiles;
    // A layer that is absent or of another size reads as empty instead of failing here.
    // readCommitted's comparison then refuses the map, since mapXml writes all six layers at full
    // size.
    auto gid = [&](const char* name) -> uint32_t {
        const engine::TmxLayer* l = map.layer(name);
        if (!l || l->width != N || l->height != N) return 0;
        return l->gids[static_cast<size_t>(row * N + x)];
    };
    auto fault = [&](const char* layer, uint32_t g) {
        why = std::string("layer \"") + layer + "\" column " + std::to_string(x) + " row " + std::to_string(row) +
              " (from the top): GID " + std::to_string(g) + " is not one levelgen writes";
        return false;
    };
    uint32_t g = gid("start");
    if (g == kStart) s.producer = 1;
    else if (g == kEnd) s.producer = 2;
    else if (g == kFruitEnd) s.producer = 3;
    else if (g == kBegin) s.producer = 6;
    else if (g) return fault("start", g);
    // Either square of the checkerboard means board; a wrong colour is found later, when mapXml
    // draws the pattern again and the text differs.
    s.board = gid("title") != 0;
    g = gid("ice");
    if (g == kGrass) s.ice = 2;
    else if (g == kSleepCell) s.ice = 3;
    else if (g) return fault("ice", g);
    g = gid("block");
    if (g >= kBox1 && g <= kBox3) s.box = static_cast<int>(g - kBox1) + 1;
    else if (g == kFlower) s.piece = 13;
    else if (g == kBlock1) s.piece = 21;
    else if (g == kBlock2) s.piece = 22;
    else if (g == kBlock3) s.piece = 23;
    else if (g == kFruitTree) s.piece = 18;
    else if (g == kPig) s.piece = 31;
    else if (g) return fault("block", g);
    g = gid("blockNew");
    if (g == kBlock4) s.piece = 24;
    else if (g == kCrackingEgg) s.piece = 35;
    else if (g) return fault("blockNew", g);
    g = gid("candy");
    // A piece here replaces one read from the block layers. Such a map holds two pieces on a cell,
    // which mapXml cannot write, so the comparison in readCommitted turns it down.
    if (g >= kColourFirst && g < kColourFirst + 6) s.piece = static_cast<int>(g - kColourFirst) + 1;
    else if (g == kColourFirst + 6) s.piece = 7;
    else if (g >= kSleepFirst && g < kSleepFirst + 6) s.piece = static_cast<int>(g - kSleepFirst) + 1, s.state = 1;
    else if (g == kDuckEgg) s.piece = 17;
    else if (g == kSecondSheep) s.piece = 12;
    else if (g == kBlock5) s.piece = 25;
    else if (g == kSheep) s.piece = 11;
    else if (g == kRabbitA) s.piece = 15;
    else if (g == kRabbitB) s.piece = 16;
    else if (g == kFrog) s.piece = 32;
    else if (g) return fault("candy", g);
    return true;
}

}  // namespace

bool readCommitted(const std::string& root, std::vector<Design>& levels, const std::vector<int>& which, std::string& error) {
    const std::string catalogueFile = root + "/share/stage.xml";
    auto bytes = engine::readWholeFile(catalogueFile);
    if (!bytes) {
        error = catalogueFile + ": cannot be read";
        return false;
    }
    const std::string xml(bytes->begin(), bytes->end());
    lint::Report report;
    std::vector<lint::StageRecord> records = lint::readCatalogue(xml, catalogueFile, report);
    if (!report.empty()) {
        error = catalogueFile + ": " + report.faults().front().what;
        return false;
    }
    for (int n : which) {
        // Level numbers start at 1 and the vector at 0. A number outside the vector throws from
        // at() and does not come back as an error text.
        Design& d = levels.at(static_cast<size_t>(n - 1));
        const lint::StageRecord* r = nullptr;
        for (const auto& rec : records)
            if (rec.stageid == n) r = &rec;
        if (!r) {
            error = catalogueFile + ": has no record for level " + std::to_string(n);
            return false;
        }
        // Filled in a copy and stored once every check has passed, so a level that fails keeps its
        // old design. Levels earlier in `which` have already been replaced by then.
        Design back = d;
        back.level = n;
        back.move = r->move, back.onestar = r->onestar, back.twostar = r->twostar, back.threestar = r->threestar;
        back.stagetype = r->stagetype;
        back.targets = r->targets;
        back.candy = r->candyTypes;
        const std::string mapName = "share/map/m" + std::to_string(n) + ".tmx", mapFile = root + "/" + mapName;
        std::string why;
        auto mapBytes = engine::readWholeFile(mapFile);
        if (!mapBytes) {
            error = mapFile + ": cannot be read";
            return false;
        }
        const std::string text(mapBytes->begin(), mapBytes->end());
        // The parser asks for the tileset by a name relative to root, as mapName is, so the file
        // is looked up there and not beside the working directory.
        engine::TmxResult read = engine::parseTmx(text, mapName, [&root](const std::string& tsxName, std::string& tsx) {
            auto b = engine::readWholeFile(root + "/" + tsxName);
            if (!b) return false;
            tsx.assign(b->begin(), b->end());
            return true;
        });
        if (!read.ok()) {
            error = root + "/" + read.error;  // the reader names the file it is about first
            return false;
        }
        const engine::TmxMap& map = read.map;
        for (int x = 0; x < N; ++x)
            for (int y = 0; y < N; ++y) {
                Spot s;
                if (!readSpot(map, x, N - 1 - y, s, why)) {
                    error = mapFile + ": " + why;
                    return false;
                }
                back.at(x, y) = s;
            }
        // Written again, both must come out byte for byte as they were read.
        if (mapXml(back) != text) {
            error = mapFile + ": does not read back as levelgen writes it (edited by hand? keep the edit as a recipe, " +
                    "recipes/levels/" + recipeFileName(n) + ", or put the map back with git checkout)";
            return false;
        }
        // The record is searched for as one run of text, so a changed space or line break inside
        // it counts as a difference even when the values are equal.
        if (xml.find(stageXml(back)) == std::string::npos) {
            error = catalogueFile + ": the record of level " + std::to_string(n) + " does not read back as levelgen writes it";
            return false;
        }
        d = back;
    }
    return true;
}

bool writeFile(const std::string& path, const std::string& text) {
    // Binary mode keeps line ends as they are, which the byte comparison in readCommitted relies
    // on. If the file cannot be opened the stream is already failed, the write does nothing and
    // the result is false.
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace levelgen
