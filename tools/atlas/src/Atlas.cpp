/*
 * Cuts pictures to their visible part, places them in the smallest candidate texture that holds
 * them all, and writes the matching plist index. Packing tries sizes in order of area, copies the
 * pixels once a size fits, and records for each frame where it lies and how it sat in its source
 * picture. Writing the index needs the finished result, since it takes the texture's size from it.
 * Failures come back as false with a message in error.
 */
#include "Atlas.h"

#include <stb_rect_pack.h>

#include <algorithm>
#include <fstream>

namespace art {

// Works byte by byte, so multi-byte UTF-8 characters pass through unchanged.
std::string xmlEscape(const std::string& s) {
    std::string o;
    for (char c : s) {
        switch (c) {
        case '&': o += "&amp;"; break;
        case '<': o += "&lt;"; break;
        case '>': o += "&gt;"; break;
        case '"': o += "&quot;"; break;
        default: o += c;
        }
    }
    return o;
}

TrimRect trimRect(const Image& img) {
    const float visible = 0.5f / 255.f;  // the least alpha a written pixel keeps
    // The box starts inside out, so the first visible pixel sets all four sides, and x1 stays -1
    // if there is none.
    int x0 = img.width(), y0 = img.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.at(x, y).a >= visible) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    if (x1 < 0) return {0, 0, std::min(1, img.width()), std::min(1, img.height())};
    // Visible columns 5 to 9 of a picture 20 wide become 4 to 10, a width of 7. A side already at
    // the picture's border gains nothing.
    x0 = std::max(0, x0 - 1);
    y0 = std::max(0, y0 - 1);
    x1 = std::min(img.width() - 1, x1 + 1);
    y1 = std::min(img.height() - 1, y1 + 1);
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

namespace {

// The part of each item that goes into the texture.
struct Piece {
    const Image* img;
    TrimRect r;
    const Rgba& at(int x, int y) const { return img->at(r.x + x, r.y + y); }
};

}  // namespace

static bool tryPack(const std::vector<Piece>& items, int padding, int W, int H, std::vector<stbrp_rect>& rects) {
    // With at least as many nodes as the target is wide, stb_rect_pack can place widths exactly
    // instead of rounding them up.
    std::vector<stbrp_node> nodes(size_t(W) * 2);
    stbrp_context ctx;
    stbrp_init_target(&ctx, W, H, nodes.data(), int(nodes.size()));
    rects.assign(items.size(), {});
    for (size_t i = 0; i < items.size(); ++i) {
        rects[i].id = int(i);
        rects[i].w = items[i].r.w + padding;
        rects[i].h = items[i].r.h + padding;
    }
    // The result is nonzero only when every rectangle was placed; after a failure the next attempt
    // refills rects from scratch.
    return stbrp_pack_rects(&ctx, rects.data(), int(rects.size())) != 0;
}

// Each item's img must be set, as it is dereferenced at once. On failure out is left untouched.
bool pack(const std::vector<PackItem>& items, int padding, int maxSize, PackResult& out, std::string& error) {
    std::vector<Piece> pieces;
    for (auto& it : items)
        pieces.push_back({it.img, it.trim ? trimRect(*it.img) : TrimRect{0, 0, it.img->width(), it.img->height()}});
    std::vector<std::pair<int, int>> sizes;
    // Only squares and textures twice as wide as high are tried: 64 x 64, 128 x 64, 128 x 128 and
    // so on. A maxSize below 64 yields no candidates and ends in the error.
    for (int w = 64; w <= maxSize; w *= 2)
        for (int h = 64; h <= maxSize; h *= 2)
            if (w >= h && w <= h * 2) sizes.push_back({w, h});
    std::sort(sizes.begin(), sizes.end(), [](auto a, auto b) { return a.first * a.second < b.first * b.second; });
    std::vector<stbrp_rect> rects;
    for (auto [W, H] : sizes) {
        // pad on the far side only; a margin of padding/2 keeps frames off the texture edge
        if (!tryPack(pieces, padding, W - padding, H - padding, rects)) continue;
        out.texture = Image(W, H);
        out.frames.clear();
        // With a padding of 2, a piece 60 wide just fits a 64 wide texture: it takes 62 of the 62
        // offered and is drawn from x 1 to 60.
        int m = padding / 2;
        for (auto& r : rects) {
            const Piece& piece = pieces[size_t(r.id)];
            const int w = piece.r.w, h = piece.r.h;
            int x = r.x + m, y = r.y + m;
            // the piece, and its edge repeated once into the gap
            for (int yy = -1; yy <= h; ++yy)
                for (int xx = -1; xx <= w; ++xx) {
                    bool inside = xx >= 0 && yy >= 0 && xx < w && yy < h;
                    int tx = x + xx, ty = y + yy;
                    // A padding below 2 makes m zero, and then no edge is repeated, as there is no
                    // room for one from both neighbours.
                    if (tx < 0 || ty < 0 || tx >= W || ty >= H || (!inside && m < 1)) continue;
                    out.texture.at(tx, ty) = piece.at(std::clamp(xx, 0, w - 1), std::clamp(yy, 0, h - 1));
                }
            PackedFrame f;
            f.name = items[size_t(r.id)].name;
            f.x = x;
            f.y = y;
            f.w = w;
            f.h = h;
            f.sourceW = piece.img->width();
            f.sourceH = piece.img->height();
            // Rows run downwards but offsets point up, hence the swapped terms for y. In a 100 x
            // 100 picture, a 40 x 40 piece at (10,10) has its centre at (30,30), which gives the
            // offset (-20,20).
            f.offsetX = float(piece.r.x) + float(w) / 2 - float(f.sourceW) / 2;
            f.offsetY = float(f.sourceH) / 2 - (float(piece.r.y) + float(h) / 2);
            out.frames.push_back(f);
        }
        // Sorting by name keeps the order of the index independent of where the packer put things.
        std::sort(out.frames.begin(), out.frames.end(),
                  [](const PackedFrame& a, const PackedFrame& b) { return a.name < b.name; });
        return true;
    }
    error = "frames do not fit in a " + std::to_string(maxSize) + " x " + std::to_string(maxSize) + " texture";
    return false;
}

bool writePlist(const std::string& path, const std::string& textureFileName, const PackResult& pr, std::string& error) {
    if (!makeParentDirs(path, error)) return false;
    std::ofstream f(path, std::ios::binary);
    if (!f) {
        error = "cannot write " + path;
        return false;
    }
    f << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<plist version=\"1.0\">\n<dict>\n  <key>frames</key>\n  <dict>\n";
    for (auto& fr : pr.frames) {
        f << "    <key>" << xmlEscape(fr.name) << "</key>\n    <dict>\n"
          << "      <key>frame</key><string>{{" << fr.x << "," << fr.y << "},{" << fr.w << "," << fr.h << "}}</string>\n"
          << "      <key>offset</key><string>{" << fr.offsetX << "," << fr.offsetY << "}</string>\n"
          << "      <key>rotated</key><false/>\n"
          << "      <key>sourceSize</key><string>{" << fr.sourceW << "," << fr.sourceH << "}</string>\n"
          << "    </dict>\n";
    }
    f << "  </dict>\n  <key>metadata</key>\n  <dict>\n"
      << "    <key>format</key><integer>2</integer>\n"
      << "    <key>textureFileName</key><string>" << xmlEscape(textureFileName) << "</string>\n"
      << "    <key>size</key><string>{" << pr.texture.width() << "," << pr.texture.height() << "}</string>\n"
      << "  </dict>\n</dict>\n</plist>\n";
    if (!f) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace art
