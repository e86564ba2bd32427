// Layouts: any text gives a node tree or null with one message naming the file.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "base/Ref.h"
#include "layout/LayoutReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzQuietLogs();
    fuzzContentRoot();
    // Static, so the picture is written once per process, while the layout text changes with each
    // input. The - 1 drops the literal's closing zero byte.
    static const bool picture = (fuzzWriteContent("images/p.png", kFuzzPng, sizeof kFuzzPng - 1), true);
    (void)picture;
    {
        engine::RefPtr<engine::LayoutReader> reader = engine::LayoutReader::create(engine::NodeLoaderLibrary::create());
        engine::Node* root = reader->readNodeGraphFromString(fuzzText(data, size), "Fuzz.xml", nullptr, engine::Size(320, 480));
        if (!root) FUZZ_CHECK(reader->getLastError().find("Fuzz.xml: ") != std::string::npos);
    }
    // The reader's RefPtr has ended with the block, so clearing the pool now keeps autoreleased
    // objects from piling up across inputs.
    engine::AutoreleasePool::getInstance().clear();
    return 0;
}
