/*
 * Turns PNG bytes into premultiplied RGBA8 textures and keeps them in a cache by key. Loading a
 * file takes one of two paths: a full decode at once, or, in lazy mode, a header check after which
 * the texture holds the encoded bytes until getPixels() decodes them. Both paths go through the
 * same reader and size limits, and both end in Image::premultiply(). The cache also remembers
 * which files failed, so it does not read or log them again until it is emptied. New textures are
 * autoreleased, and the cache's RefPtr is what keeps them between frames.
 */
#include "scene/Texture.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "app/Director.h"
#include "base/Log.h"
#include "io/FileUtils.h"

#include <spng.h>

namespace engine {

namespace {
// The largest square picture takes 8192 * 8192 * 4 = 268435456 bytes, exactly this limit, and
// header() refuses only sizes above it. Raising Image::kMaxSide therefore means looking at this
// value too.
constexpr uint64_t kMaxPixelBytes = 256ull << 20;  // 256 MB: more than any atlas we ship
// Text and other side chunks are skipped, but a file may still name huge ones: cap them.
constexpr size_t kMaxChunkBytes = 4u << 20;
constexpr size_t kMaxChunkCache = 16u << 20;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// Starts at 1, so the default id_ of 0 is not handed to the first texture. The atomic step gives
// distinct ids across threads until the 32-bit counter wraps.
std::atomic<uint32_t> gNextTextureId{1};

// One decoding context over a file in memory, with every limit set before anything is read.
class PngReader {
public:
    // libspng reads from data in place, so the buffer must outlive the reader. A failed allocation
    // cannot be returned from here; header() reports it.
    PngReader(const uint8_t* data, size_t size) : ctx_(spng_ctx_new(0)) {
        if (!ctx_) return;
        spng_set_image_limits(ctx_, Image::kMaxSide, Image::kMaxSide);
        spng_set_chunk_limits(ctx_, kMaxChunkBytes, kMaxChunkCache);
        spng_set_png_buffer(ctx_, data, size);
    }
    ~PngReader() { spng_ctx_free(ctx_); }
    // A copy would free the same context twice.
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    // The header, checked against our limits; false with the reason in error.
    bool header(int& width, int& height, std::string& error) {
        if (!ctx_) {
            error = "out of memory";
            return false;
        }
        spng_ihdr ihdr{};
        if (int rc = spng_get_ihdr(ctx_, &ihdr)) {
            // The two EUSER codes come from the limits set in the constructor. They get a message
            // naming the limit, since such a file is too large rather than corrupt.
            error = rc == SPNG_EWIDTH || rc == SPNG_EHEIGHT || rc == SPNG_EUSER_WIDTH || rc == SPNG_EUSER_HEIGHT
                        ? "picture size out of range (at most " + std::to_string(Image::kMaxSide) + " pixels a side)"
                        : std::string("corrupt picture (") + spng_strerror(rc) + ")";
            return false;
        }
        // Widened before multiplying: in 32 bits, 32768 * 32768 * 4 would wrap to 0 and slip under
        // the byte limit.
        const uint64_t bytes = static_cast<uint64_t>(ihdr.width) * static_cast<uint64_t>(ihdr.height) * 4u;
        if (ihdr.width == 0 || ihdr.height == 0 || ihdr.width > static_cast<uint32_t>(Image::kMaxSide) ||
            ihdr.height > static_cast<uint32_t>(Image::kMaxSide) || bytes > kMaxPixelBytes) {
            error = "picture size " + std::to_string(ihdr.width) + " x " + std::to_string(ihdr.height) + " out of range";
            return false;
        }
        width = static_cast<int>(ihdr.width);
        height = static_cast<int>(ihdr.height);
        return true;
    }

