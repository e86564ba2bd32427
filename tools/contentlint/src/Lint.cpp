/*
 * Checks one content root: the level catalogue, the map files, each level's record against its
 * map, the texts of two languages, and the names the code uses. allPasses lists the checks as
 * functions taking a Context and a Report. The Context loads the catalogue and the boards on first
 * request and keeps them, so loading faults reach the report of that first request and no later
 * one. The order of the list therefore matters: the maps pass asks for the boards before the
 * levels pass, which discards map faults.
 */
#include "Lint.h"

#include <set>

#include "CodeNames.h"
#include "io/FileUtils.h"
#include "io/Plist.h"
#include "io/TmxReader.h"

namespace lint {

const std::vector<StageRecord>& Context::catalogue(Report& report) {
    // An empty optional means "not tried yet", while an empty vector inside it means "tried and
    // nothing usable". Storing the empty vector for a missing file is what stops a second caller
    // from reading and reporting again.
    if (!catalogue_) {
        auto bytes = engine::readWholeFile(path(kCatalogueName));
        if (!bytes) {
            report.add(kCatalogueName, "", "file is missing");
            catalogue_.emplace();
        } else {
            catalogue_ = readCatalogue(std::string(bytes->begin(), bytes->end()), kCatalogueName, report);
        }
    }
    return *catalogue_;
}

const Board* Context::board(int level, Report& report) {
    // boardRead_ is set before the read, so a map that fails is not read again. Such a level has
    // no entry in boards_, and the lookup below turns that into null. The returned pointer belongs
    // to this Context.
    if (!boardRead_[level]) {
        boardRead_[level] = true;
        auto b = std::make_unique<Board>();
        if (checkMapFile(path(mapName(level)), mapName(level), report, b.get())) boards_[level] = std::move(b);
    }
    auto it = boards_.find(level);
    return it == boards_.end() ? nullptr : it->second.get();
}

namespace {

// The game's own reader, so a map passes here exactly when the game can load it. The reader
// names tilesets by content name: the content root is what the path holds before that name.
// A path that does not end in its content name is read as a plain path.
engine::TmxResult readMap(const std::string& path, const std::string& contentName, std::string& name) {
    // With path "out/share/map/m1.tmx" and content name "share/map/m1.tmx", root becomes "out/"
    // and name the content name. The check for '/' just before the match keeps
    // "out/myshare/map/m1.tmx" from being split in the middle of a folder name.
    std::string root;
    name = path;
    if (path.size() >= contentName.size() &&
        path.compare(path.size() - contentName.size(), contentName.size(), contentName) == 0 &&
        (path.size() == contentName.size() || path[path.size() - contentName.size() - 1] == '/')) {
        // The root keeps its trailing slash, because the tileset loader below joins it to the
        // tileset's name with nothing in between. For a plain path the root stays empty and the
        // tileset's name is opened as it stands.
        root = path.substr(0, path.size() - contentName.size());
        name = contentName;
    }
    auto bytes = engine::readWholeFile(path);
    if (!bytes) {
        engine::TmxResult missing;
        missing.error = name + ": file is missing";
        return missing;
    }
    return engine::parseTmx(std::string(bytes->begin(), bytes->end()), name,
                            [&root](const std::string& tsxName, std::string& text) {
                                // Returning false tells the parser that the tileset could not be
                                // read; the parser then decides on the error text.
                                auto tsx = engine::readWholeFile(root + tsxName);
                                if (!tsx) return false;
                                text.assign(tsx->begin(), tsx->end());
                                return true;
                            });
}

}  // namespace

// Returns false only when no board could be made. Refill faults are reported but still return
// true, so a caller that wants a clean map must look at the report as well. The board is copied to
// out on success alone; on failure out is left as it was.
bool checkMapFile(const std::string& path, const std::string& contentName, Report& report, Board* out) {
    std::string name;
    engine::TmxResult read = readMap(path, contentName, name);
    if (!read.ok()) {
        // The reader's message starts with the file it is about: the map, or a tileset it names.
        const std::string prefix = name + ": ";
        // The report already names the map, so its own prefix is cut: "share/map/m1.tmx: bad size"
        // is reported as "bad size". A message about a tileset keeps its prefix, since the reader
        // must learn which other file is at fault.
        report.add(contentName, "",
                   read.error.compare(0, prefix.size(), prefix) == 0 ? read.error.substr(prefix.size()) : read.error);
        return false;
    }
    Board board;
    if (!decodeBoard(read.map, contentName, board, report)) return false;
    // The stricter question comes second and only when the first finds nothing, so one map gets
    // faults of one kind or the other and not a mix of both.
    auto unfed = unfedCells(board, true);
    for (auto [x, y] : unfed)
        report.add(contentName, cellName(x, y),
                   "can never be refilled: no producer (\"start\") above it and no refillable cell diagonally above");
    if (unfed.empty())
        for (auto [x, y] : unfedCells(board, false))
            report.add(contentName, cellName(x, y),
                       "cannot be refilled while the obstacles above it stand: leave a gap to slide through");
    if (out) *out = board;
    return true;
}

void checkLevel(int level, const StageRecord& r, const Board& board, const std::string& mapName, Report& report) {
    std::string where = "level " + std::to_string(level);
    // A set, because the candy list is only asked whether it holds a type.
    std::set<int> candy(r.candyTypes.begin(), r.candyTypes.end());
    bool grass = board.hasKind(2);
    std::set<int> listed;
    for (const auto& target : r.targets) {
        // Plain names, not a structured binding: clang 14 cannot capture one in the lambda below.
        const int type = target.first, count = target.second;
        // The remaining tests work on the first goal of each type; a repeat is reported and
        // skipped, so its count is not weighed against the map.
        std::string t = "target type " + std::to_string(type);
        // The game credits a piece to the first goal of its type only, so a second never fills.
        if (!listed.insert(type).second) {
            report.add(mapName, where, t + " is listed twice; only the first of the two is ever counted");
            continue;
        }
        // For pieces the map itself must supply: a goal of 5 with 3 placed is a fault, with 5 or
        // more it is not.
        auto need = [&](int have, const char* what) {
            if (have < count)
                report.add(mapName, where,
                           t + " asks for " + std::to_string(count) + " but the map places " + std::to_string(have) + " " + what);
        };
        // Colours 1 to 6 can be met in two ways: the candy list holds the colour, or the map
        // already places enough. With a goal of 10 and a colour not in the list, 9 placed pieces
        // give a fault and 10 do not.
        if (type >= 1 && type <= 6) {
            if (!candy.count(type) && board.count(type) < count)
                report.add(mapName, where, t + ": that colour is not in the candy list and too few are placed");
        } else if (type == 7 || type == 17) {
            if (!candy.count(type)) report.add(mapName, where, t + ": the eggs are not in the candy list");
        } else if (type == 11) {
            need(board.count(11), "sheep");
            if (!grass) report.add(mapName, where, t + ": sheep leave only on grass, and the map has none");
        } else if (type == 32) {
            need(board.count(32), "frogs");
            if (!grass) report.add(mapName, where, t + ": frogs leave only on grass, and the map has none");
        } else if (type == 13) {
            need(board.count(13), "flowers");
        } else if (type == 35) {
            need(board.count(35), "cracking eggs");
        } else if (type == 19) {
            // Fruit is type 19 but its source is type 18, so one tree is enough whatever the
            // goal's count.
            if (board.count(18) == 0)
                report.add(mapName, where, t + ": fruit comes only from a fruit tree, and the map has none");
        } else {
            report.add(mapName, where, t + " is never collected");
        }
    }
    bool fruitTarget = false;
    // Looks at all targets, repeats included. Together with the test for type 19 above, a tree and
    // a fruit goal must come as a pair: either one alone is a fault.
    for (auto& tc : r.targets) fruitTarget = fruitTarget || tc.first == 19;
    if (board.count(18) > 0 && !fruitTarget)
        report.add(mapName, where, "a fruit tree but no fruit target (type 19): the tree never gives fruit");
    if (board.count(15) > 0 && !candy.count(2))
        report.add(mapName, where, "the first rabbit eats colour 2, which is not in the candy list");
    if (board.count(16) > 0 && !candy.count(4))
        report.add(mapName, where, "the second rabbit eats colour 4, which is not in the candy list");
    // Asked of the map whatever the goals are, since sheep can stand on a map that has no sheep
    // goal. Type 12 counts here too, though the sheep goal above counts type 11 only.
    if ((board.count(11) > 0 || board.count(12) > 0) && !grass)
        report.add(mapName, where, "sheep leave only on grass, and the map has none");
    if (board.count(32) > 0 && !grass) report.add(mapName, where, "frogs leave only on grass, and the map has none");
    // Flowers, cracking eggs, the fruit tree, the pig and the rabbits react to a vegetable cleared
    // next to them: one walled in by holes and fixed pieces never does.
    for (int x = 0; x < kBoardSize; ++x)
        for (int y = 0; y < kBoardSize; ++y) {
            // These are the types of the pieces named above; others need no reachable neighbour.
            int t = board.at(x, y).type;
            if (t != 13 && t != 35 && t != 18 && t != 31 && t != 15 && t != 16) continue;
            bool reachable = false;
            // Only the four side neighbours count, not the diagonals. A piece in a corner has two
            // of them, the others being skipped by the range test.
            for (auto [dx, dy] : {std::pair{0, 1}, {1, 0}, {0, -1}, {-1, 0}}) {
                int nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= kBoardSize || ny >= kBoardSize) continue;
                const Cell& n = board.at(nx, ny);
                // One good neighbour is enough. It must be a board cell, and be empty (type 0),
                // hold a piece canMove accepts in its present state, or hold a type from 21 to 25.
                reachable = reachable || (n.board && (n.type == 0 || canMove(n.type, n.state) || (n.type >= 21 && n.type <= 25)));
            }
            if (!reachable)
                report.add(mapName, cellName(x, y), "no neighbour can ever hold a vegetable, so this piece never reacts");
        }
}

