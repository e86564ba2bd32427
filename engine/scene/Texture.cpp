#include "scene/Texture.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

#include "app/Director.h"
#include "base/Log.h"
#include "io/FileUtils.h"

// stb_image lives in this one translation unit of the scene module.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS engine::Image::kMaxSide
#define STBI_FAILURE_USERMSG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#include "stb_image.h"
#pragma GCC diagnostic pop

namespace engine {

namespace {
constexpr uint64_t kMaxPixelBytes = 256ull << 20;  // 256 MB: more than any atlas we ship
std::atomic<uint32_t> gNextTextureId{1};
}  // namespace

bool Image::readHeader(const uint8_t* data, size_t size, std::string& error) {
    width = height = 0;
    if (!data || size == 0) {
        error = "empty file";
        return false;
    }
    if (size > static_cast<size_t>(INT_MAX)) {
        error = "file too large";
        return false;
    }
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &comp)) {
        error = std::string("not a picture (") + stbi_failure_reason() + ")";
        return false;
    }
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide ||
        static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 4u > kMaxPixelBytes) {
        error = "picture size " + std::to_string(w) + " x " + std::to_string(h) + " out of range";
        return false;
    }
    width = w;
    height = h;
    return true;
}

bool Image::decode(const uint8_t* data, size_t size, std::string& error) {
    rgba.clear();
    premultiplied = false;
    if (!readHeader(data, size, error)) return false;
    const int w = width, h = height;
    width = height = 0;
    int comp = 0;
    int dw = 0, dh = 0;
    stbi_uc* px = stbi_load_from_memory(data, static_cast<int>(size), &dw, &dh, &comp, 4);
    if (!px) {
        error = std::string("corrupt picture (") + stbi_failure_reason() + ")";
        return false;
    }
    if (dw != w || dh != h) {
        stbi_image_free(px);
        error = "picture size changed while decoding";
        return false;
    }
    width = w;
    height = h;
    rgba.assign(px, px + static_cast<size_t>(w) * static_cast<size_t>(h) * 4u);
    stbi_image_free(px);
    return true;
}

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
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4u)
        return nullptr;
    auto* t = new Texture2D();
    t->width_ = image.width;
    t->height_ = image.height;
    t->name_ = name;
    t->pixels_ = image.rgba;
    if (!image.premultiplied) {
        Image tmp;
        tmp.rgba.swap(t->pixels_);
        tmp.premultiply();
        tmp.rgba.swap(t->pixels_);
    }
    t->id_ = gNextTextureId.fetch_add(1);
    t->autorelease();
    return t;
}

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
    img.premultiply();
    Texture2D* t = Texture2D::createWithImage(img, file);
    if (!t) {
        failed_[file] = true;
        return nullptr;
    }
    textures_[file] = t;
    return t;
}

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

void TextureCache::removeAllTextures() {
    textures_.clear();
    failed_.clear();
}

}  // namespace engine
