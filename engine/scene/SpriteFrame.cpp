/*
 * Loads atlas plists into named frames and serves them by name. addSpriteFramesWithFile reads a
 * plist, loads its picture, checks the frames against it and only then fills the cache, so a
 * faulty file adds none. The parsers at the top read points and rects in brace notation, passing
 * along one position in the text. The cache tracks frames, loaded files and names already found
 * missing, and these have to stay in step. Frames store pixels and convert to points when asked.
 */
#include "scene/SpriteFrame.h"

#include <charconv>
#include <cstdio>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/Director.h"
#include "base/Log.h"
#include "io/FileUtils.h"
#include "io/Plist.h"

namespace engine {

namespace {

// A factor that is zero, negative or NaN counts as 1, so callers can divide by the result.
float contentScale() {
    float s = Director::getInstance().getContentScaleFactor();
    return s > 0 ? s : 1;
}

// Reads "{a,b}" (spaces allowed) starting at pos.
bool parsePair(const std::string& s, size_t& pos, float& a, float& b) {
    // The helpers move pos past what they read, so the next one starts there. A failure can leave
    // pos part of the way along and a already written; the results count only when the function
    // returns true.
    auto skip = [&] {
        while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
    };
    auto expect = [&](char c) {
        skip();
        if (pos >= s.size() || s[pos] != c) return false;
        ++pos;
        return true;
    };
    auto number = [&](float& out) {
        skip();
        const char* begin = s.data() + pos;
        const char* end = s.data() + s.size();
        // std::from_chars accepts a leading minus but no plus.
        if (begin < end && *begin == '+') ++begin;
#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 15000
        // Older libc++ (emscripten's) reads no floats with from_chars: strtof on a bounded copy.
        char buf[64];
        size_t n = 0;
        // One byte is kept for the terminator. Letters other than e and E end the copy, so words
        // such as inf or nan do not reach strtof.
        while (begin + n < end && n + 1 < sizeof buf &&
               (std::isdigit(static_cast<unsigned char>(begin[n])) || std::strchr("+-.eE", begin[n])))
            ++n;
        std::memcpy(buf, begin, n);
        buf[n] = '\0';
        char* stop = nullptr;
        out = std::strtof(buf, &stop);
        if (stop == buf || !std::isfinite(out)) return false;
        // strtof may stop before the copy ends, so pos follows stop and not n.
        pos = static_cast<size_t>(begin + (stop - buf) - s.data());
        return true;
#else
        auto r = std::from_chars(begin, end, out);
        // from_chars reads inf and nan as numbers; refusing them here lets the later range checks
        // rely on plain comparisons.
        if (r.ec != std::errc() || !std::isfinite(out)) return false;
        pos = static_cast<size_t>(r.ptr - s.data());
        return true;
#endif
    };
    return expect('{') && number(a) && expect(',') && number(b) && expect('}');
}

bool atEnd(const std::string& s, size_t pos) {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
    return pos == s.size();
}

bool parseVec(const std::string& s, Vec2& v) {
    size_t pos = 0;
    // " {3, -4} " gives (3, -4), while "{3,4}x" fails on the text left over.
    return parsePair(s, pos, v.x, v.y) && atEnd(s, pos);
}

bool parseRect(const std::string& s, Rect& r) {
    size_t pos = 0;
    auto skip = [&] {
        while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
    };
    // "{{2,4},{32,16}}" gives origin (2, 4) and size 32 by 16. The outer braces and the middle
    // comma are handled here; each parsePair takes its own inner braces.
    skip();
    if (pos >= s.size() || s[pos] != '{') return false;
    ++pos;
    if (!parsePair(s, pos, r.origin.x, r.origin.y)) return false;
    skip();
    if (pos >= s.size() || s[pos] != ',') return false;
    ++pos;
    if (!parsePair(s, pos, r.size.width, r.size.height)) return false;
    skip();
    if (pos >= s.size() || s[pos] != '}') return false;
    return atEnd(s, pos + 1);
}

std::string folderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

SpriteFrame* SpriteFrame::create(Texture2D* texture, const Rect& rectInPixels) {
    // An untrimmed frame: no offset, and an original size equal to the rect's.
    return create(texture, rectInPixels, Vec2::ZERO, rectInPixels.size);
}

SpriteFrame* SpriteFrame::create(Texture2D* texture, const Rect& rectInPixels, const Vec2& offsetInPixels,
                                 const Size& originalSizeInPixels) {
    auto* f = new SpriteFrame();
    f->texture_ = texture;
    f->rect_ = rectInPixels;
    f->offset_ = offsetInPixels;
    f->original_ = originalSizeInPixels;
    // The frame goes to the autorelease pool, so a caller that wants to keep it has to take a
    // reference.
    f->autorelease();
    return f;
}

Size SpriteFrame::getOriginalSize() const {
    float s = contentScale();
    return Size(original_.width / s, original_.height / s);
}

Rect SpriteFrame::getRect() const {
    float s = contentScale();
    return Rect(rect_.origin.x / s, rect_.origin.y / s, rect_.size.width / s, rect_.size.height / s);
}

SpriteFrameCache& SpriteFrameCache::getInstance() {
    static SpriteFrameCache cache;
    return cache;
}

bool SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist) {
    // A repeated path succeeds at once without reading the file again. Paths are recorded only
    // after a complete load, so a failed one is tried anew on the next call.
    if (loadedFiles_.count(plist)) return true;
    auto fail = [&](const std::string& what) {
        ENGINE_LOGE("atlas", "atlas %s: %s", plist.c_str(), what.c_str());
        return false;
    };
    PlistResult pr = readPlistFile(plist);
    if (!pr.ok()) {
        ENGINE_LOGE("atlas", "atlas %s", pr.error.c_str());  // the reader's message starts with the file
        return false;
    }
    if (pr.value.getType() != Value::Type::MAP) return fail("the top level is not a dict");
    const ValueMap& root = pr.value.asValueMap();
    const Value& framesV = valueAt(root, "frames");
    if (framesV.getType() != Value::Type::MAP) return fail("no \"frames\" dict");
    const ValueMap& meta = valueAt(root, "metadata").asValueMap();

    std::string texName = valueAt(meta, "textureFileName").asString();
    if (texName.empty()) {
        // Without a name the picture is the plist's namesake.
        texName = plist;
        size_t dot = texName.find_last_of('.');
        size_t slash = texName.find_last_of('/');
        // A dot starts the extension only after the last slash: "ui/main.plist" gives
        // "ui/main.png", while "v1.2/main" keeps its folder name and gives "v1.2/main.png".
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) texName.erase(dot);
        texName += ".png";
    } else {
        // Checked as written, before the plist's folder goes in front of it.
        if (texName[0] == '/' || !FileUtils::isSafeRelativeName(texName))
            return fail("textureFileName \"" + texName + "\" is not a name inside the content");
        // The name is relative to the plist: "a.png" in "ui/main.plist" means "ui/a.png".
        std::string dir = folderOf(plist);
        if (!dir.empty()) texName = dir + "/" + texName;
    }
    if (!FileUtils::getInstance().isFileExist(texName)) return fail("texture \"" + texName + "\" missing");
    Texture2D* tex = TextureCache::getInstance().addImage(texName);
    if (!tex) return fail("texture \"" + texName + "\" unreadable");
    const float tw = static_cast<float>(tex->getPixelsWide());
    const float th = static_cast<float>(tex->getPixelsHigh());

