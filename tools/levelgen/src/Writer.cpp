#include "Writer.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "Tiles.h"

namespace levelgen {

namespace {

struct Layers {
    uint32_t title[N][N] = {}, ice[N][N] = {}, block[N][N] = {}, blockNew[N][N] = {}, candy[N][N] = {}, start[N][N] = {};
};

// Where a placed piece goes: the layer and the GID the game reads it from.
void placePiece(const Spot& s, int x, int row, Layers& L) {
    using namespace tiles;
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
    case 7: L.candy[row][x] = kColourFirst + 6; break;
    case 17: L.candy[row][x] = kDuckEgg; break;
    case 12: L.candy[row][x] = kSecondSheep; break;
    case 25: L.candy[row][x] = kBlock5; break;
    case 11: L.candy[row][x] = kSheep; break;
    case 15: L.candy[row][x] = kRabbitA; break;
    case 16: L.candy[row][x] = kRabbitB; break;
    case 32: L.candy[row][x] = kFrog; break;
    default:
        if (s.piece >= 1 && s.piece <= 6)
            L.candy[row][x] = (s.state == 1 ? kSleepFirst : kColourFirst) + static_cast<uint32_t>(s.piece - 1);
    }
}

void layerXml(std::ostringstream& out, int id, const char* name, const uint32_t (&g)[N][N], bool visible = true) {
    out << " <layer id=\"" << id << "\" name=\"" << name << "\" width=\"8\" height=\"8\"";
    if (!visible) out << " visible=\"0\"";
    out << ">\n  <data encoding=\"csv\">\n";
    for (int row = 0; row < N; ++row) {
        for (int x = 0; x < N; ++x) {
            out << g[row][x];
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
    std::vector<const tiles::Tile*> withProps;
    for (const auto& t : tiles::all())
        if (t.property) withProps.push_back(&t);
    std::sort(withProps.begin(), withProps.end(), [](auto* a, auto* b) { return a->gid < b->gid; });
    for (const auto* t : withProps) {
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
            int row = N - 1 - y;
            if (s.producer == 1) L.start[row][x] = tiles::kStart;
            else if (s.producer == 2) L.start[row][x] = tiles::kEnd;
            else if (s.producer == 3) L.start[row][x] = tiles::kFruitEnd;
            else if (s.producer == 6) L.start[row][x] = tiles::kBegin;
            if (!s.board) continue;
            // The game redraws this checkerboard itself; writing it keeps the editor's view the same.
            L.title[row][x] = (x % 2 == row % 2) ? tiles::kSquareA : tiles::kSquareB;
            if (s.ice == 2) L.ice[row][x] = tiles::kGrass;
            if (s.ice == 3) L.ice[row][x] = tiles::kSleepCell;
            if (s.box) L.block[row][x] = tiles::kBox1 + static_cast<uint32_t>(s.box - 1);
            placePiece(s, x, row, L);
        }
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<map version=\"1.8\" tiledversion=\"1.8.2\" orientation=\"orthogonal\" renderorder=\"right-down\" width=\"8\" "
           "height=\"8\" tilewidth=\"80\" tileheight=\"80\" infinite=\"0\" nextlayerid=\"7\" nextobjectid=\"1\">\n"
        << " <tileset firstgid=\"1\" source=\"tiles.tsx\"/>\n";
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

std::string catalogueXml(const std::vector<Design>& levels) {
    // No text between records: the game reads every child of the root as one level.
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<stages><stage>\n"
        << " <stageid>0</stageid><move>0</move><onestar>0</onestar><twostar>0</twostar><threestar>0</threestar>\n"
        << "</stage>";
    for (const auto& d : levels) {
        auto list = [](const std::vector<int>& v) {
            std::string s;
            for (size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
            return s;
        };
        std::vector<int> t;
        for (auto [type, count] : d.targets) t.push_back(type), t.push_back(count);
        out << "<stage>\n <stageid>" << d.level << "</stageid><move>" << d.move << "</move><onestar>" << d.onestar
            << "</onestar><twostar>" << d.twostar << "</twostar><threestar>" << d.threestar << "</threestar>\n <target>"
            << list(t) << "</target><candy>" << list(d.candy) << "</candy><stagetype>" << d.stagetype << "</stagetype>\n</stage>";
    }
    out << "</stages>\n";
    return out.str();
}

bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace levelgen