namespace {

// The conversions of a format text, "%%" left out: "%d of %s" gives {"%d", "%s"}.
std::vector<std::string> conversions(const std::string& s) {
    // After '%' the scan passes flags, width, precision and length letters, then takes one more
    // character as the conversion: "%5.2f" is kept whole. A space is a flag too, so "50% off"
    // yields "% o". A '%' at the very end is kept alone.
    std::vector<std::string> out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') continue;
        size_t j = i + 1;
        if (j < s.size() && s[j] == '%') {
            // Stepping to the second '%' lets the loop move past the pair, so "%%d" yields
            // nothing.
            i = j;
            continue;
        }
        while (j < s.size() && std::string_view("-+ #0123456789.lhz").find(s[j]) != std::string_view::npos) ++j;
        out.push_back(s.substr(i, j - i + (j < s.size() ? 1 : 0)));
        i = j;
    }
    return out;
}

std::string joined(const std::vector<std::string>& items) {
    if (items.empty()) return "no conversion";
    std::string s;
    for (const auto& i : items) s += (s.empty() ? "" : " ") + i;
    return s;
}

// The texts of one language as the game reads them; false (reported) when the game would show keys.
bool readTexts(const std::string& text, const char* file, std::map<std::string, std::string>& out, Report& report) {
    // The result is filled only when the file parses to a dictionary; the caller must not compare
    // on false.
    engine::PlistResult r = engine::parsePlist(text, file);
    if (!r.ok() || r.value.getType() != engine::Value::Type::MAP) {
        report.add(file, "", r.ok() ? "is not a dictionary of texts" : r.error.substr(r.error.find(": ") + 2));
        return false;
    }
    for (const auto& [k, v] : r.value.asValueMap()) {
        // Reported but still stored below, so that the key is not reported a second time as
        // missing from this language.
        if (v.getType() != engine::Value::Type::STRING)
            report.add(file, "key \"" + k + "\"", "is not a <string>; the game would show an empty text");
        out[k] = v.asString();
    }
    return true;
}

}  // namespace

