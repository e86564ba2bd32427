#include <cstdio>
#include <string>
#include <vector>

#include "io/FileUtils.h"
#include "platform/sdl/SdlPlatform.h"

// Static, so a program that also links its own copy of the writer has no clash.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace engine {

namespace {
void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}
}  // namespace

bool writePNG(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height, std::string& error) {
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4u) {
        error = "no picture to write to " + path;
        return false;
    }
    std::vector<uint8_t> png;
    // Screenshots are written at start-up timing's end: favour speed over the last few percent of size.
    stbi_write_png_compression_level = 3;
    if (!stbi_write_png_to_func(appendBytes, &png, width, height, 4, rgba.data(), width * 4)) {
        error = "could not encode the picture for " + path;
        return false;
    }
    if (!writeWholeFile(path, png.data(), png.size())) {
        error = "could not write " + path;
        return false;
    }
    return true;
}

}  // namespace engine
