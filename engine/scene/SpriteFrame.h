#pragma once
// Named rectangles of a texture, read from plist atlases (frames in pixels, origin top-left).
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/Geometry.h"
#include "base/Ref.h"
#include "scene/Texture.h"

namespace engine {

class SpriteFrame : public Ref {
public:
    // The original size defaults to the rect's size and the offset to zero (an untrimmed frame).
    static SpriteFrame* create(Texture2D* texture, const Rect& rectInPixels);
    // A trimmed frame: the picture was originalSizeInPixels before its empty border was cut;
    // offsetInPixels moves the rect's centre from the original's centre (y up).
    static SpriteFrame* create(Texture2D* texture, const Rect& rectInPixels, const Vec2& offsetInPixels,
                               const Size& originalSizeInPixels);
    Texture2D* getTexture() const { return texture_.get(); }
    const Rect& getRectInPixels() const { return rect_; }
    Size getOriginalSize() const;  // in points
    Rect getRect() const;          // in points
    const Vec2& getOffsetInPixels() const { return offset_; }
    const Size& getOriginalSizeInPixels() const { return original_; }

private:
    RefPtr<Texture2D> texture_;
    Rect rect_;
    Vec2 offset_;
    Size original_;
};

class SpriteFrameCache {
public:
    static SpriteFrameCache& getInstance();
    // Reads "name.plist" and its texture ("textureFileName" in its metadata, next to the plist).
    // Returns false (with one log line naming the file and the fault) when it cannot; a faulty
    // atlas adds none of its frames. Rotated frames are refused; every frame must lie inside
    // the texture. A file already loaded is not read again.
    bool addSpriteFramesWithFile(const std::string& plist);
    bool isSpriteFramesWithFileLoaded(const std::string& plist) const;
    void addSpriteFrame(SpriteFrame* frame, const std::string& name);
    SpriteFrame* getSpriteFrameByName(const std::string& name) const;  // null (logged once) when missing
    size_t frameCount() const { return frames_.size(); }
    void removeAll();

private:
    std::unordered_map<std::string, RefPtr<SpriteFrame>> frames_;
    std::unordered_set<std::string> loadedFiles_;
    mutable std::unordered_set<std::string> reportedMissing_;
};

}  // namespace engine
