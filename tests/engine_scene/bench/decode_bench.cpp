// Decoding the pictures the title loads at start-up: our PNG decoder against stb_image, the
// decoder the engine used before, in the same process. Needs the built content.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "scene/Texture.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb_image.h>

namespace {

// Reads the pictures at the first call and keeps them for the life of the process, so both
// benchmarks decode the same bytes and disk time stays out of the loops. A file that cannot be
// opened is left out; with no built content the list is empty.
const std::vector<std::vector<uint8_t>>& titlePictures() {
    static const std::vector<std::vector<uint8_t>> files = [] {
        std::vector<std::vector<uint8_t>> out;
        for (const char* name :
             {"images/bg_title.png", "images/btn_start.png", "images/btn_start_down.png", "images/icon_feedback.png",
              "images/icon_more.png", "images/icon_settings.png", "logo.png", "share/candy.png", "text.png"}) {
            std::ifstream in(std::string(SPROUTLE_CONTENT_DIR) + "/" + name, std::ios::binary);
            if (in) out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return out;
    }();
    return files;
}

// Sums the decoded RGBA size from the headers alone: a 64 x 64 picture counts 64 * 64 * 4 = 16384
// bytes.
size_t pixelBytes() {
    size_t n = 0;
    for (const auto& f : titlePictures()) {
        engine::Image img;
        std::string err;
        if (img.readHeader(f.data(), f.size(), err)) n += static_cast<size_t>(img.width) * img.height * 4;
    }
    return n;
}

void BM_TitlePicturesEngine(benchmark::State& state) {
    // An error set before the loop makes the loop run no iterations.
    if (titlePictures().empty()) state.SkipWithError("no built content");
    for (auto _ : state) {
        for (const auto& f : titlePictures()) {
            engine::Image img;
            std::string err;
            if (!img.decode(f.data(), f.size(), err)) state.SkipWithError(err.c_str());
            // Makes the pixels count as used, so the compiler cannot drop the decode.
            benchmark::DoNotOptimize(img.rgba.data());
        }
    }
    // The rate is in decoded bytes, not file bytes, which keeps the two decoders comparable.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pixelBytes()));
}
BENCHMARK(BM_TitlePicturesEngine)->Unit(benchmark::kMillisecond);

void BM_TitlePicturesStbImage(benchmark::State& state) {
    if (titlePictures().empty()) state.SkipWithError("no built content");
    for (auto _ : state) {
        for (const auto& f : titlePictures()) {
            int w = 0, h = 0, n = 0;
            // Asking for 4 channels forces RGBA output, the layout pixelBytes counts.
            stbi_uc* px = stbi_load_from_memory(f.data(), static_cast<int>(f.size()), &w, &h, &n, 4);
            if (!px) state.SkipWithError("stb_image refused a picture");
            benchmark::DoNotOptimize(px);
            stbi_image_free(px);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pixelBytes()));
}
BENCHMARK(BM_TitlePicturesStbImage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