    const Value& sizeV = valueAt(meta, "size");
    if (!sizeV.isNull()) {
        Vec2 declared;
        if (!parseVec(sizeV.asString(), declared)) return fail("metadata size \"" + sizeV.asString() + "\" is not {w,h}");
        // A size that differs only warns, as the checks below use tw and th; one that cannot be
        // parsed fails the load.
        if (declared.x != tw || declared.y != th)
            ENGINE_LOGW("atlas", "atlas %s: metadata size {%g,%g} but \"%s\" is %g x %g; frames are checked against the picture",
                        plist.c_str(), declared.x, declared.y, texName.c_str(), tw, th);
    }

    struct Parsed {
        std::string name;
        Rect rect;
        Vec2 offset;
        Size original;
    };
    // Frames wait here until all have passed, since a failure half way must leave frames_
    // untouched.
    std::vector<Parsed> parsed;
    for (const auto& entry : framesV.asValueMap()) {
        const std::string& name = entry.first;
        const Value& fv = entry.second;
        auto bad = [&](const std::string& what) { return fail("frame \"" + name + "\": " + what); };
        if (fv.getType() != Value::Type::MAP) return bad("not a dict");
        const ValueMap& fd = fv.asValueMap();
        Parsed p;
        p.name = name;
        const Value& rectV = valueAt(fd, "frame");
        if (rectV.getType() != Value::Type::STRING || !parseRect(rectV.asString(), p.rect))
            return bad("\"frame\" is not {{x,y},{w,h}}");
        const Value& rotV = valueAt(fd, "rotated");
        // Sprite::getLocalQuad maps the rect upright with no quarter turn, so such a frame would
        // show sideways.
        if (rotV.asBool()) return bad("rotated frames are not supported");
        const Value& offV = valueAt(fd, "offset");
        if (!offV.isNull() && !parseVec(offV.asString(), p.offset)) return bad("\"offset\" is not {x,y}");
        const Value& srcV = valueAt(fd, "sourceSize");
        // Stands when the entry has no sourceSize: the frame then counts as untrimmed.
        Vec2 src(p.rect.size.width, p.rect.size.height);
        if (!srcV.isNull() && !parseVec(srcV.asString(), src)) return bad("\"sourceSize\" is not {w,h}");
        p.original = Size(src.x, src.y);
        const Rect& r = p.rect;
        // Comes before the bounds test, which a negative width could pass: x 10 with width -5 ends
        // at 5.
        if (r.size.width < 0 || r.size.height < 0) return bad("negative size");
        if (r.origin.x < 0 || r.origin.y < 0 || r.getMaxX() > tw || r.getMaxY() > th) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "{{%g,%g},{%g,%g}} lies outside the texture (%g x %g)", r.origin.x, r.origin.y,
                          r.size.width, r.size.height, tw, th);
            return bad(buf);
        }
        // A smaller original would make the border that Sprite::setSpriteFrame works out negative.
        if (p.original.width < r.size.width || p.original.height < r.size.height)
            return bad("\"sourceSize\" is smaller than the frame");
        parsed.push_back(std::move(p));
    }
    // Nothing returns false from here on. A name that is already in the cache gets the newer
    // frame.
    for (auto& p : parsed) frames_[p.name] = SpriteFrame::create(tex, p.rect, p.offset, p.original);
    loadedFiles_.insert(plist);
    return true;
}