    // Call it after header() has succeeded, with the size header() gave: ctx_ is not checked again
    // here. The byte count libspng asks for must equal width * height * 4 before out is resized,
    // and a failed decode clears out so that no half-filled picture remains.
    bool pixels(int width, int height, std::vector<uint8_t>& out, std::string& error) {
        size_t need = 0;
        if (int rc = spng_decoded_image_size(ctx_, SPNG_FMT_RGBA8, &need)) {
            error = std::string("corrupt picture (") + spng_strerror(rc) + ")";
            return false;
        }
        if (need != static_cast<size_t>(width) * static_cast<size_t>(height) * 4u) {
            error = "decoded size does not match the header";
            return false;
        }
        out.resize(need);
        // SPNG_DECODE_TRNS turns a tRNS chunk into alpha; without it, pictures that store
        // transparency that way would come out opaque.
        if (int rc = spng_decode_image(ctx_, out.data(), out.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS)) {
            out.clear();
            error = std::string("corrupt picture (") + spng_strerror(rc) + ")";
            return false;
        }
        return true;
    }

private:
    spng_ctx* ctx_;
};

// We ship PNG only; the bytes say what a file is, whatever its name.
bool isPng(const uint8_t* data, size_t size) {
    // The size test comes first, so memcmp does not read past a file shorter than the signature.
    return size >= sizeof kPngSignature && std::memcmp(data, kPngSignature, sizeof kPngSignature) == 0;
}
}  // namespace

// The size stays 0 x 0 unless the header passes. Damage in the pixel data goes unnoticed here and
// shows up at the later decode.
bool Image::readHeader(const uint8_t* data, size_t size, std::string& error) {
    width = height = 0;
    if (!data || size == 0) {
        error = "empty file";
        return false;
    }
    if (!isPng(data, size)) {
        error = "not a picture (no PNG signature)";
        return false;
    }
    PngReader png(data, size);
    int w = 0, h = 0;
    if (!png.header(w, h, error)) return false;
    width = w;
    height = h;
    return true;
}

// Resets every field first, so an Image can be reused, and sets the size last: after a failure the
// image is 0 x 0 with no pixels.
bool Image::decode(const uint8_t* data, size_t size, std::string& error) {
    rgba.clear();
    premultiplied = false;
    width = height = 0;
    if (!data || size == 0) {
        error = "empty file";
        return false;
    }
    if (!isPng(data, size)) {
        error = "not a picture (no PNG signature)";
        return false;
    }
    PngReader png(data, size);
    int w = 0, h = 0;
    if (!png.header(w, h, error) || !png.pixels(w, h, rgba, error)) return false;
    width = w;
    height = h;
    return true;
}

// The flag makes a second call harmless. Without it, a channel of 200 at alpha 128 would become
// 100 and then 50, darkening the picture each time.
void Image::premultiply() {
    if (premultiplied) return;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        unsigned a = rgba[i + 3];
        // Rounded, so 255 stays 255 and 0 alpha gives black.
        rgba[i] = static_cast<uint8_t>((rgba[i] * a + 127) / 255);
        rgba[i + 1] = static_cast<uint8_t>((rgba[i + 1] * a + 127) / 255);
        rgba[i + 2] = static_cast<uint8_t>((rgba[i + 2] * a + 127) / 255);
    }
    premultiplied = true;
}

Texture2D* Texture2D::createWithImage(const Image& image, const std::string& name) {
    Image copy = image;
    return createWithImage(std::move(copy), name);
}

// A size that does not match the pixel count returns null before the image is touched, so the
// caller still has its pixels in that case.
Texture2D* Texture2D::createWithImage(Image&& image, const std::string& name) {
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4u)
        return nullptr;
    image.premultiply();
    auto* t = new Texture2D();
    t->width_ = image.width;
    t->height_ = image.height;
    t->name_ = name;
    t->pixels_ = std::move(image.rgba);
    image = Image();
    t->id_ = gNextTextureId.fetch_add(1);
    t->autorelease();
    return t;
}

// The size is taken as given and compared with the picture in getPixels(). Empty bytes are refused
// because a non-empty encoded_ is what marks a texture as still to be decoded.
Texture2D* Texture2D::createLazily(std::vector<uint8_t> encoded, int width, int height, const std::string& name) {
    if (width <= 0 || height <= 0 || encoded.empty()) return nullptr;
    auto* t = new Texture2D();
    t->width_ = width;
    t->height_ = height;
    t->name_ = name;
    t->encoded_ = std::move(encoded);
    t->id_ = gNextTextureId.fetch_add(1);
    t->autorelease();
    return t;
}

// Changes mutable members without a lock, so the first call on a lazy texture must not overlap
// another. encoded_ is dropped on success and failure alike, so decoding is tried and logged once.
const std::vector<uint8_t>& Texture2D::getPixels() const {
    if (!encoded_.empty()) {
        Image img;
        std::string err;
        if (img.decode(encoded_.data(), encoded_.size(), err) && img.width == width_ && img.height == height_) {
            img.premultiply();
            pixels_.swap(img.rgba);
        } else {
            // Drawn as nothing: transparent pixels of the promised size.
            ENGINE_LOGE("texture", "picture \"%s\": %s", name_.c_str(), err.empty() ? "size changed" : err.c_str());
            pixels_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4u, 0);
        }
        encoded_.clear();
        // clear() keeps the capacity; this asks for the memory of the encoded file back.
        encoded_.shrink_to_fit();
    }
    return pixels_;
}

