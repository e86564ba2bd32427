#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "io/Store.h"

namespace fs = std::filesystem;

// The input is the store file found at start-up.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzQuietLogs();
    static const std::string dir = fuzzTempDir("sproutle-fuzz-store");
    const std::string path = dir + "/sproutle.db";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    {
        auto store = engine::createSqliteStore(path, 10);
        FUZZ_CHECK(store->isPersistent());
        store->getInt("coins", 50);
        store->getBool("music", true);
        store->getString("mycode");
        store->entries();
        // A file can pass the quick check and still fail a write; then the set must say so.
        if (store->setInt("coins", 77)) FUZZ_CHECK(store->getInt("coins") == 77);
        // A file SQLite opens only for reading (its format's write version, its mode) must have been
        // moved aside: otherwise every later write fails while the store claims to persist.
        FUZZ_CHECK(store->setBool("music", false));
    }
    engine::createSqliteStore(path, 10)->getInt("coins");
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) fs::remove(e.path(), ec);
    return 0;
}
