// The single translation unit that compiles the stb implementations the tools use.
// PNG deflate goes through zlib: several times faster than stb's own, and smaller files.
#include <zlib.h>

#include <cstdlib>

static unsigned char* zlibCompress(unsigned char* data, int len, int* outLen, int quality) {
    uLongf cap = compressBound(uLong(len));
    auto* out = static_cast<unsigned char*>(std::malloc(cap));
    if (!out) return nullptr;
    int level = quality < 1 ? 1 : quality > 9 ? 9 : quality;
    if (compress2(out, &cap, data, uLong(len), level) != Z_OK) {
        std::free(out);
        return nullptr;
    }
    *outLen = int(cap);
    return out;
}

#define STBIW_ZLIB_COMPRESS zlibCompress
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_RECT_PACK_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>
#include <stb_rect_pack.h>
