/*
 * Draws two small white pictures whose shapes live only in the alpha channel, then saves them as
 * PNG files. Both are computed in one pass over the pixels, using the distance from the centre for
 * the soft glow and point tests for the star. The target folder is created first, and the first
 * failure stops the work with a message in error.
 */
#include "Textures.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace soundgen {

namespace {

constexpr int kSize = 32;

bool insideStar(double x, double y) {
    // Five points, outer radius 15, inner 6.2, one point straight up.
    const double cx = 16, cy = 16.8, outer = 15, inner = 6.2;
    double px[10], py[10];
    for (int i = 0; i < 10; i++) {
        double r = i % 2 ? inner : outer;
        // Image rows run downwards, so -90 degrees points up. Corners come every 36 degrees,
        // alternating between outer and inner radius.
        double a = -M_PI / 2 + i * M_PI / 5;
        px[i] = cx + r * std::cos(a);
        py[i] = cy + r * std::sin(a);
    }
    bool in = false;
    // Even-odd test: each edge crossed to the right of the point flips the answer. The first
    // condition skips level edges, so the division never meets a zero height.
    for (int i = 0, j = 9; i < 10; j = i++)
        if ((py[i] > y) != (py[j] > y) && x < (px[j] - px[i]) * (y - py[i]) / (py[j] - py[i]) + px[i]) in = !in;
    return in;
}

bool save(const std::string& path, const std::vector<unsigned char>& rgba, std::string& error) {
    stbi_write_force_png_filter = 2;  // Up rows unfilter fast in the game; Paeth ones do not
    if (!stbi_write_png(path.c_str(), kSize, kSize, 4, rgba.data(), kSize * 4)) {
        error = path + ": cannot write PNG";
        return false;
    }
    return true;
}

}  // namespace

bool writeParticleTextures(const std::string& contentDir, std::string& error) {
    std::filesystem::path dir = std::filesystem::path(contentDir) / "share" / "particle";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        error = dir.string() + ": " + ec.message();
        return false;
    }
    // Everything starts at 255 and only the alpha bytes are overwritten, so even fully transparent
    // pixels stay white.
    std::vector<unsigned char> spark(kSize * kSize * 4, 255), star(kSize * kSize * 4, 255);
    for (int y = 0; y < kSize; y++)
        for (int x = 0; x < kSize; x++) {
            double dx = x + 0.5 - 16, dy = y + 0.5 - 16;
            double r = std::sqrt(dx * dx + dy * dy) / 15.5;
            // Bright core fading smoothly to nothing at the edge.
            double a = r >= 1 ? 0 : std::pow(1 - r * r, 2.2);
            spark[(y * kSize + x) * 4 + 3] = static_cast<unsigned char>(std::lround(255 * a));
            // Sixteen sample points per pixel smooth the star's edges: 8 hits give 0.5 and an
            // alpha of 128.
            int hits = 0;
            for (int sy = 0; sy < 4; sy++)
                for (int sx = 0; sx < 4; sx++) hits += insideStar(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
            double glow = r >= 1 ? 0 : 0.18 * std::pow(1 - r, 2);
            double s = std::max(hits / 16.0, glow);
            star[(y * kSize + x) * 4 + 3] = static_cast<unsigned char>(std::lround(255 * s));
        }
    return save((dir / "spark.png").string(), spark, error) && save((dir / "star.png").string(), star, error);
}

}  // namespace soundgen