bool SpriteFrameCache::isSpriteFramesWithFileLoaded(const std::string& plist) const { return loadedFiles_.count(plist) != 0; }

void SpriteFrameCache::addSpriteFrame(SpriteFrame* frame, const std::string& name) {
    if (!frame) return;
    frames_[name] = frame;
    reportedMissing_.erase(name);
}

SpriteFrame* SpriteFrameCache::getSpriteFrameByName(const std::string& name) const {
    // The pointer is borrowed from the cache. On a miss, insert tells whether the name is new to
    // reportedMissing_, so repeated misses cost one file lookup and at most one warning until the
    // name is forgotten.
    auto it = frames_.find(name);
    if (it != frames_.end()) return it->second.get();
    // Callers often try a frame name before a picture file of the same name; only a name that
    // is neither is worth a line.
    if (reportedMissing_.insert(name).second && !name.empty() && !FileUtils::getInstance().isFileExist(name))
        ENGINE_LOGW("atlas", "sprite frame \"%s\" not found", name.c_str());
    return nullptr;
}

void SpriteFrameCache::removeAll() {
    // All three are cleared together: if loadedFiles_ stayed, addSpriteFramesWithFile would report
    // success for a file whose frames are gone.
    frames_.clear();
    loadedFiles_.clear();
    reportedMissing_.clear();
}

}  // namespace engine