void checkTexts(const std::string& enText, const std::string& zhText, Report& report) {
    std::map<std::string, std::string> en, zh;
    // Both files are read before either result is tested, so one run shows the faults of both. The
    // comparison is then skipped if one failed, as every key of the other would look missing.
    bool enRead = readTexts(enText, kTextsEn, en, report);
    bool zhRead = readTexts(zhText, kTextsZh, zh, report);
    if (!enRead || !zhRead) return;
    for (const auto& [k, v] : en) {
        auto it = zh.find(k);
        if (it == zh.end()) {
            // The fault is filed under the language that lacks the key, as that is the file to
            // edit.
            report.add(kTextsZh, "key \"" + k + "\"", std::string("is missing (") + kTextsEn + " has it)");
        } else if (conversions(v) != conversions(it->second)) {
            // The order counts as well as the kind: "%d of %s" against "%s: %d" is a fault,
            // because the arguments would land on the wrong conversions.
            report.add(kTextsZh, "key \"" + k + "\"",
                       "takes " + joined(conversions(it->second)) + " where " + kTextsEn + " takes " + joined(conversions(v)));
        }
    }
    // The loop above walks the English keys only, so keys found just in the Chinese file need this
    // second walk. Conversions are already compared by then.
    for (const auto& [k, v] : zh)
        if (!en.count(k)) report.add(kTextsEn, "key \"" + k + "\"", std::string("is missing (") + kTextsZh + " has it)");
}