Texture2D::~Texture2D() = default;

Size Texture2D::getContentSize() const {
    float s = Director::getInstance().getContentScaleFactor();
    if (s <= 0) s = 1;
    return Size(static_cast<float>(width_) / s, static_cast<float>(height_) / s);
}

// Source rows keep their stride of w even when clipped. With x = -2 and w = 10 on a wide texture,
// x0 is 0 and x1 is 8, so each row skips 2 source pixels and copies 8. A rectangle wholly outside
// returns before the version changes, which spares an upload.
void Texture2D::updatePixels(int x, int y, int w, int h, const uint8_t* rgba) {
    if (!rgba || w <= 0 || h <= 0) return;
    getPixels();  // a lazily loaded picture is decoded before it is written to
    int x0 = std::max(x, 0), y0 = std::max(y, 0);
    int x1 = std::min(x + w, width_), y1 = std::min(y + h, height_);
    if (x0 >= x1 || y0 >= y1) return;
    for (int row = y0; row < y1; ++row) {
        const uint8_t* src = rgba + (static_cast<size_t>(row - y) * w + (x0 - x)) * 4;
        uint8_t* dst = pixels_.data() + (static_cast<size_t>(row) * width_ + x0) * 4;
        std::memcpy(dst, src, static_cast<size_t>(x1 - x0) * 4);
    }
    ++version_;
}

TextureCache& TextureCache::getInstance() {
    static TextureCache cache;
    return cache;
}

// Looks in the cache, then in the failures, and only then reads the file. An empty name gives null
// without a log line or a record.
Texture2D* TextureCache::addImage(const std::string& file) {
    if (auto it = textures_.find(file); it != textures_.end()) return it->second.get();
    if (failed_.count(file)) return nullptr;
    if (file.empty()) return nullptr;
    auto data = FileUtils::getInstance().getDataFromFile(file);
    if (!data) {
        ENGINE_LOGE("texture", "picture \"%s\" not found", file.c_str());
        failed_[file] = true;
        return nullptr;
    }
    Image img;
    std::string err;
    if (lazy_) {
        if (!img.readHeader(data->data(), data->size(), err)) {
            ENGINE_LOGE("texture", "picture \"%s\": %s", file.c_str(), err.c_str());
            failed_[file] = true;
            return nullptr;
        }
        Texture2D* t = Texture2D::createLazily(std::move(*data), img.width, img.height, file);
        if (!t) {
            failed_[file] = true;
            return nullptr;
        }
        textures_[file] = t;
        return t;
    }
    if (!img.decode(data->data(), data->size(), err)) {
        ENGINE_LOGE("texture", "picture \"%s\": %s", file.c_str(), err.c_str());
        failed_[file] = true;
        return nullptr;
    }
    Texture2D* t = Texture2D::createWithImage(std::move(img), file);
    if (!t) {
        failed_[file] = true;
        return nullptr;
    }
    textures_[file] = t;
    return t;
}

// Replaces whatever the key held; holders of the old texture keep that one. If the image is
// refused, the old entry stays.
Texture2D* TextureCache::addImage(const Image& image, const std::string& key) {
    Texture2D* t = Texture2D::createWithImage(image, key);
    if (!t) return nullptr;
    textures_[key] = t;
    failed_.erase(key);
    return t;
}

Texture2D* TextureCache::getTextureForKey(const std::string& key) const {
    auto it = textures_.find(key);
    return it == textures_.end() ? nullptr : it->second.get();
}

Texture2D* TextureCache::getWhiteTexture() {
    static const std::string kKey = "<white>";
    if (Texture2D* t = getTextureForKey(kKey)) return t;
    Image img;
    img.width = img.height = 1;
    img.rgba = {255, 255, 255, 255};
    img.premultiplied = true;
    return addImage(img, kKey);
}

// Textures referenced elsewhere live on, but loading the same file afterwards makes a second
// texture with a new id. Failed files get another try.
void TextureCache::removeAllTextures() {
    textures_.clear();
    failed_.clear();
}

}  // namespace engine
