// atlas: draws every picture the art recipes describe, packs the atlas frames, and writes
// the textures, their plist indexes, the standalone pictures and a contact sheet. Beside the
// sheet go SHEET-border.png (border pieces on a sample board) and content-preview/ (mock-ups).
//
//   atlas --recipes DIR --out CONTENT_DIR --emoji FONT --font FONT [--font FALLBACK]...
//         [--sheet SHEET.png] [--manifest LIST.txt]
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Atlas.h"
#include "Glyphs.h"
#include "Recipe.h"

using namespace art;

namespace {

// Returns 1 so that main can report a fault and leave with a failing exit code in a single
// statement.
int fail(const std::string& msg) {
    std::fprintf(stderr, "atlas: %s\n", msg.c_str());
    return 1;
}

// The text is rendered at full size first and shrunk only if it is wider than maxW, keeping its
// proportions: a 312x24 label limited to 156 becomes 156x12. The baseline is not used, so y is the
// top of the text image.
void drawLabel(Image& sheet, FontSet& fonts, const std::string& text, int x, int y, int size, int maxW, const Color& col) {
    int baseline = 0;
    Mask m = fonts.renderLine(text, size, baseline);
    TextStyle st;
    st.fill.stops = {col};
    Image t = styleMask(m, st);
    if (t.width() > maxW) t = resize(t, maxW, std::max(1, t.height() * maxW / t.width()));
    composite(sheet, t, x, y);
}

// Borrows the picture from the Renderer that drew it, so that Renderer must outlive every list of
// these items.
struct SheetItem {
    std::string name;
    const Image* img;
};

// Works in two passes, because the sheet's height must be known before anything is drawn: rows are
// counted first, then each section is laid out with the same rounding. If one of the two formulas
// changes, the other must follow or sections will run off the sheet.
Image contactSheet(const std::vector<std::pair<std::string, std::vector<SheetItem>>>& sections, FontSet& fonts) {
    const int cols = 12, cellW = 168, cellH = 196, box = 156, header = 40, margin = 12;
    int rows = 0;
    // Rounds up so that a part-filled row still gets its full height: 13 items in 12 columns give
    // (13 + 11) / 12 = 2 rows.
    for (auto& s : sections) rows += int((s.second.size() + cols - 1) / cols);
    int W = margin * 2 + cols * cellW;
    int H = margin * 2 + int(sections.size()) * header + rows * cellH;
    Image sheet(W, H);
    Paint bg;
    bg.stops = {Color{0.93f, 0.95f, 0.9f, 1}};
    fill(sheet, roundRect(0, 0, float(W), float(H), 0), bg);
    int y = margin;
    for (auto& [title, items] : sections) {
        drawLabel(sheet, fonts, title, margin, y + 6, 22, W - 2 * margin, {0.2f, 0.3f, 0.2f, 1});
        y += header;
        for (size_t i = 0; i < items.size(); ++i) {
            int cx = margin + int(i % cols) * cellW, cy = y + int(i / cols) * cellH;
            // checkerboard shows transparency
            for (int yy = 0; yy < box; ++yy)
                for (int xx = 0; xx < box; ++xx) {
                    bool dark = ((xx / 8) + (yy / 8)) % 2 != 0;
                    float v = dark ? 0.78f : 0.88f;
                    sheet.at(cx + 6 + xx, cy + 4 + yy) = {v, v, v, 1};
                }
            const Image& img = *items[i].img;
            // The cap of 1 shows small pictures at their own size; larger ones shrink to fit the
            // box. A 312x156 picture gets k = 0.5, becomes 156x78, and is centred 39 pixels down.
            float k = std::min({1.f, float(box) / float(img.width()), float(box) / float(img.height())});
            int w = std::max(1, int(img.width() * k)), h = std::max(1, int(img.height() * k));
            Image small = k < 1.f ? resize(img, w, h) : img;
            composite(sheet, small, cx + 6 + (box - w) / 2, cy + 4 + (box - h) / 2);
            char dims[32];
            std::snprintf(dims, sizeof dims, "%dx%d", img.width(), img.height());
            drawLabel(sheet, fonts, items[i].name, cx + 6, cy + box + 6, 12, box, {0.1f, 0.1f, 0.1f, 1});
            drawLabel(sheet, fonts, dims, cx + 6, cy + box + 21, 10, box, {0.4f, 0.4f, 0.4f, 1});
        }
        y += int((items.size() + cols - 1) / cols) * cellH;
    }
    return sheet;
}

// A sample board with its border, so the border pieces can be judged together.
Image borderPreview(Renderer& renderer) {
    // Written top row first, as it looks on screen, while on() counts y from the bottom and treats
    // everything outside the grid as empty. That lets the loops below probe neighbours at the
    // edges without bounds checks.
    static const char* rows[8] = {"..####..", ".######.", "########", "###..###", "###..###", "########", ".######.", "#.####.#"};
    auto on = [&](int x, int y) {  // y from the bottom
        return x >= 0 && y >= 0 && x < 8 && y < 8 && rows[7 - y][x] == '#';
    };
    const int cell = 80, margin = 40;
    Image img(8 * cell + 2 * margin, 8 * cell + 2 * margin);
    Paint bg;
    bg.stops = {Color{0.55f, 0.78f, 0.45f, 1}};
    fill(img, roundRect(0, 0, float(img.width()), float(img.height()), 0), bg);
    std::string error;
    for (int y = 0; y <= 8; ++y)
        for (int x = 0; x <= 8; ++x) {
            // Here x and y name a corner between cells, hence 0 to 8. The bits say which of the
            // four cells around it are filled: 1 upper left, 2 upper right, 4 lower left, 8 lower
            // right. The bottom left corner of the board touches only its upper right cell, so it
            // uses Tile_2; a corner inside the board gives 15.
            int n = (on(x - 1, y) ? 1 : 0) + (on(x, y) ? 2 : 0) + (on(x - 1, y - 1) ? 4 : 0) + (on(x, y - 1) ? 8 : 0);
            if (n == 0) continue;
            const Image* t = renderer.get("share/border/Tile_" + std::to_string(n) + "@2x.png", error);
            // A tile that cannot be drawn leaves a gap rather than ending the preview.
            if (!t) continue;
            // Centres the tile on the corner; 8 - y turns the upward y into the image's downward
            // one.
            composite(img, *t, margin + x * cell - t->width() / 2, margin + (8 - y) * cell - t->height() / 2);
        }
    // Cells are painted after the border, so they cover the part of each tile that reaches inside
    // the board, all but a tenth of it.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            if (!on(x, y)) continue;
            Paint p;
            p.stops = {(x + y) % 2 ? Color{0.98f, 0.95f, 0.85f, 0.9f} : Color{0.9f, 0.85f, 0.7f, 0.9f}};
            fill(img, roundRect(float(margin + x * cell), float(margin + (7 - y) * cell), float(cell), float(cell), 0), p);
        }
    // a few pieces in their cells, to judge them at board size
    static const char* pieces[] = {"v1_0.png",  "v2_0.png",  "v3_0.png",  "v4_0.png",  "v5_0.png",  "v6_0.png",
                                   "v1_1.png",  "v7_0.png",  "v17_0.png", "v13_1.png", "v21_0.png", "v24_0.png",
                                   "v11_0.png", "v32_0.png", "v15_0.png", "v31_1.png", "v35_1.png", "v18_0.png"};
    // The fixed seed gives the same arrangement on every run, so two previews can be compared.
    unsigned k = 7;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            if (!on(x, y)) continue;
            k = k * 1103515245u + 12345u;
            // Takes the higher bits because the low bits of such a generator repeat after a short
            // cycle.
            int i = int((k >> 16) % 24);
            // Values 18 to 23 fold back onto the first six pieces, which therefore turn up twice
            // as often as the others.
            const char* name = i < 18 ? pieces[i] : pieces[i % 6];
            const Image* pic = renderer.get(name, error);
            if (!pic) continue;
            composite(img, *pic, margin + x * cell, margin + (7 - y) * cell);
            // Tests the drawn number, not the piece: 21 also yields v4_0.png but gets no overlay.
            if (i == 3 || i == 9) {
                const Image* box = renderer.get(i == 3 ? "k_bz_2.png" : "k_bz.png", error);
                if (box) composite(img, *box, margin + x * cell, margin + (7 - y) * cell);
            }
        }
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    std::string recipesDir, outDir, emojiPath, sheetPath, manifestPath;
    std::vector<std::string> fontPaths;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Moves i past the value it returns. An option at the very end of the line yields an empty
        // string, which the check after the loop rejects for the recipes, output and emoji
        // options.
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--recipes") recipesDir = next();
        else if (a == "--out") outDir = next();
        else if (a == "--emoji") emojiPath = next();
        else if (a == "--font") fontPaths.push_back(next());
        else if (a == "--sheet") sheetPath = next();
        else if (a == "--manifest") manifestPath = next();
        else return fail("unknown argument " + a);
    }
    if (recipesDir.empty() || outDir.empty() || emojiPath.empty() || fontPaths.empty())
        return fail("usage: atlas --recipes DIR --out DIR --emoji FONT --font FONT [--sheet PNG] [--manifest TXT]");

    std::string error;
    Recipes recipes;
    if (!recipes.load(recipesDir, error)) return fail(error);
    FontSet fonts;
    for (auto& f : fontPaths)
        if (!fonts.addFace(f, error)) return fail(error);
    EmojiFont emoji;
    if (!emoji.open(emojiPath, error)) return fail(error);

    // Keeps references to the recipes and both font objects, so it is declared after them and
    // destroyed before them.
    Renderer renderer(recipes, fonts, emoji);
    std::vector<std::string> written;
    std::map<std::string, std::vector<SheetItem>> byAtlas;
    std::map<std::string, std::vector<SheetItem>> files;  // by folder
    for (auto& p : recipes.pictures()) {
        const Image* img = renderer.get(p.name, error);
        if (!img) return fail(error);
        // Previews have already been drawn here, so a fault in one stops the run even when no
        // sheet is wanted. They never enter an atlas, the contact sheet or the manifest.
        if (p.preview) {
            if (!sheetPath.empty() && isSafeContentPath(p.name)) {
                std::string dir = std::filesystem::path(sheetPath).parent_path().string();
                if (!writePng(*img, (dir.empty() ? "" : dir + "/") + "content-preview/" + p.name, error, 1)) return fail(error);
            }
            continue;
        }
        if (!p.atlas.empty()) byAtlas[p.atlas].push_back({p.name, img});
        if (p.file) {
            if (!writePng(*img, outDir + "/" + p.name, error)) return fail(error);
            written.push_back(p.name);
            size_t slash = p.name.find_last_of('/');
            std::string folder = slash == std::string::npos ? "content root" : p.name.substr(0, slash + 1);
            // A picture that is both a frame and a file appears on the sheet only under its atlas.
            if (p.atlas.empty()) files[folder].push_back({p.name, img});
        }
    }
    std::vector<std::pair<std::string, std::vector<SheetItem>>> sections;
    for (auto& a : recipes.atlases()) {
        auto& items = byAtlas[a.plist];
        if (items.empty()) return fail(a.recipe + ": atlas " + a.plist + " has no frames");
        std::vector<PackItem> list;
        for (auto& it : items) {
            const PictureDef* def = recipes.find(it.name);
            // The picture's own setting wins when it is 0 or 1; -1 falls back to the atlas.
            list.push_back({it.name, it.img, def && def->trim >= 0 ? def->trim == 1 : a.trim});
        }
        PackResult pr;
        if (!pack(list, a.padding, a.maxSize, pr, error)) return fail(a.plist + ": " + error);
        // the plist names its texture relative to itself
        std::string dir = a.plist.substr(0, a.plist.find_last_of('/') + 1);
        // With share/a.plist and share/a.png the name becomes a.png. A texture outside the plist's
        // folder keeps its path as written, and a plist without a slash has an empty dir, so
        // nothing is cut.
        std::string texName = a.texture;
        if (!dir.empty() && texName.rfind(dir, 0) == 0) texName = texName.substr(dir.size());
        if (!writePng(pr.texture, outDir + "/" + a.texture, error)) return fail(error);
        if (!writePlist(outDir + "/" + a.plist, texName, pr, error)) return fail(error);
        written.push_back(a.plist);
        written.push_back(a.texture);
        char title[256];
        std::snprintf(title, sizeof title, "%s  (%s, %dx%d, %zu frames)", a.plist.c_str(), a.texture.c_str(), pr.texture.width(),
                      pr.texture.height(), items.size());
        sections.push_back({title, items});
        // Frame entries record what each atlas holds; they are not files, and the cleanup below
        // skips them by the word " frame ".
        for (auto& it : items) written.push_back(a.plist + " frame " + it.name);
    }
    for (auto& [folder, items] : files) sections.push_back({"pictures in " + folder, items});

    if (!sheetPath.empty()) {
        Image sheet = contactSheet(sections, fonts);
        if (!writePng(sheet, sheetPath, error, 1)) return fail(error);
        if (recipes.find("share/border/Tile_15@2x.png")) {
            // Replaces the last four characters, taken to be the extension: SHEET.png gives
            // SHEET-border.png.
            std::string previewPath = sheetPath.substr(0, sheetPath.size() - 4) + "-border.png";
            if (!writePng(borderPreview(renderer), previewPath, error)) return fail(error);
        }
    }
    if (!manifestPath.empty()) {
        // The binary search below depends on this order, which also keeps the manifest stable
        // between runs.
        std::sort(written.begin(), written.end());
        // a picture renamed or dropped from the recipes must not linger in the content
        std::ifstream old(manifestPath);
        std::string line;
        while (std::getline(old, line)) {
            // Deletion is limited to paths the previous manifest listed and that pass the content
            // path check, so files put there by hand stay.
            if (line.find(" frame ") != std::string::npos || !isSafeContentPath(line)) continue;
            if (std::binary_search(written.begin(), written.end(), line)) continue;
            std::error_code ec;
            // The error code overload does not throw, so a file that is already gone does not stop
            // the cleanup.
            std::filesystem::remove(outDir + "/" + line, ec);
        }
        old.close();
        if (!makeParentDirs(manifestPath, error)) return fail(error);
        // Opening for output empties the file, so this must come after the old list has been read.
        // A run that fails earlier leaves the old manifest in place for the next cleanup.
        std::ofstream m(manifestPath);
        for (auto& w : written) m << w << "\n";
    }
    std::printf("atlas: %zu pictures, %zu atlases\n", recipes.pictures().size(), recipes.atlases().size());
    return 0;
}
