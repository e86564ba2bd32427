#pragma once
// Decoded pictures and the textures made from them. Pixels are RGBA8 with premultiplied alpha
// once loaded (the renderer blends with ONE, ONE_MINUS_SRC_ALPHA).
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/Geometry.h"
#include "base/Ref.h"

namespace engine {

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4
    bool premultiplied = false;
    // Decodes a PNG (told by its signature, whatever the file's name); false with a message in
    // error. Pictures wider or higher than kMaxSide pixels, or of more than 256 MB decoded, are
    // refused before any pixel memory is taken. The result is not premultiplied.
    static constexpr int kMaxSide = 8192;
    bool decode(const uint8_t* data, size_t size, std::string& error);
    // Reads only the size; the same checks as decode() on what the header says.
    bool readHeader(const uint8_t* data, size_t size, std::string& error);
    void premultiply();
};

class Texture2D : public Ref {
public:
    static Texture2D* createWithImage(const Image& image, const std::string& name);
    // Takes the image's pixels without copying them; the image is left empty.
    static Texture2D* createWithImage(Image&& image, const std::string& name);
    int getPixelsWide() const { return width_; }
    int getPixelsHigh() const { return height_; }
    Size getContentSize() const;  // in points (pixels / content scale)
    const std::string& getName() const { return name_; }
    // Pixel data stays available for the renderer to upload and for screenshot-free checks.
    // A texture loaded lazily decodes its picture here, on first use.
    const std::vector<uint8_t>& getPixels() const;
    // A texture whose pixels are decoded on first use (headless runs never need most of them).
    static Texture2D* createLazily(std::vector<uint8_t> encoded, int width, int height, const std::string& name);
    // Set by the renderer when it uploads; 0 while not uploaded.
    uint32_t gpuHandle = 0;
    uint32_t getId() const { return id_; }  // unique per texture, used for batching

    // Glyph pages gain glyphs after they were uploaded: each write bumps the version, and the
    // renderer uploads again when getVersion() differs from the uploadedVersion it stored.
    // The rectangle is clipped to the texture; rgba holds w * h premultiplied pixels.
    void updatePixels(int x, int y, int w, int h, const uint8_t* rgba);
    uint32_t getVersion() const { return version_; }
    uint32_t uploadedVersion = 0;

protected:
    ~Texture2D() override;
    int width_ = 0, height_ = 0;
    std::string name_;
    mutable std::vector<uint8_t> pixels_;
    mutable std::vector<uint8_t> encoded_;  // the file, until decoded
    uint32_t id_ = 0;
    uint32_t version_ = 1;
};

// Textures by file name (content names, through FileUtils). A missing or corrupt picture is
// reported once with its name and yields null on every later call too, until removeAllTextures.
class TextureCache {
public:
    static TextureCache& getInstance();
    Texture2D* addImage(const std::string& file);
    Texture2D* addImage(const Image& image, const std::string& key);
    Texture2D* getTextureForKey(const std::string& key) const;
    Texture2D* getWhiteTexture();  // 1x1 white, for solid colours
    void removeAllTextures();
    // Headless runs without a GPU read only picture sizes: decoding waits until pixels are asked for.
    // Off by default, so a corrupt picture is reported when it is loaded.
    void setDecodeLazily(bool lazy) { lazy_ = lazy; }
    bool decodesLazily() const { return lazy_; }

private:
    std::unordered_map<std::string, RefPtr<Texture2D>> textures_;
    std::unordered_map<std::string, bool> failed_;
    bool lazy_ = false;
};

}  // namespace engine
