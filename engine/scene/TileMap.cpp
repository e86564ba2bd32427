/*
 * Builds one node per layer of a TMX map and draws its cells as textured quads. Sizes and data
 * lengths are checked before any node is filled, which lets drawing index the cell arrays
 * directly. Each layer stores bare GIDs and their flip bits in two arrays sharing one row-major
 * index. For each filled cell, the layer asks its parent map for the tile's texture and pixel
 * rectangle, found through texture lists kept parallel to the tilesets. Cell rows count down from
 * the top while node positions count up, hence the height - 1 - row in the position formulas.
 */
#include "scene/TileMap.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/Log.h"
#include "scene/DrawUtil.h"

namespace engine {

namespace {
// The top four bits of a TMX GID, shifted down by 28. For example, 0xA0000005 is tile 5 with 0xA,
// so flipped horizontally and diagonally.
constexpr uint8_t kFlipH = 0x8, kFlipV = 0x4, kFlipD = 0x2;
}

// ---- TileMapLayer ----

Size TileMapLayer::getLayerSize() const { return Size(static_cast<float>(width_), static_cast<float>(height_)); }

// The range test must come before the casts, since converting NaN or a huge float to int is
// undefined. Fractions are cut off: (3.7, 2) in a layer 10 wide gives 2 * 10 + 3 = 23.
bool TileMapLayer::cellIndex(const Vec2& c, size_t& index) const {
    if (!(c.x >= 0 && c.y >= 0 && c.x < width_ && c.y < height_)) return false;  // also refuses NaN
    index = static_cast<size_t>(static_cast<int>(c.y)) * static_cast<size_t>(width_) + static_cast<size_t>(static_cast<int>(c.x));
    return index < gids_.size();
}

// Gives the GID without its flip bits; 0 stands for both an empty cell and one outside the layer.
uint32_t TileMapLayer::getTileGIDAt(const Vec2& tileCoord) const {
    size_t i;
    return cellIndex(tileCoord, i) ? gids_[i] : 0;
}

// A GID with nothing but flip bits empties the cell. One that no tileset holds leaves the old tile
// in place, though this is checked only while the layer's parent is a TileMap. draw() reads the
// arrays directly, so a change shows at the next draw.
void TileMapLayer::setTileGID(uint32_t gid, const Vec2& tileCoord) {
    size_t i;
    if (!cellIndex(tileCoord, i)) {
        ENGINE_LOGW("tilemap", "layer \"%s\": cell (%g, %g) outside %d x %d; tile not set", layerName_.c_str(), tileCoord.x,
                    tileCoord.y, width_, height_);
        return;
    }
    const uint32_t bare = gid & ~kTmxFlipMask;
    if (bare == 0) {
        removeTileAt(tileCoord);
        return;
    }
    TileMap* map = dynamic_cast<TileMap*>(getParent());
    if (map && !map->getInfo().tilesetForGid(bare)) {
        ENGINE_LOGW("tilemap", "layer \"%s\": no tileset holds GID %u; tile not set", layerName_.c_str(), bare);
        return;
    }
    gids_[i] = bare;
    flips_[i] = static_cast<uint8_t>(gid >> 28);
}

void TileMapLayer::removeTileAt(const Vec2& tileCoord) {
    size_t i;
    if (!cellIndex(tileCoord, i)) return;
    gids_[i] = 0;
    flips_[i] = 0;
}

// The cell's lower left corner in points, without a bounds check. With 10 rows of height 32, row 0
// lies at 288 and row 9 at 0.
Vec2 TileMapLayer::getPositionAt(const Vec2& tileCoord) const {
    return Vec2(std::floor(tileCoord.x) * tileSize_.width, (height_ - 1 - std::floor(tileCoord.y)) * tileSize_.height);
}

// Draws only under the map that built the layer, because its GIDs refer to that map's tilesets.
// Neighbouring tiles with the same texture go out in one drawQuads call. The run buffer is reused
// straight after that call and keeps its capacity between draws.
void TileMapLayer::draw(Renderer& renderer, const AffineTransform& transform) {
    TileMap* map = dynamic_cast<TileMap*>(getParent());
    if (!map || map != map_) return;
    const float cs = detail::contentScale();
    const Color4B colour = detail::premultiplied(displayedColor_, displayedOpacity_);
    static thread_local std::vector<Quad> run;
    run.clear();
    Texture2D* runTex = nullptr;
    auto flush = [&] {
        if (!run.empty()) renderer.drawQuads(runTex, BlendMode::Normal, run.data(), run.size());
        run.clear();
    };
    // Top row first: a tile larger than its cell grows up and to the right from the cell's lower
    // left corner, so a lower row has to be painted over the row above it.
    for (int row = 0; row < height_; ++row) {
        for (int x = 0; x < width_; ++x) {
            size_t i = static_cast<size_t>(row) * width_ + x;
            uint32_t gid = gids_[i];
            if (!gid) continue;
            Texture2D* tex = nullptr;
            Rect src;
            if (!map->tileSource(gid, tex, src) || !tex) continue;
            // The collected quads belong to runTex, so they must go out before it changes. This
            // also keeps the painting order across textures.
            if (tex != runTex) {
                flush();
                runTex = tex;
            }
            Rect dst(x * tileSize_.width, (height_ - 1 - row) * tileSize_.height, src.size.width / cs, src.size.height / cs);
            const float tw = static_cast<float>(tex->getPixelsWide()), th = static_cast<float>(tex->getPixelsHigh());
            Quad q = detail::rectQuadPx(transform, dst, src, tw, th, colour);
            const uint8_t f = flips_[i];
            // Swaps texture coordinates and leaves the corners in place, so the tile stays in its
            // cell. Diagonal then horizontal puts the source's bottom left at the top left, a
            // quarter turn clockwise.
            if (f & (kFlipH | kFlipV | kFlipD)) {
                // Tiled applies the diagonal flip first, then horizontal, then vertical.
                auto uv = [](Vertex& a, Vertex& b) {
                    std::swap(a.u, b.u);
                    std::swap(a.v, b.v);
                };
                if (f & kFlipD) uv(q.tr, q.bl);
                if (f & kFlipH) uv(q.tl, q.tr), uv(q.bl, q.br);
                if (f & kFlipV) uv(q.tl, q.bl), uv(q.tr, q.br);
            }
            run.push_back(q);
        }
    }
    flush();
}

// ---- TileMap ----

TileMap* TileMap::create(const std::string& tmxFile, std::string* error) {
    auto* m = new TileMap();
    std::string fault;
    if (m->initWithFile(tmxFile, fault)) {
        m->autorelease();
        return m;
    }
    // Not yet autoreleased, so it is deleted directly. When a node's init() fails, fault is empty:
    // nothing is logged here and *error becomes an empty string.
    delete m;
    if (!fault.empty()) ENGINE_LOGE("tilemap", "tile map %s", fault.c_str());
    if (error) *error = fault;
    return nullptr;
}

bool TileMap::initWithFile(const std::string& tmxFile, std::string& error) {
    TmxResult r = readTmxFile(tmxFile);
    if (!r.ok()) {
        error = r.error;
        return false;
    }
    const TmxMap& m = r.map;
    if (m.width <= 0 || m.height <= 0 || m.tileWidth <= 0 || m.tileHeight <= 0) {
        error = tmxFile + ": map or tile size is not positive";
        return false;
    }
    // draw() indexes gids and flips by width and height without further checks, so a mismatch has
    // to stop the load here.
    for (const TmxLayer& l : m.layers) {
        if (l.width <= 0 || l.height <= 0 || l.gids.size() != static_cast<size_t>(l.width) * static_cast<size_t>(l.height) ||
            (!l.flips.empty() && l.flips.size() != l.gids.size())) {
            error = tmxFile + ": layer '" + l.name + "': data does not match its size";
            return false;
        }
    }
    if (!Node::init()) return false;
    // m refers to r.map, which is moved from here; read info_ from now on.
    info_ = std::move(r.map);
    setAnchorPoint(Vec2::ZERO);
    const float cs = detail::contentScale();
    const Size tile(info_.tileWidth / cs, info_.tileHeight / cs);
    setContentSize(Size(info_.width * tile.width, info_.height * tile.height));

    // Both lists get an entry for each tileset, even without a picture, so a tileset's index is
    // valid in either. A picture that fails to load leaves a null and its tiles are skipped, while
    // the map still loads.
    for (const TmxTileset& ts : info_.tilesets) {
        tilesetTextures_.emplace_back(ts.imagePath.empty() ? nullptr : TextureCache::getInstance().addImage(ts.imagePath));
        auto& own = tileTextures_.emplace_back();
        for (const TmxTileImage& ti : ts.tileImages) own.emplace_back(TextureCache::getInstance().addImage(ti.path));
    }

    int z = 0;
    for (const TmxLayer& l : info_.layers) {
        auto* layer = new TileMapLayer();
        if (!layer->init()) {
            delete layer;
            return false;
        }
        layer->autorelease();
        layer->map_ = this;
        layer->layerName_ = l.name;
        layer->setName(l.name);
        layer->width_ = l.width;
        layer->height_ = l.height;
        layer->gids_ = l.gids;
        // Filled with zeros when the file has no flips, so flips_ always matches gids_ in length.
        layer->flips_ = l.flips.empty() ? std::vector<uint8_t>(l.gids.size(), 0) : l.flips;
        layer->tileSize_ = tile;
        layer->setAnchorPoint(Vec2::ZERO);
        layer->setContentSize(Size(l.width * tile.width, l.height * tile.height));
        layer->setVisible(l.visible);
        // NaN would pass through clamp and has no defined rounding, so a non-finite opacity counts
        // as opaque. 0.5 gives 127.5, rounded to 128.
        float op = std::isfinite(l.opacity) ? std::clamp(l.opacity, 0.f, 1.f) : 1.f;
        layer->setOpacity(static_cast<uint8_t>(std::lround(op * 255)));
        addChild(layer, z++);
        layers_.push_back(layer);
    }
    return true;
}

// If several layers share a name, the first in child order is returned.
TileMapLayer* TileMap::getLayer(const std::string& name) const {
    // Through the children, so a layer the game removed is not handed out.
    for (Node* c : getChildren())
        if (auto* l = dynamic_cast<TileMapLayer*>(c); l && l->layerName_ == name) return l;
    return nullptr;
}

Size TileMap::getMapSize() const { return Size(static_cast<float>(info_.width), static_cast<float>(info_.height)); }

Size TileMap::getTileSize() const {
    const float cs = detail::contentScale();
    return Size(info_.tileWidth / cs, info_.tileHeight / cs);
}

// The shared empty map keeps the returned reference valid for a GID without properties;
// hasPropertiesForGID() tells the two cases apart.
const ValueMap& TileMap::getPropertiesForGID(uint32_t gid) const {
    static const ValueMap kEmpty;
    const ValueMap* p = info_.propertiesForGid(gid & ~kTmxFlipMask);
    return p ? *p : kEmpty;
}

bool TileMap::hasPropertiesForGID(uint32_t gid) const { return info_.propertiesForGid(gid & ~kTmxFlipMask) != nullptr; }

// Ignores flip bits and writes texture and rect only when it returns true.
bool TileMap::tileSource(uint32_t gid, Texture2D*& texture, Rect& rect) const {
    gid &= ~kTmxFlipMask;
    const TmxTileset* ts = gid ? info_.tilesetForGid(gid) : nullptr;
    if (!ts) return false;
    // The pointer's distance from the start of the vector is the tileset's index, which picks the
    // matching texture entry.
    size_t index = static_cast<size_t>(ts - info_.tilesets.data());
    if (ts->isCollection()) {
        const TmxTileImage* ti = ts->tileImage(gid - ts->firstGid);
        if (!ti || index >= tileTextures_.size()) return false;
        size_t k = static_cast<size_t>(ti - ts->tileImages.data());
        Texture2D* tex = k < tileTextures_[index].size() ? tileTextures_[index][k].get() : nullptr;
        if (!tex) return false;
        texture = tex;
        rect = Rect(0, 0, static_cast<float>(tex->getPixelsWide()), static_cast<float>(tex->getPixelsHigh()));
        return true;
    }
    if (index >= tilesetTextures_.size() || !tilesetTextures_[index]) return false;
    Texture2D* tex = tilesetTextures_[index].get();
    if (ts->tileWidth <= 0 || ts->tileHeight <= 0 || gid < ts->firstGid) return false;
    const int64_t local = gid - ts->firstGid;
    const int64_t stepX = ts->tileWidth + ts->spacing, stepY = ts->tileHeight + ts->spacing;
    int64_t columns = ts->columns;
    // Without a column count, it is worked out from the picture. The last column has no spacing
    // after it, so one is added back: with width 136, margin 1, spacing 2 and tiles of 32, (136 -
    // 2 + 2) / 34 = 4, where leaving it out would give 3.
    if (columns <= 0) columns = (tex->getPixelsWide() - 2 * ts->margin + ts->spacing) / stepX;
    if (columns <= 0 || (ts->tileCount > 0 && local >= ts->tileCount)) return false;
    // In that example, local tile 5 is in column 1 of row 1, so x and y are both 1 + 34 = 35.
    const int64_t x = ts->margin + (local % columns) * stepX, y = ts->margin + (local / columns) * stepY;
    if (x < 0 || y < 0 || x + ts->tileWidth > tex->getPixelsWide() || y + ts->tileHeight > tex->getPixelsHigh()) return false;
    texture = tex;
    rect =
        Rect(static_cast<float>(x), static_cast<float>(y), static_cast<float>(ts->tileWidth), static_cast<float>(ts->tileHeight));
    return true;
}

}  // namespace engine