const std::vector<Pass>& allPasses() {
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    static const std::vector<Pass> passes = {
        {"catalogue", "share/stage.xml: 541 records and their invariants",
         [](Context& ctx, Report& report) {
             const auto& records = ctx.catalogue(report);
             // An empty list was already reported when it was read; checking it further would only
             // add faults that follow from that.
             if (!records.empty()) checkCatalogue(records, Context::kCatalogueName, report);
         }},
        {"maps", "share/map/m1..m540.tmx: layers, GIDs, pieces on the board, refill",
         [](Context& ctx, Report& report) {
             for (int level = 1; level <= kLevelCount; ++level) ctx.board(level, report);
         }},
        {"levels", "each level's record against its map: reachable targets, creatures that can act",
         [](Context& ctx, Report& report) {
             const auto& records = ctx.catalogue(report);
             // The level number is also the index of its record, so the loop starts at 1. The
             // second bound keeps a catalogue that is too short from being read past its end.
             for (int level = 1; level <= kLevelCount && level < static_cast<int>(records.size()); ++level) {
                 Report ignored;  // map faults are the maps pass's to report
                 const Board* b = ctx.board(level, ignored);
                 // A null board means the map could not be read, and there is nothing to compare
                 // the record with.
                 if (b) checkLevel(level, records[level], *b, Context::mapName(level), report);
             }
         }},
        {"texts", "share/local/Localized_en and Localized_zh: readable, no key twice, the same keys and format conversions",
         [](Context& ctx, Report& report) {
             auto en = engine::readWholeFile(ctx.path(kTextsEn));
             auto zh = engine::readWholeFile(ctx.path(kTextsZh));
             if (!en) report.add(kTextsEn, "", "file is missing");
             if (!zh) report.add(kTextsZh, "", "file is missing");
             // Each missing file gets its own fault, but the texts are compared only when both are
             // there.
             if (en && zh) checkTexts(std::string(en->begin(), en->end()), std::string(zh->begin(), zh->end()), report);
         }},
        {"code",
         "names the game's code and layouts use: files, sprite frames, text keys, layout members and selectors (needs --sources)",
         [](Context& ctx, Report& report) {
             if (!ctx.sourceRoot.empty()) checkCodeNames(ctx.sourceRoot, ctx.root(), report);
         }},
    };
    return passes;
}

}  // namespace lint
