// fontgen: bitmap fonts (AngelCode BMFont text format, one page) and fixed-cell character maps
// rendered from TrueType faces with an outline and shadow, as content/recipes/art/fonts.json says.
// A font's character set can include every character of the localized texts, so Chinese button
// titles have their glyphs.
//
//   fontgen --recipe fonts.json --texts CONTENT_SOURCE_DIR --out CONTENT_DIR
#include <jansson.h>
#include <stb_rect_pack.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Glyphs.h"
#include "Image.h"
#include "Recipe.h"

using namespace art;

namespace {

int fail(const std::string& msg) {
    std::fprintf(stderr, "fontgen: %s\n", msg.c_str());
    return 1;
}

// The whole string must match, case included; only * is special and it may stand for nothing. Each
// star is either dropped or made to take one more character. For "a*c" on "abc", a matches a, the
// star takes b and is then dropped, c matches c, and both strings end together.
bool globMatch(const char* pat, const char* s) {
    if (*pat == '\0') return *s == '\0';
    if (*pat == '*') return globMatch(pat + 1, s) || (*s && globMatch(pat, s + 1));
    return *s && *s == *pat && globMatch(pat + 1, s + 1);
}

// The strings of an XML property-list dictionary whose keys match one of the patterns.
// Adds the texts of the keys matching `keys` (all when empty) to `out`; marks the patterns that matched.
bool readTexts(const std::string& path, const std::vector<std::string>& keys, std::string& out, std::vector<bool>& matched,
               std::string& error) {
    tinyxml2::XMLDocument doc;
    if (doc.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS) {
        error = path + ": " + (doc.ErrorStr() ? doc.ErrorStr() : "cannot read");
        return false;
    }
    auto* plist = doc.FirstChildElement("plist");
    auto* dict = plist ? plist->FirstChildElement("dict") : nullptr;
    if (!dict) {
        error = path + ": not a property list with a dict";
        return false;
    }
    // A property list pairs a key with its value by order, not by nesting, so the last key seen is
    // held until its string comes. Dictionaries and arrays inside this one are not entered.
    std::string key;
    for (auto* e = dict->FirstChildElement(); e; e = e->NextSiblingElement()) {
        std::string name = e->Name();
        if (name == "key") {
            key = e->GetText() ? e->GetText() : "";
        } else if (name == "string") {
            bool want = keys.empty();
            // The loop goes on after a hit so that every pattern matching this key is marked, not
            // just the first. matched must have as many entries as keys.
            for (size_t i = 0; i < keys.size(); ++i)
                if (globMatch(keys[i].c_str(), key.c_str())) want = matched[i] = true;
            if (want && e->GetText()) out += e->GetText();
        }
    }
    return true;
}

// A missing key, a null object and a value of another type all give "", so callers need only test
// for empty.
std::string jstr(json_t* o, const char* k) {
    json_t* v = json_object_get(o, k);
    return json_is_string(v) ? json_string_value(v) : "";
}

double jnum(json_t* o, const char* k, double def) {
    json_t* v = json_object_get(o, k);
    return json_is_number(v) ? json_number_value(v) : def;
}

// A misspelt key is a fault, not a silent default.
bool onlyKeys(json_t* o, const std::string& allowed, std::string& error) {
    if (!json_is_object(o)) {
        error = "must be an object";
        return false;
    }
    const char* k;
    json_t* v;
    json_object_foreach(o, k, v) {
        // The spaces around both strings make this a whole-word search: "out" is not accepted just
        // because "outline" is allowed.
        if ((" " + allowed + " ").find(" " + std::string(k) + " ") == std::string::npos) {
            error = "unknown key \"" + std::string(k) + "\"";
            return false;
        }
    }
    return true;
}

// Adds the faces to the set in the order listed and stops at the first bad one. error must be
// empty on entry, because the general message is used only when addFace has left none of its own.
bool openFaces(json_t* o, FontSet& fonts, std::string& error) {
    json_t* faces = json_object_get(o, "faces");
    if (!json_is_array(faces) || json_array_size(faces) == 0) {
        error = "\"faces\" must list one or more font files";
        return false;
    }
    // A face is a file name, or {"file": name, "embolden": fraction of the pixel size}.
    for (size_t i = 0; i < json_array_size(faces); ++i) {
        json_t* f = json_array_get(faces, i);
        json_t* name = f;
        double embolden = 0;
        if (json_is_object(f)) {
            if (!onlyKeys(f, "file embolden", error)) return false;
            name = json_object_get(f, "file");
            embolden = jnum(f, "embolden", 0);
            if (!(embolden >= 0 && embolden <= 0.2)) {
                error = "\"embolden\" must be from 0 to 0.2";
                return false;
            }
        }
        if (!json_is_string(name) || !fonts.addFace(json_string_value(name), error, float(embolden))) {
            if (error.empty()) error = "\"faces\" must hold file names";
            return false;
        }
    }
    return true;
}

// x, y, w and h are the ink's rectangle on the page; xo and yo place it from the pen and the top
// of the line; adv moves the pen on.
struct FntChar {
    int x, y, w, h, xo, yo, adv;
};

// Keeps in memory what was written to disk, so the sample sheet can be drawn without reading the
// files back.
struct MadeFont {
    std::string file;
    Image page;
    int lineHeight = 0;
    std::map<char32_t, FntChar> chars;
};

// Gathers the results of all recipe entries: files goes to the manifest, while fonts and maps are
// used for the sample.
struct Made {
    std::vector<std::string> files;
    std::vector<MadeFont> fonts;
    std::vector<std::pair<std::string, Image>> maps;
};

// Lays text out from the font's own records, as a bitmap-font label does.
void drawWithFont(Image& dst, const MadeFont& f, const std::string& text, int x, int y) {
    // y is the top of the line, not the baseline, since yo already includes the way down. A
    // character without a record is skipped and takes up no room.
    int pen = x;
    for (char32_t c : decodeUtf8(text)) {
        auto it = f.chars.find(c);
        if (it == f.chars.end()) continue;
        const FntChar& g = it->second;
        for (int yy = 0; yy < g.h; ++yy)
            for (int xx = 0; xx < g.w; ++xx) dst.blend(pen + g.xo + xx, y + g.yo + yy, f.page.at(g.x + xx, g.y + yy));
        pen += g.adv;
    }
}

// Collects the characters, renders and trims each one, packs them on the smallest page tried that
// holds them, then writes the PNG and the text file. Nothing is written until packing has
// succeeded.
bool makeFont(json_t* o, const std::string& textsDir, const std::string& outDir, Made& made, std::string& error) {
    if (!onlyKeys(o, "file page faceName faces size fill outline shadow chars comment", error)) return false;
    if (json_object_get(o, "chars") && !onlyKeys(json_object_get(o, "chars"), "ascii extra texts keys", error)) return false;
    std::string file = jstr(o, "file"), page = jstr(o, "page");
    if (!isSafeContentPath(file) || !isSafeContentPath(page)) {
        error = "a font needs \"file\" and \"page\", plain paths inside the content folder";
        return false;
    }
    FontSet fonts;
    if (!openFaces(o, fonts, error)) return false;
    int size = int(jnum(o, "size", 32));
    if (size < 6 || size > 256) {
        error = "\"size\" must be 6 to 256 pixels";
        return false;
    }
    TextStyle st;
    if (!parseTextStyle(o, st, error)) return false;

    // A set drops characters repeated between the sources and keeps them in code order, so the
    // same inputs list their glyphs in the same order each run. Without "chars", cs is null, which
    // the jansson getters accept, and the set stays empty.
    std::set<char32_t> chars;
    json_t* cs = json_object_get(o, "chars");
    if (json_is_true(json_object_get(cs, "ascii")))
        for (char32_t c = 32; c < 127; ++c) chars.insert(c);
    for (char32_t c : decodeUtf8(jstr(cs, "extra"))) chars.insert(c);
    json_t* texts = json_object_get(cs, "texts");
    std::vector<std::string> keys;
    json_t* ks = json_object_get(cs, "keys");
    for (size_t i = 0; i < json_array_size(ks); ++i)
        if (json_is_string(json_array_get(ks, i))) keys.push_back(json_string_value(json_array_get(ks, i)));
    // One list of marks serves all the text files, so a pattern has to match in at least one of
    // them, not in each.
    std::vector<bool> matched(keys.size(), false);
    for (size_t i = 0; i < json_array_size(texts); ++i) {
        json_t* t = json_array_get(texts, i);
        if (!json_is_string(t) || !isSafeContentPath(json_string_value(t))) {
            error = "\"texts\" must list plain paths inside the content folder";
            return false;
        }
        std::string path = textsDir + "/" + json_string_value(t), all;
        std::ifstream probe(path);
        if (!probe) {
            // The texts are sources: without them the font would lack their characters unseen.
            error = "\"texts\": " + path + " cannot be read";
            return false;
        }
        if (!readTexts(path, keys, all, matched, error)) return false;
        // Line breaks, tabs and other control characters in the texts are dropped, as they are not
        // drawn.
        for (char32_t c : decodeUtf8(all))
            if (c >= 32 && c != 127) chars.insert(c);
    }
    // Catches a misspelt pattern, which would otherwise leave its characters out unnoticed.
    // Patterns are not checked when there are no texts to match.
    for (size_t i = 0; i < keys.size() && json_array_size(texts) > 0; ++i)
        if (!matched[i]) {
            error = "\"keys\": \"" + keys[i] + "\" matches no key of \"texts\"";
            return false;
        }

    // x and y are the image's place on the page. trimX and trimY are the empty columns and rows
    // cut from the left and top, which the offsets must add back to keep the ink in place.
    struct G {
        char32_t id;
        Glyph g;
        Image img;
        int x = 0, y = 0;
        int trimX = 0, trimY = 0;
    };
    std::vector<G> glyphs;
    int missing = 0;
    // The offsets below subtract pad, counting on the styled image to begin that far left of and
    // above the bare mask.
    int pad = stylePad(st);
    for (char32_t c : chars) {
        Glyph g = fonts.render(c, size);
        // A character no face has is left out and counted for the closing message; the font is
        // still made.
        if (!g.found) {
            ++missing;
            continue;
        }
        G item{c, g, {}};
        // A character with an empty mask, such as a space, keeps an empty image and stays in the
        // list, because its advance is still needed.
        if (g.mask.w > 0 && g.mask.h > 0) {
            // trim the styled glyph to its ink so the page stays small
            Image full = styleMask(g.mask, st);
            // The box starts inside out, so x1 stays at -1 when no pixel has ink. The threshold is
            // half of one 8-bit step: fainter alpha would round to 0 in the PNG.
            int x0 = full.width(), y0 = full.height(), x1 = -1, y1 = -1;
            for (int y = 0; y < full.height(); ++y)
                for (int x = 0; x < full.width(); ++x)
                    if (full.at(x, y).a > 0.5f / 255.f) {
                        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
                    }
            if (x1 >= x0) {
                item.img = Image(x1 - x0 + 1, y1 - y0 + 1);
                // The negative offset moves the ink to the corner: with x0 = 5 and y0 = 3, pixel
                // (5, 3) lands on (0, 0).
                composite(item.img, full, -x0, -y0);
                item.trimX = x0;
                item.trimY = y0;
            }
        }
        glyphs.push_back(std::move(item));
    }
    // pack the page
    int W = 128, H = 128;
    std::vector<stbrp_rect> rects;
    for (;;) {
        // Each try needs fresh nodes and rectangles because packing writes to both. One node per
        // pixel of width lets the packer place at any x, and the nodes must outlive the pack call
        // since ctx points to them.
        std::vector<stbrp_node> nodes(static_cast<size_t>(W));
        stbrp_context ctx;
        stbrp_init_target(&ctx, W, H, nodes.data(), W);
        rects.assign(glyphs.size(), {});
        for (size_t i = 0; i < glyphs.size(); ++i) {
            rects[i].id = int(i);
            // The two extra pixels leave a one-pixel border around each glyph, so smooth scaling
            // does not pick up a neighbour's edge. Empty glyphs take a 2 x 2 rectangle too.
            rects[i].w = glyphs[i].img.width() + 2;
            rects[i].h = glyphs[i].img.height() + 2;
        }
        if (stbrp_pack_rects(&ctx, rects.data(), int(rects.size()))) break;
        if (W == H) W *= 2;
        else H *= 2;
        if (W > 4096) {
            error = "glyphs do not fit a 4096 x 4096 page";
            return false;
        }
    }
    Image pageImg(W, H);
    for (auto& r : rects) {
        // The id leads back to the glyph, so this does not depend on the order of the rectangles.
        G& g = glyphs[size_t(r.id)];
        // Steps over the border reserved when packing.
        g.x = r.x + 1;
        g.y = r.y + 1;
        composite(pageImg, g.img, g.x, g.y);
    }
    int asc = fonts.ascender(size), lh = fonts.lineHeight(size);
    // Distance from the top of the line to the baseline. The padding is added above and below,
    // hence lh + 2 * pad for the line height.
    int base = asc + pad;
    // The font file names its page without folders. With no slash, npos + 1 wraps to 0 and the
    // whole name is kept.
    std::string pageName = page.substr(page.find_last_of('/') + 1);
    if (!writePng(pageImg, outDir + "/" + page, error)) return false;
    // An ofstream does not create missing folders.
    if (!makeParentDirs(outDir + "/" + file, error)) return false;
    std::ofstream f(outDir + "/" + file);
    f << "info face=\"" << jstr(o, "faceName") << "\" size=" << size << " bold=1 italic=0 charset=\"\" unicode=1"
      << " stretchH=100 smooth=1 aa=1 padding=" << pad << "," << pad << "," << pad << "," << pad
      << " spacing=2,2 outline=" << int(std::lround(st.outlineWidth)) << "\n";
    f << "common lineHeight=" << lh + 2 * pad << " base=" << base << " scaleW=" << W << " scaleH=" << H
      << " pages=1 packed=0 alphaChnl=0 redChnl=0 greenChnl=0 blueChnl=0\n";
    f << "page id=0 file=\"" << pageName << "\"\n";
    f << "chars count=" << glyphs.size() << "\n";
    // The outline makes each glyph wider, so the pen moves one rounded outline width further; at
    // 2.4 that is 2 pixels.
    int extraAdvance = int(std::lround(st.outlineWidth));
    for (auto& g : glyphs) {
        bool ink = !g.img.empty();
        // yoffset runs from the line's top to the first inked row. With base 34, top 25, pad 4 and
        // trimY 1: the mask starts at 34 - 25 = 9, the styled image 4 higher at 5, and the ink one
        // row down at 6. Glyphs without ink write zeros but keep their advance.
        f << "char id=" << uint32_t(g.id) << " x=" << (ink ? g.x : 0) << " y=" << (ink ? g.y : 0)
          << " width=" << (ink ? g.img.width() : 0) << " height=" << (ink ? g.img.height() : 0)
          << " xoffset=" << (ink ? g.g.left - pad + g.trimX : 0) << " yoffset=" << (ink ? base - g.g.top - pad + g.trimY : 0)
          << " xadvance=" << g.g.advance + extraAdvance << " page=0 chnl=15\n";
    }
    // A stream that failed to open ignores all output and stays failed, so this test also catches
    // a bad path.
    if (!f) {
        error = "cannot write " + outDir + "/" + file;
        return false;
    }
    made.files.push_back(file);
    made.files.push_back(page);
    MadeFont mf;
    mf.file = file;
    mf.lineHeight = lh + 2 * pad;
    for (auto& g : glyphs) {
        bool ink = !g.img.empty();
        // These values must stay the same as those in the char lines above, or the sample would
        // show a different layout from the written font.
        mf.chars[g.id] = {ink ? g.x : 0,
                          ink ? g.y : 0,
                          ink ? g.img.width() : 0,
                          ink ? g.img.height() : 0,
                          ink ? g.g.left - pad + g.trimX : 0,
                          ink ? base - g.g.top - pad + g.trimY : 0,
                          g.g.advance + extraAdvance};
    }
    mf.page = std::move(pageImg);
    made.fonts.push_back(std::move(mf));
    std::printf("fontgen: %s: %zu glyphs on a %dx%d page%s\n", file.c_str(), glyphs.size(), W, H,
                missing ? (", " + std::to_string(missing) + " characters no face has").c_str() : "");
    return true;
}

// Draws the characters in one row of equal cells, in recipe order: character i starts at x = cw *
// i. Repeated characters each keep a cell, since position is the only index the image has.
bool makeCharMap(json_t* o, const std::string& outDir, Made& made, std::string& error) {
    if (!onlyKeys(o, "file cell chars size dy faces fill outline shadow comment", error)) return false;
    std::string file = jstr(o, "file");
    json_t* cell = json_object_get(o, "cell");
    if (!isSafeContentPath(file) || !json_is_array(cell) || json_array_size(cell) != 2) {
        error = "a character map needs \"file\" (a plain path inside the content folder) and \"cell\": [w, h]";
        return false;
    }
    // json_number_value gives 0 for anything but a number, so a wrong type is caught by the
    // minimum of 4 below.
    int cw = int(json_number_value(json_array_get(cell, 0))), ch = int(json_number_value(json_array_get(cell, 1)));
    auto chars = decodeUtf8(jstr(o, "chars"));
    if (cw < 4 || ch < 4 || chars.empty()) {
        error = "bad \"cell\" or empty \"chars\"";
        return false;
    }
    FontSet fonts;
    if (!openFaces(o, fonts, error)) return false;
    // The starting size is an upper limit. By default it is 60% of the cell height, cut to a whole
    // number: a cell 32 high starts at 19.
    int size = int(jnum(o, "size", ch * 0.6));
    TextStyle st;
    if (!parseTextStyle(o, st, error)) return false;
    // the largest size at which every glyph fits its cell; all share one baseline
    struct Ink {
        Image img;
        int top = 0;  // ink top relative to the baseline (negative: above)
    };
    std::vector<Ink> inks;
    int minTop = 0, maxBottom = 0;
    // Every size is rendered afresh until one fits; inks, minTop and maxBottom then hold that
    // size's results for the code below. If none fits, or the starting size is under 8, size ends
    // below 8 and the entry fails.
    for (; size >= 8; --size) {
        inks.clear();
        minTop = 1 << 20;
        maxBottom = -(1 << 20);
        int pad = stylePad(st), widest = 0;
        for (char32_t c : chars) {
            Glyph g = fonts.render(c, size);
            // Here a missing character is a failure, unlike in makeFont.
            if (!g.found) {
                error = "no face has the character U+" + std::to_string(uint32_t(c));
                return false;
            }
            Image full = styleMask(g.mask, st);
            int x0 = full.width(), y0 = full.height(), x1 = -1, y1 = -1;
            for (int y = 0; y < full.height(); ++y)
                for (int x = 0; x < full.width(); ++x)
                    if (full.at(x, y).a > 0.5f / 255.f)
                        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            Ink ink;
            if (x1 >= x0) {
                ink.img = Image(x1 - x0 + 1, y1 - y0 + 1);
                composite(ink.img, full, -x0, -y0);
                // Rows count downward from the baseline. With top 20, pad 3 and y0 1 the ink
                // starts at -22, that is 22 rows above it.
                ink.top = -g.top - pad + y0;
                minTop = std::min(minTop, ink.top);
                maxBottom = std::max(maxBottom, ink.top + ink.img.height());
                widest = std::max(widest, ink.img.width());
            }
            // Blank characters are added too, so that inks[i] keeps belonging to chars[i].
            inks.push_back(std::move(ink));
        }
        // Leaves at least 2 spare pixels each way. The height tested is from the highest ink top
        // to the lowest ink bottom of all characters, because they share a baseline; each may fit
        // alone and the set still fail.
        if (widest <= cw - 2 && maxBottom - minTop <= ch - 2) break;
    }
    if (size < 8) {
        error = "the characters do not fit their cells";
        return false;
    }
    // Centres the common ink height in the cell. With ch 32, minTop -20 and maxBottom 4, the
    // baseline is (32 - 24) / 2 + 20 = 24 and the ink spans rows 4 to 28. A positive dy moves
    // everything down.
    int baseline = (ch - (maxBottom - minTop)) / 2 - minTop + int(jnum(o, "dy", 0));
    Image strip(cw * int(chars.size()), ch);
    for (size_t i = 0; i < inks.size(); ++i) {
        if (inks[i].img.empty()) continue;
        Image cellImg(cw, ch);  // a glyph never spills into its neighbour's cell
        composite(cellImg, inks[i].img, (cw - inks[i].img.width()) / 2, baseline + inks[i].top);
        composite(strip, cellImg, cw * int(i), 0);
    }
    if (!writePng(strip, outDir + "/" + file, error)) return false;
    made.files.push_back(file);
    made.maps.push_back({file, strip});
    return true;
}

}  // namespace

