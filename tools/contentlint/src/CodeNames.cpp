/*
 * Checks that the names written in the game's sources and layouts exist in the content: files,
 * sprite frames, text keys, and the members and selectors that join a layout to its class.
 * Checker::run loads the sources, the lookup table, the texts and the atlas frames before it scans
 * anything, since the checks compare against those sets. While scanning literals it notes which
 * class reads which layout, and checkOwners uses those notes at the end. Faults go to the report
 * and the scan goes on.
 */
#include "CodeNames.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "SourceScan.h"

namespace fs = std::filesystem;

namespace lint {

namespace {

// Numbered names and the numbers the code fills in. A numbered name not listed here only needs
// one name of its shape to exist.
struct NumberedName {
    // Compared with the source's literal as a whole, so an entry must be spelled exactly as the
    // code spells it, including a width such as %02d.
    const char* pattern;
    // Both ends are included. With 1 and 0 the loop in checkNumbered runs zero times, so nothing
    // is reported.
    int first, last;  // last < first: every picture is optional
};
constexpr NumberedName kNumbered[] = {
    {"sounds/pop%d.wav", 1, 12},             // combo, capped at 12
    {"sounds/remove_%02d.wav", 1, 6},        // vegetable colour
    {"share/map/m%d.tmx", 1, 540},           // level
    {"share/border/Tile_%d@2x.png", 1, 15},  // the four-bit neighbour mask, never 0
    {"shop_boost_%d", 1, 4},                 // boost number
    {"shop_boost_%d_coins", 1, 4},
    {"share/yd1/%d.png", 1, 0},  // tutorial pictures: each one optional
};

// Types and states a piece can show; frames follow Candy::getSpriteName.
struct PieceStates {
    // Both ranges include their ends, and each type of a row is checked in each of its states: {7,
    // 7, 0, 2} stands for v7_0.png, v7_1.png and v7_2.png.
    int firstType, lastType, firstState, lastState;
};
constexpr PieceStates kPieces[] = {
    {1, 6, -3, 1},  {7, 7, 0, 2},   {11, 12, 0, 0}, {13, 13, 0, 3}, {15, 16, 0, 1}, {17, 17, 0, 3},
    {18, 19, 0, 0}, {21, 25, 0, 0}, {31, 31, 0, 1}, {32, 32, 0, 0}, {35, 35, 0, 4},
};

// Some states share a picture: type 3 in state -2 shows v3_0.png, and type 35 in state 3 shows
// v36_0.png, while type 35 in state 1 keeps v35_1.png.
std::string pieceFrame(int type, int state) {
    if (type >= 1 && type <= 6 && state < 0) state = 0;
    if (type == 35 && state > 2) type = 36, state = 0;
    return "v" + std::to_string(type) + "_" + std::to_string(state) + ".png";
}

// Layout element -> the engine class it makes.
const std::map<std::string, std::string>& elementClasses() {
    // Also serves as the list of known elements: layout() reports a tag that is not a key here.
    // Three label tags make the same class, so a field bound as Label accepts each of them.
    static const std::map<std::string, std::string> m = {
        {"Node", "Node"},
        {"Layer", "Layer"},
        {"LayerColor", "LayerColor"},
        {"Sprite", "Sprite"},
        {"Scale9Sprite", "Scale9Sprite"},
        {"Label", "Label"},
        {"LabelBMFont", "Label"},
        {"LabelAtlas", "Label"},
        {"Menu", "Menu"},
        {"MenuItemImage", "MenuItemImage"},
        {"ControlButton", "ControlButton"},
        {"ScrollView", "ScrollView"},
        {"ParticleSystem", "ParticleSystem"},
        {"ProgressTimer", "ProgressTimer"},
        {"ClippingNode", "ClippingNode"},
    };
    return m;
}

// The pattern is used as the format itself and must hold exactly one integer conversion.
// checkNumbered ensures this by calling it only for patterns listed in kNumbered. A result over
// 255 characters would be cut.
std::string formatNumber(const std::string& pattern, int n) {
    char buf[256];
    std::snprintf(buf, sizeof buf, pattern.c_str(), n);
    return buf;
}

// "sounds/pop%d.wav" -> a regex for every name of that shape.
std::regex shapeOf(const std::string& pattern) {
    // Digits between % and the letter are skipped, so "remove_%02d.wav" becomes
    // "remove_-?[0-9]+\.wav". A %s accepts any text, even none.
    std::string re;
    for (size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c == '%') {
            size_t j = i + 1;
            while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j]))) ++j;
            if (j < pattern.size() && (pattern[j] == 'd' || pattern[j] == 'i' || pattern[j] == 'u')) {
                re += "-?[0-9]+";
                i = j;
                continue;
            }
            if (j < pattern.size() && pattern[j] == 's') {
                re += ".*";
                i = j;
                continue;
            }
        }
        // A % that starts none of the conversions above ends up here and stands for itself.
        // Escaping keeps the dot of ".png" from matching other characters.
        if (std::strchr("\\^$.|?*+()[]{}", c)) re += '\\';
        re += c;
    }
    return std::regex(re);
}

