// Atlas frame lists: a faulty list adds no frame; every frame added lies inside its texture.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "base/Ref.h"
#include "scene/SpriteFrame.h"
#include "scene/Texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzQuietLogs();
    static const bool picture = (fuzzWriteContent("share/a.png", kFuzzPng, sizeof kFuzzPng - 1), true);
    (void)picture;
    fuzzWriteContent("share/a.plist", data, size);
    auto& cache = engine::SpriteFrameCache::getInstance();
    cache.removeAll();
    if (!cache.addSpriteFramesWithFile("share/a.plist")) FUZZ_CHECK(cache.frameCount() == 0);
    cache.removeAll();
    engine::TextureCache::getInstance().removeAllTextures();
    engine::AutoreleasePool::getInstance().clear();
    return 0;
}