// Makes the fonts, then the character maps, and stops at the first fault. The optional sample and
// manifest come last because they use what both steps gathered in made.
int main(int argc, char** argv) {
    std::string recipe, textsDir, outDir, manifest, sample;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // A flag at the end of the line yields "", the same as leaving it out, so a missing recipe
        // or output folder ends in the usage message.
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--recipe") recipe = next();
        else if (a == "--texts") textsDir = next();
        else if (a == "--out") outDir = next();
        else if (a == "--manifest") manifest = next();
        else if (a == "--sample") sample = next();
        else return fail("unknown argument " + a);
    }
    if (recipe.empty() || outDir.empty()) return fail("usage: fontgen --recipe FILE --texts DIR --out DIR [--manifest TXT]");
    json_error_t je;
    json_t* doc = json_load_file(recipe.c_str(), 0, &je);
    if (!doc) return fail(recipe + ":" + std::to_string(je.line) + ": " + je.text);
    Made made;
    std::string error;
    json_t* fonts = json_object_get(doc, "fonts");
    // A recipe without "fonts" makes none: json_array_size of null is 0. The same holds for
    // "charmaps" and "sample".
    for (size_t i = 0; i < json_array_size(fonts); ++i)
        if (!makeFont(json_array_get(fonts, i), textsDir, outDir, made, error))
            return fail(recipe + ": fonts[" + std::to_string(i) + "]: " + error);
    json_t* maps = json_object_get(doc, "charmaps");
    for (size_t i = 0; i < json_array_size(maps); ++i)
        if (!makeCharMap(json_array_get(maps, i), outDir, made, error))
            return fail(recipe + ": charmaps[" + std::to_string(i) + "]: " + error);
    if (!sample.empty()) {
        // every font and map drawn the way the game draws them, for people to look at
        std::vector<std::string> lines;
        json_t* sl = json_object_get(doc, "sample");
        for (size_t i = 0; i < json_array_size(sl); ++i)
            if (json_is_string(json_array_get(sl, i))) lines.push_back(json_string_value(json_array_get(sl, i)));
        // The image cannot grow, so its height is added up first and must cover the steps of y
        // below. One font of line height 40 with two sample lines and one map 32 high need 20 +
        // 100 + 52 = 172.
        int h = 20;
        for (auto& f : made.fonts) h += f.lineHeight * int(lines.size()) + 20;
        for (auto& m : made.maps) h += m.second.height() + 20;
        Image img(1400, h);
        Paint bg;
        bg.stops = {Color{0.45f, 0.7f, 0.35f, 1}};
        fill(img, roundRect(0, 0, 1400, float(h), 0), bg);
        int y = 20;
        for (auto& f : made.fonts)
            for (auto& l : lines) {
                drawWithFont(img, f, l, 20, y);
                y += f.lineHeight;
            }
        for (auto& m : made.maps) {
            y += 20;
            composite(img, m.second, 20, y);
            y += m.second.height();
        }
        if (!writePng(img, sample, error, 1)) return fail(error);
    }
    json_decref(doc);
    // Written only after everything else has succeeded. Paths are relative to the output folder;
    // the sample is not listed.
    if (!manifest.empty()) {
        std::ofstream m(manifest);
        for (auto& f : made.files) m << f << "\n";
    }
    return 0;
}