// Binary mode keeps the bytes as they are in the file, line ends included. out is left untouched
// when the file cannot be opened.
bool readText(const fs::path& p, std::string& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

// A plist dictionary holds keys and values as alternating siblings, so the value is the element
// right after its key. A null dictionary gives null, which lets calls be nested without a test in
// between.
const tinyxml2::XMLElement* plistValue(const tinyxml2::XMLElement* dict, const std::string& key) {
    if (!dict) return nullptr;
    for (auto* k = dict->FirstChildElement("key"); k; k = k->NextSiblingElement("key"))
        if (k->GetText() && key == k->GetText()) return k->NextSiblingElement();
    return nullptr;
}

// Lists the keys of this one dictionary without going into nested ones. A null dictionary gives an
// empty list.
std::vector<std::string> plistKeys(const tinyxml2::XMLElement* dict) {
    std::vector<std::string> keys;
    if (!dict) return keys;
    for (auto* k = dict->FirstChildElement("key"); k; k = k->NextSiblingElement("key"))
        keys.push_back(k->GetText() ? k->GetText() : "");
    return keys;
}

// The element returned belongs to doc and is valid only as long as doc lives.
const tinyxml2::XMLElement* plistRoot(tinyxml2::XMLDocument& doc) {
    auto* plist = doc.FirstChildElement("plist");
    return plist ? plist->FirstChildElement("dict") : nullptr;
}

// A place in a source file. It points into Checker's sources_, so that list must stay as it is
// while a Use exists. The line number is worked out when a fault needs it.
struct Use {
    const SourceFile* file;
    size_t pos;
    std::string where() const { return "line " + std::to_string(file->lineAt(pos)); }
};

// One element of a layout, copied out because the XML document is gone once layout() returns. An
// attribute that is absent leaves its text empty.
struct LayoutElement {
    std::string kind, cls, member, selector;
    int line = 0;
};

// read stays false when the file could not be loaded or has no usable root, so a failed attempt
// can be remembered as well.
struct Layout {
    std::string name;  // "LevelLayer.ccbi"
    std::string file;  // "layouts/LevelLayer.xml"
    bool read = false;
    std::string rootClass;
    std::vector<LayoutElement> elements;
};

// Holds everything gathered during one run. Many members point into sources_, so nothing may be
// added to that list once readSources has built the class tables.
class Checker {
public:
    Checker(std::string sourceRoot, std::string contentRoot, Report& report)
        : src_(std::move(sourceRoot)), root_(std::move(contentRoot)), report_(report) {}

    void run();

private:
    void readSources();
    void readContent();
    bool fileExists(const std::string& name) const;
    // A name without an entry comes back unchanged; checkOwners uses this to spot layouts that are
    // not listed.
    std::string lookup(const std::string& name) const {
        auto it = lookup_.find(name);
        return it == lookup_.end() ? name : it->second;
    }
    bool isA(const std::string& cls, const std::string& base) const;

    void checkFileName(const Use& use, const std::string& name, bool frameOnly, bool fileOnly);
    void checkNumbered(const Use& use, const std::string& pattern, bool isKey);
    void checkKey(const Use& use, const std::string& key, const std::string& how = "text key");
    void checkKeyIn(const std::string& file, const std::string& where, const std::string& key, const std::string& how);
    void checkPieces(const Use& use);
    void checkPictureOf(const std::string& file, const std::string& where, const std::string& name);
    void scanLiterals(const SourceFile& f);
    void scanKeys(const SourceFile& f);
    // Functions that take text keys: the argument that is the key, or -1 for any literal argument.
    std::map<std::string, int> findKeyTakers() const;
    void scanGuideSteps(const SourceFile& f);
    Layout* layout(const std::string& name);
    void checkLayoutPictures(const Layout& l, const tinyxml2::XMLElement* e);
    void checkOwners();

    std::string src_, root_;
    Report& report_;
    std::vector<SourceFile> sources_;                        // Classes/*.cpp and *.h
    std::map<std::string, std::vector<std::string>> bases_;  // every class of engine/ and Classes/
    // Classes defined in headers of Classes/, and in the next map the header of each. Both are
    // filled together, so a class found in one is also in the other.
    std::map<std::string, const ClassDef*> gameClasses_;
    std::map<std::string, const SourceFile*> gameClassFile_;
    // Name used in the code to path in the content, from fileLookup.plist.
    std::map<std::string, std::string> lookup_;
    // Frame names of all the atlases whose files could be read.
    std::set<std::string> frames_;
    std::set<std::string> atlases_;
    std::set<std::string> textEn_, textZh_;
    bool textsRead_ = false;
    std::map<std::string, Layout> layouts_;
    std::map<std::string, std::vector<std::pair<std::string, Use>>> classLayouts_;  // class -> layouts it reads
    bool piecesChecked_ = false;
    // Names checkPictureOf has already followed, so a font used in many places is opened and
    // reported once.
    std::set<std::string> picturesChecked_;
    // Filled by the first scanKeys call and shared by the later ones.
    std::map<std::string, int> keyTakers_;
};

void Checker::readSources() {
    std::vector<fs::path> files;
    std::error_code ec;
    // With an error code passed in, a missing directory gives an empty loop instead of an
    // exception, and the test below reports it.
    for (const auto& e : fs::directory_iterator(fs::path(src_) / "Classes", ec)) {
        auto ext = e.path().extension();
        if (ext == ".cpp" || ext == ".h") files.push_back(e.path());
    }
    if (ec || files.empty()) {
        report_.add(src_ + "/Classes", "", "no game sources found");
        return;
    }
    // Directory order is not fixed; sorting makes the faults come out in the same order on each
    // run.
    std::sort(files.begin(), files.end());
    sources_.reserve(files.size());
    for (const auto& p : files) {
        std::string text;
        if (!readText(p, text)) continue;
        sources_.push_back(scanSource("Classes/" + p.filename().string(), text));
    }
    // The pointers into sources_ are taken only after the last file has been added, because a
    // growing vector could move its elements and leave them dangling.
    for (const auto& f : sources_)
        for (const auto& c : f.classes) {
            bases_[c.name] = c.bases;
            // Only a header gives a class its entry here, and the first header to define a name
            // keeps it. fieldType later reads the class body from that header.
            if (f.name.size() > 2 && f.name.compare(f.name.size() - 2, 2, ".h") == 0 && !gameClasses_.count(c.name)) {
                gameClasses_[c.name] = &c;
                gameClassFile_[c.name] = &f;
            }
        }
    // Engine headers come second and do not replace a name that is already known, so a game class
    // wins over an engine class of the same name.
    for (const auto& e : fs::recursive_directory_iterator(fs::path(src_) / "engine", ec)) {
        if (e.path().extension() != ".h") continue;
        std::string text;
        if (!readText(e.path(), text)) continue;
        // This scan lives for one turn of the loop. That is enough, because only copies of names
        // and bases are kept and no pointers.
        SourceFile f = scanSource(e.path().string(), text);
        for (const auto& c : f.classes)
            if (!bases_.count(c.name)) bases_[c.name] = c.bases;
    }
}

void Checker::readContent() {
    tinyxml2::XMLDocument doc;
    std::string lookupFile = root_ + "/fileLookup.plist";
    if (doc.LoadFile(lookupFile.c_str()) != tinyxml2::XML_SUCCESS) {
        report_.add("fileLookup.plist", "", "missing or not a plist");
    } else {
        auto* names = plistValue(plistRoot(doc), "filenames");
        // A missing "filenames" dictionary makes names null, and the loop then does nothing.
        for (auto* k = names ? names->FirstChildElement("key") : nullptr; k; k = k->NextSiblingElement("key")) {
            auto* v = k->NextSiblingElement();
            // An entry whose key or value has no text is passed over, so lookup returns such a
            // name unchanged.
            if (k->GetText() && v && v->GetText()) lookup_[k->GetText()] = v->GetText();
        }
    }
    const std::pair<const char*, std::set<std::string>*> texts[] = {{"share/local/Localized_en", &textEn_},
                                                                    {"share/local/Localized_zh", &textZh_}};
    for (auto [file, set] : texts) {
        tinyxml2::XMLDocument t;
        std::string p = root_ + "/" + file;
        if (t.LoadFile(p.c_str()) != tinyxml2::XML_SUCCESS || !plistRoot(t)) {
            report_.add(file, "", "missing or not a plist dictionary");
            continue;
        }
        for (auto& k : plistKeys(plistRoot(t))) set->insert(k);
    }
    textsRead_ = true;
}

// The name goes through the lookup table first, then each folder is tried: "a.png" without an
// entry is sought as a.png and then as share/Localized_en/a.png. A directory of that name does not
// count.
bool Checker::fileExists(const std::string& name) const {
    std::string mapped = lookup(name);
    std::error_code ec;
    // The game's search paths: the root, then the language folders.
    for (const char* dir : {"", "share/Localized_en/"})
        if (fs::is_regular_file(fs::path(root_) / (dir + mapped), ec)) return true;
    return false;
}

// Climbs the base classes recursively. A class missing from bases_ matches nothing but itself, and
// b != cls stops one that lists its own name as a base from recursing forever.
bool Checker::isA(const std::string& cls, const std::string& base) const {
    if (cls == base) return true;
    auto it = bases_.find(cls);
    if (it == bases_.end()) return false;
    for (const auto& b : it->second)
        if (b != cls && isA(b, base)) return true;
    return false;
}

// Callers set at most one of the two flags. frameOnly demands an atlas frame, fileOnly demands a
// file, and with neither set one of the two is enough.
void Checker::checkFileName(const Use& use, const std::string& name, bool frameOnly, bool fileOnly) {
    bool frame = frames_.count(name) > 0;
    bool file = fileExists(name);
    if (frameOnly && !frame) {
        report_.add(use.file->name, use.where(), "sprite frame \"" + name + "\" is in no atlas the game loads");
    } else if (fileOnly && !file) {
        // The mapped path is added to the message when it differs, since that is the path that is
        // really missing.
        std::string mapped = lookup(name);
        report_.add(use.file->name, use.where(),
                    "file \"" + name + "\"" + (mapped != name ? " (\"" + mapped + "\" by fileLookup.plist)" : "") +
                        " is missing from the content");
    } else if (!frameOnly && !fileOnly && !frame && !file) {
        report_.add(use.file->name, use.where(), "picture \"" + name + "\" is neither a file nor a sprite frame");
    }
}

// A key has to be in both languages; the fault names the file or files that lack it.
void Checker::checkKeyIn(const std::string& file, const std::string& where, const std::string& key, const std::string& how) {
    if (!textsRead_) return;
    bool en = textEn_.count(key) > 0, zh = textZh_.count(key) > 0;
    if (en && zh) return;
    std::string missing = !en && !zh ? "share/local/Localized_en and share/local/Localized_zh"
                          : !en      ? "share/local/Localized_en"
                                     : "share/local/Localized_zh";
    report_.add(file, where, how + " \"" + key + "\" is missing from " + missing);
}

void Checker::checkKey(const Use& use, const std::string& key, const std::string& how) {
    checkKeyIn(use.file->name, use.where(), key, how);
}

// A font's pages, an atlas's or a particle's texture: next to the file or from the root.
void Checker::checkPictureOf(const std::string& file, const std::string& where, const std::string& name) {
    // A file that does not exist is left to the caller, which reports it before calling here. The
    // name is recorded in either case.
    if (!picturesChecked_.insert(name).second || !fileExists(name)) return;
    std::string mapped = lookup(name);
    fs::path path = fs::path(root_) / mapped;
    std::error_code ec;
    // Follows the same order as fileExists, so this path is the file that was found there.
    if (!fs::is_regular_file(path, ec)) path = fs::path(root_) / "share/Localized_en" / mapped;
    std::vector<std::string> pictures;
    if (name.ends_with(".fnt")) {
        std::string text;
        readText(path, text);
        // multiline lets ^ match at each line of the font file, so every page line yields its
        // picture: page id=0 file="a.png" gives a.png.
        static const std::regex page(R"re(^page\s.*\bfile="([^"]+)")re", std::regex::multiline);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), page); it != std::sregex_iterator(); ++it)
            pictures.push_back((*it)[1]);
    } else if (name.ends_with(".plist")) {
        tinyxml2::XMLDocument doc;
        if (doc.LoadFile(path.string().c_str()) != tinyxml2::XML_SUCCESS) {
            report_.add(file, where, "\"" + name + "\" is not a readable plist");
            return;
        }
        const tinyxml2::XMLElement* top = plistRoot(doc);
        // The texture name is sought in both places, inside "metadata" and at the top level. The
        // place that is absent gives null and is skipped.
        for (const tinyxml2::XMLElement* t :
             {plistValue(plistValue(top, "metadata"), "textureFileName"), plistValue(top, "textureFileName")})
            if (t && t->GetText()) pictures.push_back(t->GetText());
    }
    for (const auto& pic : pictures) {
        fs::path nextTo = path.parent_path() / pic;
        if (!fs::is_regular_file(nextTo, ec) && !fileExists(pic))
            report_.add(file, where, "\"" + name + "\" names the picture \"" + pic + "\", which is missing");
    }
}

// The table covers all pieces at once, so one pass is enough however many lines build such a name.
// The faults carry the place of the first use.
void Checker::checkPieces(const Use& use) {
    if (piecesChecked_) return;
    piecesChecked_ = true;
    for (const auto& p : kPieces)
        for (int t = p.firstType; t <= p.lastType; ++t)
            for (int s = p.firstState; s <= p.lastState; ++s) {
                // Several states may give the same name: for type 1 the states -3 to 0 all ask for
                // v1_0.png, so if that frame is missing it is reported four times.
                std::string name = pieceFrame(t, s);
                if (!frames_.count(name))
                    report_.add(use.file->name, use.where(),
                                "sprite frame \"" + name + "\" (piece type " + std::to_string(t) + ", state " +
                                    std::to_string(s) + ") is in no atlas the game loads");
            }
}

// Tries three ways in turn: piece frames by their table, patterns in kNumbered number by number,
// and any other pattern by asking for at least one name of its shape.
void Checker::checkNumbered(const Use& use, const std::string& pattern, bool isKey) {
    if (std::regex_search(pattern, std::regex(R"(^v%d_)"))) {
        checkPieces(use);
        return;
    }
    for (const auto& n : kNumbered) {
        if (pattern != n.pattern) continue;
        for (int i = n.first; i <= n.last; ++i) {
            // For "sounds/pop%d.wav" this runs from sounds/pop1.wav to sounds/pop12.wav. A name
            // ending in .png may be a frame or a file; any other must be a file.
            std::string name = formatNumber(pattern, i);
            if (isKey) checkKey(use, name);
            else checkFileName(use, name, false, name.size() < 4 || name.compare(name.size() - 4, 4, ".png") != 0);
        }
        return;
    }
    // Unknown numbers: at least one name of that shape.
    std::regex shape = shapeOf(pattern);
    bool found = false;
    if (isKey) {
        // A key counts only when both languages have it, in line with checkKeyIn.
        for (const auto& k : textEn_) found = found || (std::regex_match(k, shape) && textZh_.count(k));
    } else {
        for (const auto& f : frames_) found = found || std::regex_match(f, shape);
        std::error_code ec;
        // The walk over the content stops at the first match and does not begin when a frame has
        // matched already.
        for (auto it = fs::recursive_directory_iterator(root_, ec); !found && it != fs::recursive_directory_iterator(); ++it) {
            std::string rel = fs::relative(it->path(), root_, ec).generic_string();
            found = std::regex_match(rel, shape);
            // The code may use a name that the lookup table maps elsewhere, so a file also counts
            // when some name leading to it has the right shape.
            for (const auto& [from, to] : lookup_) found = found || (to == rel && std::regex_match(from, shape));
        }
    }
    if (!found)
        report_.add(use.file->name, use.where(),
                    std::string(isKey ? "numbered text key \"" : "numbered name \"") + pattern +
                        "\": no name of that shape exists" + (isKey ? " in both text files" : ""));
}

// Loads a layout once and remembers failures too, so a broken file is reported a single time and
// later calls just return null. Pointers stay valid as layouts are added, because std::map does
// not move its entries.
Layout* Checker::layout(const std::string& name) {
    auto [it, fresh] = layouts_.try_emplace(name);
    Layout& l = it->second;
    if (!fresh) return l.read ? &l : nullptr;
    l.name = name;
    l.file = lookup(name);
    tinyxml2::XMLDocument doc;
    std::string path = root_ + "/" + l.file;
    if (doc.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS) {
        // A missing file is the file check's to report.
        if (doc.ErrorID() != tinyxml2::XML_ERROR_FILE_NOT_FOUND)
            report_.add(l.file, "line " + std::to_string(doc.ErrorLineNum()),
                        std::string("not readable XML: ") + doc.ErrorName());
        return nullptr;
    }
    auto* top = doc.FirstChildElement("layout");
    auto* rootEl = top ? top->FirstChildElement() : nullptr;
    if (!rootEl) {
        report_.add(l.file, "", "no <layout> root with a node element");
        return nullptr;
    }
    // Set only now that a root element exists; the early returns above leave it false, which marks
    // the entry as failed.
    l.read = true;
    if (rootEl->Attribute("class")) l.rootClass = rootEl->Attribute("class");
    std::function<void(const tinyxml2::XMLElement*)> walk = [&](const tinyxml2::XMLElement* e) {
        std::string kind = e->Name();
        // A stencil is just a wrapper: its children are walked like other elements, but it is not
        // recorded itself.
        if (kind == "stencil") {
            for (auto* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) walk(c);
            return;
        }
        // An unknown element is still recorded, so its member, selector and pictures are checked
        // like the others.
        if (!elementClasses().count(kind)) {
            report_.add(l.file, "line " + std::to_string(e->GetLineNum()), "unknown element <" + kind + ">");
        }
        LayoutElement le;
        le.kind = kind;
        le.line = e->GetLineNum();
        if (e->Attribute("class")) le.cls = e->Attribute("class");
        if (e->Attribute("member")) le.member = e->Attribute("member");
        if (e->Attribute("selector")) le.selector = e->Attribute("selector");
        l.elements.push_back(le);
        checkLayoutPictures(l, e);
        for (auto* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) walk(c);
    };
    walk(rootEl);
    return &l;
}

// Attributes fall into three groups: "frame" must be in an atlas, picture attributes may name a
// frame or a file, and "fnt", "charMap" and "file" must be files, which are then followed to the
// pictures they name.
void Checker::checkLayoutPictures(const Layout& l, const tinyxml2::XMLElement* e) {
    std::string where = "line " + std::to_string(e->GetLineNum());
    std::string kind = e->Name();
    auto attr = [&](const char* a) -> std::string { return e->Attribute(a) ? e->Attribute(a) : ""; };
    auto fault = [&](const std::string& what) { report_.add(l.file, where, what); };
    if (std::string f = attr("frame"); !f.empty() && !frames_.count(f))
        fault("frame=\"" + f + "\": sprite frame is in no atlas the game loads");
    for (const char* a : {"image", "normal", "selected", "disabled", "background", "backgroundHighlighted", "backgroundDisabled"})
        if (std::string f = attr(a); !f.empty() && !frames_.count(f) && !fileExists(f))
            fault(std::string(a) + "=\"" + f + "\": neither a file nor a sprite frame");
    for (const char* a : {"fnt", "charMap", "file"})
        if (std::string f = attr(a); !f.empty() && !fileExists(f)) fault(std::string(a) + "=\"" + f + "\": file is missing");
        else if (!f.empty()) checkPictureOf(l.file, where, f);
    // A button's title is a text key and not the text shown, so it must exist in both languages.
    if (kind == "ControlButton")
        if (std::string t = attr("title"); !t.empty()) checkKeyIn(l.file, where, t, "button title key");
}

// Sorts out literals that are, as a whole, a file name with a known extension. The allowed
// characters include %, so "share/map/m%d.tmx" gets through and goes to checkNumbered.
void Checker::scanLiterals(const SourceFile& f) {
    static const std::regex fileShape(R"(^[A-Za-z0-9_@%./-]+\.(png|jpg|plist|fnt|ccbi|tmx|wav|mp3|ogg|ttf|xml|json)$)");
    for (const auto& lit : f.literals) {
        if (!std::regex_match(lit.value, fileShape)) continue;
        Use use{&f, lit.pos};
        // What a name is used for is judged by the source line it stands on. When a call is split
        // over lines and the literal stands alone, neither context is seen, and a frame or a file
        // will do.
        std::string line = f.maskedLine(lit.pos);
        bool frameCtx = line.find("SpriteFrameName") != std::string::npos || line.find("setSpriteFrame(") != std::string::npos ||
                        line.find("getSpriteFrameByName") != std::string::npos;
        bool pictureFileCtx = line.find("Sprite::create(") != std::string::npos || line.find("setTexture(") != std::string::npos;
        bool png = lit.value.size() > 4 && (lit.value.ends_with(".png") || lit.value.ends_with(".jpg"));
        // Tested before the extension, because a pattern with a % is not the name of a real file.
        if (lit.value.find('%') != std::string::npos) {
            checkNumbered(use, lit.value, false);
        } else if (png) {
            checkFileName(use, lit.value, frameCtx, pictureFileCtx && !frameCtx);
        } else if (!lit.value.ends_with(".ccbi") || lookup_.count(lit.value)) {
            // A .ccbi name without a lookup entry does not come here; checkOwners reports it when
            // it stands in a class's function.
            checkFileName(use, lit.value, false, true);
            checkPictureOf(f.name, use.where(), lit.value);
        }
        if (lit.value.ends_with(".ccbi")) {
            // Layouts are noted by the class whose function names them. Literals outside such
            // functions are not noted, so each Use stored here lies inside a function.
            const FunctionDef* fn = f.functionAt(lit.pos);
            if (fn && !fn->cls.empty()) classLayouts_[fn->cls].push_back({lit.value, use});
        }
    }
}

namespace {

// The top-level comma-separated pieces of `text` as [begin, end) offsets.
std::vector<std::pair<size_t, size_t>> topLevelPieces(const std::string& text, size_t begin, size_t end) {
    // Commas inside brackets do not split: "a, f(b, c), d" gives three pieces, and the angle
    // brackets keep "std::pair<int, int> p" whole. An empty range still gives one empty piece.
    std::vector<std::pair<size_t, size_t>> out;
    int depth = 0;
    size_t start = begin;
    for (size_t i = begin; i < end; ++i) {
        char c = text[i];
        if (c == '(' || c == '[' || c == '{' || c == '<') ++depth;
        else if (c == ')' || c == ']' || c == '}' || c == '>') --depth;
        else if (c == ',' && depth == 0) out.emplace_back(start, i), start = i + 1;
    }
    out.emplace_back(start, end);
    return out;
}

}  // namespace

// Works in two passes. The first looks for functions that hand a name straight to localizedText;
// the second looks for functions that store a parameter in a member used that way. Each function
// found is a place where callers write text keys.
std::map<std::string, int> Checker::findKeyTakers() const {
    std::map<std::string, int> takers{{"localizedText", -1}};
    // The name must stand at the end of the list or before a comma or an equals sign, which is
    // where a parameter's name stands. The word char or string may appear anywhere in the list.
    auto isTextParam = [](const std::string& params, const std::string& name) {
        return std::regex_search(params, std::regex("\\b" + name + "\\s*$|\\b" + name + "\\s*,|\\b" + name + "\\s*=")) &&
               std::regex_search(params, std::regex("char|string"));
    };
    // A name handed to localizedText is a parameter (its function takes keys) or a member that
    // keeps a key for later (a function storing one of its parameters there takes keys in it).
    std::set<std::string> members;
    static const std::regex passes(R"(\blocalizedText\s*\(\s*(\w+)\s*\))");
    for (const auto& sf : sources_)
        for (const auto& fn : sf.functions) {
            if (fn.name == "localizedText") continue;
            std::string body = sf.masked.substr(fn.bodyBegin, fn.bodyEnd - fn.bodyBegin);
            for (auto it = std::sregex_iterator(body.begin(), body.end(), passes); it != std::sregex_iterator(); ++it) {
                std::string name = (*it)[1];
                // emplace keeps an entry that is already there, so a function recorded with -1
                // here is not narrowed to a single argument by the second pass.
                if (isTextParam(fn.params, name)) takers.emplace(fn.name, -1);
                else members.insert(name);
            }
        }
    for (const auto& member : members) {
        // Finds plain assignments of one word, such as "m_key = key;" for a member m_key. Longer
        // expressions do not match.
        std::regex stores("\\b" + member + "\\s*=\\s*(\\w+)\\s*;");
        for (const auto& sf : sources_)
            for (const auto& fn : sf.functions) {
                std::string body = sf.masked.substr(fn.bodyBegin, fn.bodyEnd - fn.bodyBegin);
                for (auto it = std::sregex_iterator(body.begin(), body.end(), stores); it != std::sregex_iterator(); ++it) {
                    const std::string param = (*it)[1];
                    if (!isTextParam(fn.params, param)) continue;
                    // The position of the parameter becomes the argument to check: for "int id,
                    // const std::string& key" and the name key it is 1.
                    auto pieces = topLevelPieces(fn.params, 0, fn.params.size());
                    for (size_t i = 0; i < pieces.size(); ++i)
                        if (std::regex_search(fn.params.substr(pieces[i].first, pieces[i].second - pieces[i].first),
                                              std::regex("\\b" + param + "\\b")))
                            takers.emplace(fn.name, static_cast<int>(i));
                }
            }
    }
    return takers;
}

// findKeyTakers goes through all sources, so its result is kept. It always holds localizedText, so
// the map is empty just before the first call.
void Checker::scanKeys(const SourceFile& f) {
    // Functions that hand one of their parameters to localizedText take text keys too.
    if (keyTakers_.empty()) keyTakers_ = findKeyTakers();
    for (const auto& [name, argument] : keyTakers_) {
        std::regex call("\\b" + name + "\\s*\\(");
        for (auto it = std::sregex_iterator(f.masked.begin(), f.masked.end(), call); it != std::sregex_iterator(); ++it) {
            // The match ends with the bracket, so its last character is the opening one.
            size_t open = it->position() + it->length() - 1;
            // A bracket between a function's header and its body belongs to the definition's own
            // parameter list and is not a call.
            bool definition = false;
            for (const auto& fn : f.functions)
                definition = definition || (fn.name == name && open > fn.headerPos && open < fn.bodyBegin);
            if (definition) continue;
            size_t close = f.closingParen(open);
            if (close == std::string::npos) continue;
            size_t from = open, to = close;
            // With -1 all literals between the brackets count as keys; otherwise only those in the
            // given argument do, so other texts passed in the same call are left alone.
            if (argument >= 0) {
                auto pieces = topLevelPieces(f.masked, open + 1, close);
                if (static_cast<size_t>(argument) >= pieces.size()) continue;  // the key left to its default
                from = pieces[static_cast<size_t>(argument)].first;
                to = pieces[static_cast<size_t>(argument)].second;
            }
            // Literals are blanked in the masked text, so they are fetched from the list by
            // offset; both use the same positions.
            for (const Literal* lit : f.literalsIn(from, to)) {
                Use use{&f, lit->pos};
                if (lit->value.find('%') != std::string::npos) checkNumbered(use, lit->value, true);
                else checkKey(use, lit->value);
            }
        }
    }
}

// Tutorial steps are texts of eleven numbers; the tenth names "guide_%d".
void Checker::scanGuideSteps(const SourceFile& f) {
    // One number and ten more make eleven; a literal with fewer or more is not taken for a step.
    static const std::regex step(R"(^\s*-?\d+(\s*,\s*-?\d+){10}\s*$)");
    for (const auto& lit : f.literals) {
        if (!std::regex_match(lit.value, step)) continue;
        std::vector<int> v;
        std::stringstream ss(lit.value);
        for (std::string part; std::getline(ss, part, ',');) v.push_back(std::atoi(part.c_str()));
        // The match guarantees eleven parts, so index 9 exists. "1,0,0,0,0,0,0,0,0,12,0" asks for
        // guide_12.
        checkKey(Use{&f, lit.pos}, "guide_" + std::to_string(v[9]), "tutorial text key");
    }
    // Short tables of (level, text number) pairs for one-step tutorials.
    static const std::regex pairTable(R"(pair\s*<\s*int\s*,\s*int\s*>[^;{]*\{)");
    // In a pair such as {3, 7} the second number gives the key, guide_7; the level is not used.
    static const std::regex pair(R"(\{\s*(-?\d+)\s*,\s*(-?\d+)\s*\})");
    for (auto t = std::sregex_iterator(f.masked.begin(), f.masked.end(), pairTable); t != std::sregex_iterator(); ++t) {
        size_t open = t->position() + t->length() - 1;
        // Counts braces to find the end of the whole table, as the inner pairs have braces of
        // their own. Without a matching brace the table runs to the end of the text.
        int depth = 0;
        size_t close = open;
        for (; close < f.masked.size(); ++close) {
            if (f.masked[close] == '{') ++depth;
            if (f.masked[close] == '}' && --depth == 0) break;
        }
        std::string table = f.masked.substr(open, close - open);
        // Positions in table start at its opening brace, so open is added to get back to a place
        // in the file.
        for (auto p = std::sregex_iterator(table.begin(), table.end(), pair); p != std::sregex_iterator(); ++p)
            checkKey(Use{&f, open + p->position()}, "guide_" + (*p)[2].str(), "tutorial text key");
    }
}

// Takes each class that reads layouts and compares in both directions: what its code binds or
// resolves must be in a layout, and what the layouts name must be known to the code. When a class
// reads several layouts, a match in one of them is enough for the code's side.
void Checker::checkOwners() {
    for (auto& [cls, uses] : classLayouts_) {
        std::vector<const Layout*> read;
        for (auto& [name, use] : uses) {
            std::string mapped = lookup(name);
            if (mapped == name) {
                report_.add(use.file->name, use.where(), "layout \"" + name + "\" has no entry in fileLookup.plist");
                continue;
            }
            const Layout* l = layout(name);
            if (!l) continue;  // the file check has said it is missing
            read.push_back(l);
            if (!l->rootClass.empty()) {
                // Never null here, because scanLiterals noted only uses that lie inside a
                // function.
                const FunctionDef* fn = use.file->functionAt(use.pos);
                bool registered = false;
                // The root class must appear as a literal of its own in the same function that
                // reads the layout; being part of a longer text does not count.
                for (const Literal* lit : use.file->literalsIn(fn->bodyBegin, fn->bodyEnd))
                    registered = registered || lit->value == l->rootClass;
                if (!registered)
                    report_.add(use.file->name, use.where(),
                                "layout root class \"" + l->rootClass + "\" of " + l->file +
                                    " is not registered as a loader in " + cls + "::" + fn->name);
            }
        }
        // With no layout to compare against, each bind and selector would be reported as missing.
        if (read.empty()) continue;
        // A layout whose root names no class belongs to a plain node, which takes no members.
        bool owned = std::any_of(read.begin(), read.end(), [](const Layout* l) { return !l->rootClass.empty(); });

        // name is the member as the layout spells it and field the C++ variable that receives it.
        // type is filled in later and stays empty when no declaration is found.
        struct Bind {
            std::string name, field, type;
            Use use;
        };
        std::vector<Bind> binds;
        std::set<std::string> control, menu;
        // Keeps the first place where each selector is resolved, for the message about unused
        // ones.
        std::map<std::string, Use> selectorUses;
        for (const auto& f : sources_)
            for (const auto& fn : f.functions) {
                if (fn.cls != cls) continue;
                if (fn.name == "onAssignMember") {
                    // The name literal is blanked in the masked text: each bind is found by its literal.
                    static const std::regex opener(R"(ENGINE_BIND_MEMBER\s*\(\s*$)");
                    static const std::regex rest(R"re(^"[^"]*"\s*,\s*(\w+)\s*\))re");
                    for (const Literal* lit : f.literalsIn(fn.bodyBegin, fn.bodyEnd)) {
                        // Looks back up to 60 characters without leaving the body. The opener has
                        // to end right at the literal, so only a macro's first argument matches.
                        size_t from = lit->pos > fn.bodyBegin + 60 ? lit->pos - 60 : fn.bodyBegin;
                        std::string before = f.masked.substr(from, lit->pos - from);
                        // Starts at the literal's opening quote, and rest then reads past the
                        // closing quote and the comma to the field name. The length is cut at the
                        // end of the body.
                        std::string after = f.masked.substr(lit->pos, std::min<size_t>(200, fn.bodyEnd - lit->pos));
                        std::smatch m;
                        if (!std::regex_search(before, opener) || !std::regex_search(after, m, rest)) continue;
                        binds.push_back({lit->value, m[1], "", Use{&f, lit->pos}});
                    }
                } else if (fn.name == "onResolveControlSelector" || fn.name == "onResolveMenuSelector") {
                    // Every literal in these two functions is taken as a selector name.
                    for (const Literal* lit : f.literalsIn(fn.bodyBegin, fn.bodyEnd)) {
                        (fn.name == "onResolveMenuSelector" ? menu : control).insert(lit->value);
                        selectorUses.emplace(lit->value, Use{&f, lit->pos});
                    }
                }
            }
        // Each bound field's declared kind, from the class body or its bases'.
        std::function<std::string(const std::string&, const std::string&, int)> fieldType =
            [&](const std::string& c, const std::string& field, int depth) -> std::string {
            auto it = gameClasses_.find(c);
            // Engine classes are not in gameClasses_, so the search ends there with an empty type.
            // The depth limit ends it too if the bases form a circle.
            if (it == gameClasses_.end() || depth > 8) return "";
            const SourceFile& hf = *gameClassFile_[c];
            std::string body = hf.masked.substr(it->second->bodyBegin, it->second->bodyEnd - it->second->bodyBegin);
            // One declaration may name several fields: "RefPtr<engine::Label> a, b;" gives the
            // type Label and the list "a, b", which is split below.
            static const std::regex decl(R"(RefPtr\s*<\s*(?:engine\s*::\s*)?(\w+)\s*>\s*([^;()]+);)");
            for (auto d = std::sregex_iterator(body.begin(), body.end(), decl); d != std::sregex_iterator(); ++d) {
                std::string list = (*d)[2];
                std::stringstream ss(list);
                for (std::string one; std::getline(ss, one, ',');) {
                    std::smatch nm;
                    if (std::regex_search(one, nm, std::regex(R"(^\s*(\w+))")) && nm[1] == field) return (*d)[1];
                }
            }
            // The class's own body has been searched first, so its field hides one of the same
            // name in a base.
            for (const auto& b : it->second->bases)
                if (auto t = fieldType(b, field, depth + 1); !t.empty()) return t;
            return "";
        };
        for (auto& b : binds) b.type = fieldType(cls, b.field, 0);

        std::string layoutNames;
        for (const Layout* l : read) layoutNames += (layoutNames.empty() ? "" : " or ") + l->file;
        for (const auto& b : binds) {
            const LayoutElement* found = nullptr;
            const Layout* in = nullptr;
            for (const Layout* l : read)
                for (const auto& e : l->elements)
                    if (!found && e.member == b.name) found = &e, in = l;
            if (!found) {
                report_.add(b.use.file->name, b.use.where(),
                            "member \"" + b.name + "\" is bound by " + cls + " but " + layoutNames +
                                " has no element with member=\"" + b.name + "\"");
                continue;
            }
            // Without a known field type there is nothing to compare, and finding the element is
            // enough.
            if (b.type.empty()) continue;
            auto ec = elementClasses().find(found->kind);
            // A class attribute on the element replaces the class its tag would make. The tag's
            // own class is still accepted below, so a custom class that the scan does not know is
            // not reported when the tag fits.
            std::string made = found->cls.empty() ? (ec == elementClasses().end() ? "" : ec->second) : found->cls;
            if (made.empty() || isA(made, b.type) ||
                (!found->cls.empty() && ec != elementClasses().end() && isA(ec->second, b.type)))
                continue;
            // Lists the elements that would suit the field, so the message says what to use
            // instead.
            std::string fits;
            for (const auto& [el, engineCls] : elementClasses())
                if (isA(engineCls, b.type)) fits += (fits.empty() ? "" : ", ") + el;
            report_.add(in->file, "line " + std::to_string(found->line),
                        "member \"" + b.name + "\" is a <" + found->kind + "> but " + cls + " binds it as " + b.type +
                            (fits.empty() ? "" : " (" + fits + ")"));
        }
        // From here on the comparison runs the other way, from the layouts to the code.
        std::set<std::string> bound;
        for (const auto& b : binds) bound.insert(b.name);
        std::set<std::string> usedSelectors;
        for (const Layout* l : read) {
            for (const auto& e : l->elements) {
                std::string where = "line " + std::to_string(e.line);
                if (!e.member.empty() && !bound.count(e.member))
                    report_.add(l->file, where,
                                "member \"" + e.member + "\": " +
                                    (owned && !l->rootClass.empty() ? cls + " does not know it"
                                                                    : "the layout's root has no class to take members"));
                if (e.selector.empty()) continue;
                // Noted before the checks that follow, so a selector on the wrong kind of element
                // gets one fault and is not also reported as unused.
                usedSelectors.insert(e.selector);
                if (l->rootClass.empty()) {
                    report_.add(l->file, where, "selector \"" + e.selector + "\": the layout's root has no class to resolve it");
                } else if (e.kind == "ControlButton") {
                    if (!control.count(e.selector))
                        report_.add(
                            l->file, where,
                            "selector \"" + e.selector + "\" on a <ControlButton>: " + cls + " resolves no such button selector");
                } else if (e.kind == "MenuItemImage") {
                    if (!menu.count(e.selector))
                        report_.add(
                            l->file, where,
                            "selector \"" + e.selector + "\" on a <MenuItemImage>: " + cls + " resolves no such menu selector");
                } else {
                    report_.add(l->file, where, "selector \"" + e.selector + "\" on a <" + e.kind + ">, which is not a button");
                }
            }
        }
        for (const auto& [sel, use] : selectorUses)
            if (!usedSelectors.count(sel))
                report_.add(use.file->name, use.where(),
                            "selector \"" + sel + "\" is resolved by " + cls + " but no button of " + layoutNames + " names it");
    }
}

// The order is binding: frames_ must be complete before scanLiterals runs, and all sources must be
// scanned before checkOwners, which needs the layouts noted on the way.
void Checker::run() {
    readSources();
    readContent();
    for (const auto& f : sources_)
        for (const auto& lit : f.literals) {
            std::string line = f.maskedLine(lit.pos);
            // An atlas counts as loaded when its .plist name stands on the same line as the call
            // that loads it.
            if (line.find("addSpriteFramesWithFile") != std::string::npos && lit.value.ends_with(".plist"))
                atlases_.insert(lit.value);
        }
    for (const auto& a : atlases_) {
        tinyxml2::XMLDocument doc;
        std::string p = root_ + "/" + lookup(a);
        if (doc.LoadFile(p.c_str()) != tinyxml2::XML_SUCCESS) continue;  // reported as a missing file
        // The keys of the "frames" dictionary are the frame names. An atlas without that
        // dictionary adds nothing.
        for (auto& k : plistKeys(plistValue(plistRoot(doc), "frames"))) frames_.insert(k);
    }
    for (const auto& f : sources_) {
        scanLiterals(f);
        scanKeys(f);
        // Lists of eleven numbers are read as tutorial steps only in files whose name begins this
        // way.
        if (f.name.starts_with("Classes/GuideLayer")) scanGuideSteps(f);
    }
    checkOwners();
}

}  // namespace

// The Checker lives just for this statement, and the pointers into its sources end with it; only
// the report remains.
void checkCodeNames(const std::string& sourceRoot, const std::string& contentRoot, Report& report) {
    Checker(sourceRoot, contentRoot, report).run();
}

}  // namespace lint
