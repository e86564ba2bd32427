// Particle files: refused with a message, or an emitter that runs and draws within its limits.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "base/Ref.h"
#include "render/Renderer.h"
#include "scene/ParticleSystem.h"
#include "scene/Texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzQuietLogs();
    static const bool picture = (fuzzWriteContent("share/p.png", kFuzzPng, sizeof kFuzzPng - 1), true);
    (void)picture;
    fuzzWriteContent("share/p.plist", data, size);
    if (engine::ParticleSystem* p = engine::ParticleSystem::create("share/p.plist")) {
        p->setRandomSeed(1);
        for (int i = 0; i < 20; ++i) p->update(0.1f);
    }
    engine::AutoreleasePool::getInstance().clear();
    engine::TextureCache::getInstance().removeAllTextures();
    return 0;
}
