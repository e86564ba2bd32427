#include "Atlas.h"

#include <stb_rect_pack.h>

#include <algorithm>
#include <fstream>

namespace art {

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

static bool tryPack(const std::vector<std::pair<std::string, const Image*>>& items, int padding, int W, int H,
                    std::vector<stbrp_rect>& rects) {
    std::vector<stbrp_node> nodes(size_t(W) * 2);
    stbrp_context ctx;
    stbrp_init_target(&ctx, W, H, nodes.data(), int(nodes.size()));
    rects.assign(items.size(), {});
    for (size_t i = 0; i < items.size(); ++i) {
        rects[i].id = int(i);
        rects[i].w = items[i].second->width() + padding;
        rects[i].h = items[i].second->height() + padding;
    }
    return stbrp_pack_rects(&ctx, rects.data(), int(rects.size())) != 0;
}

bool pack(const std::vector<std::pair<std::string, const Image*>>& items, int padding, int maxSize, PackResult& out,
          std::string& error) {
    std::vector<std::pair<int, int>> sizes;
    for (int w = 64; w <= maxSize; w *= 2)
        for (int h = 64; h <= maxSize; h *= 2)
            if (w >= h && w <= h * 2) sizes.push_back({w, h});
    std::sort(sizes.begin(), sizes.end(), [](auto a, auto b) { return a.first * a.second < b.first * b.second; });
    std::vector<stbrp_rect> rects;
    for (auto [W, H] : sizes) {
        // pad on the far side only; a margin of padding/2 keeps frames off the texture edge
        if (!tryPack(items, padding, W - padding, H - padding, rects)) continue;
        out.texture = Image(W, H);
        out.frames.clear();
        int m = padding / 2;
        for (auto& r : rects) {
            const Image& img = *items[size_t(r.id)].second;
            int x = r.x + m, y = r.y + m;
            composite(out.texture, img, x, y);
            // repeat the edge once into the gap
            for (int yy = -1; yy <= img.height(); ++yy)
                for (int xx = -1; xx <= img.width(); ++xx) {
                    if (xx >= 0 && yy >= 0 && xx < img.width() && yy < img.height()) continue;
                    int sx = std::clamp(xx, 0, img.width() - 1), sy = std::clamp(yy, 0, img.height() - 1);
                    int tx = x + xx, ty = y + yy;
                    if (tx < 0 || ty < 0 || tx >= W || ty >= H || m < 1) continue;
                    out.texture.at(tx, ty) = img.at(sx, sy);
                }
            out.frames.push_back({items[size_t(r.id)].first, x, y, img.width(), img.height()});
        }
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
          << "      <key>offset</key><string>{0,0}</string>\n"
          << "      <key>rotated</key><false/>\n"
          << "      <key>sourceSize</key><string>{" << fr.w << "," << fr.h << "}</string>\n"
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
