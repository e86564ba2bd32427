// Map loading and store round trips. Run: build/bin/engine_io_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <zlib.h>

#include <filesystem>
#include <string>

#include "io/FileUtils.h"
#include "io/Store.h"
#include "io/TmxReader.h"

using namespace engine;

namespace {

// Packs three bytes into 24 bits and writes them as four 6-bit characters, with '=' for missing
// bytes. A lone "M" (0x4D) gives indexes 19 and 16, so the result is "TQ==".
std::string base64(const std::string& in) {
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        // Without the uint8_t casts a byte above 0x7F could be negative as a char and spoil the
        // higher bits.
        uint32_t n = uint8_t(in[i]) << 16 | (i + 1 < in.size() ? uint8_t(in[i + 1]) << 8 : 0) |
                     (i + 2 < in.size() ? uint8_t(in[i + 2]) : 0);
        out += a[n >> 18];
        out += a[(n >> 12) & 63];
        out += i + 1 < in.size() ? a[(n >> 6) & 63] : '=';
        out += i + 2 < in.size() ? a[n & 63] : '=';
    }
    return out;
}

// An 8 x 8 board map like the game's: six layers, a tileset with tile properties.
std::string boardMap(const std::string& encoding) {
    const char* names[] = {"bottom", "start", "ice", "block", "blockNew", "candy"};
    std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<map version="1.10" orientation="orthogonal" width="8" height="8" tilewidth="80" tileheight="80" infinite="0">
 <tileset firstgid="1" name="tiles" tilewidth="80" tileheight="80" tilecount="64" columns="8">
  <image source="tiles.png" width="640" height="640"/>
)";
    // Every fourth tile gets properties, 16 of the 64, so the parser has both kinds of tile to
    // handle.
    for (int id = 0; id < 64; id += 4)
        xml += "  <tile id=\"" + std::to_string(id) + "\"><properties><property name=\"color\" type=\"int\" value=\"" +
               std::to_string(id % 6) + "\"/><property name=\"start\" value=\"1\"/></properties></tile>\n";
    xml += " </tileset>\n";
    for (int l = 0; l < 6; ++l) {
        std::string cells;
        std::string csv;
        for (int i = 0; i < 64; ++i) {
            // Values run from 0, an empty cell, to 64, the last tile when firstgid is 1. Cell 10
            // of layer 1 gives (70 + 3) % 65 = 8. As 7 and 65 share no factor, no value repeats
            // within a layer, which keeps the data from compressing too well.
            uint32_t gid = static_cast<uint32_t>((i * 7 + l * 3) % 65);
            // TMX binary layer data stores each gid as four bytes, lowest first, whatever the byte
            // order of the machine.
            for (int k = 0; k < 4; ++k) cells += static_cast<char>((gid >> (8 * k)) & 0xFF);
            csv += std::to_string(gid) + (i < 63 ? "," : "");
        }
        xml += " <layer name=\"" + std::string(names[l]) + "\" width=\"8\" height=\"8\">\n";
        // Only "csv" selects text cells. Other names give zlib data in base64.
        if (encoding == "csv") {
            xml += "  <data encoding=\"csv\">" + csv + "</data>\n";
        } else {
            // compressBound gives the largest size the result can have. compress2 then puts the
            // real size in len, and the resize cuts the unused tail, which would otherwise be
            // encoded too.
            std::string z(compressBound(cells.size()), '\0');
            uLongf len = z.size();
            compress2(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<const Bytef*>(cells.data()), cells.size(), 9);
            z.resize(len);
            xml += "  <data encoding=\"base64\" compression=\"zlib\">" + base64(z) + "</data>\n";
        }
        xml += " </layer>\n";
    }
    return xml + "</map>\n";
}

void BM_ParseBoardMap(benchmark::State& state, const char* encoding) {
    // Built once before the loop, so that only parsing is timed.
    std::string xml = boardMap(encoding);
    for (auto _ : state) {
        TmxResult r = parseTmx(xml, "m1.tmx", nullptr);
        if (!r.ok()) state.SkipWithError(r.error.c_str());
        // Keeps the optimizer from dropping a result that nothing else reads.
        benchmark::DoNotOptimize(r.map.layers.data());
    }
}
BENCHMARK_CAPTURE(BM_ParseBoardMap, csv, "csv")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ParseBoardMap, zlib, "zlib")->Unit(benchmark::kMicrosecond);

// The whole load the game does: lookup, file read, parse.
void BM_ReadBoardMapFile(benchmark::State& state) {
    // mkdtemp writes the chosen name into this array, so it can't be a pointer to a literal.
    char templ[] = "/tmp/sproutle-bench-XXXXXX";
    std::string dir = mkdtemp(templ);
    std::filesystem::create_directories(dir + "/share/map");
    std::string xml = boardMap("zlib");
    writeWholeFile(dir + "/share/map/m1.tmx", xml.data(), xml.size());
    FileUtils::getInstance().setContentRoots({dir});
    for (auto _ : state) {
        TmxResult r = readTmxFile("share/map/m1.tmx");
        if (!r.ok()) state.SkipWithError(r.error.c_str());
        benchmark::DoNotOptimize(r.map.layers.data());
    }
    // FileUtils is shared by the whole process, so its roots must not go on naming a folder that
    // is about to be deleted.
    FileUtils::getInstance().setContentRoots({});
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ReadBoardMapFile)->Unit(benchmark::kMicrosecond);

// A map the game ships (six layers, external tileset), read the way the game reads it.
void BM_ReadShippedMap(benchmark::State& state) {
    // The content folder is fixed at build time by this macro, so the benchmark needs that folder
    // to be present when it runs.
    FileUtils::getInstance().setContentRoots({SPROUTLE_SOURCE_CONTENT});
    for (auto _ : state) {
        TmxResult r = readTmxFile("share/map/m1.tmx");
        if (!r.ok()) state.SkipWithError(r.error.c_str());
        benchmark::DoNotOptimize(r.map.layers.data());
    }
    FileUtils::getInstance().setContentRoots({});
}
BENCHMARK(BM_ReadShippedMap)->Unit(benchmark::kMicrosecond);

// Where the store benchmarks put their file (SPROUTLE_BENCH_DIR, else the temp dir): fsync cost depends on it.
std::string storeDir() {
    const char* env = getenv("SPROUTLE_BENCH_DIR");
    return env ? env : std::filesystem::temp_directory_path().string();
}

void BM_StoreSetCommitted(benchmark::State& state) {
    // The process id keeps two runs at the same time from sharing one database file.
    std::string path = storeDir() + "/sproutle-bench-" + std::to_string(getpid()) + ".db";
    {
        // The inner block closes the store before its files are removed below.
        auto store = createSqliteStore(path);
        int i = 0;
        for (auto _ : state)
            if (!store->setInt("coins", ++i)) state.SkipWithError("set failed");
    }
    // SQLite may keep its write-ahead log and shared memory in side files, which have to go
    // together with the database.
    for (const char* s : {"", "-wal", "-shm"}) std::filesystem::remove(path + s);
}
BENCHMARK(BM_StoreSetCommitted)->Unit(benchmark::kMicrosecond);

void BM_StoreGet(benchmark::State& state) {
    std::string path = storeDir() + "/sproutle-bench-get-" + std::to_string(getpid()) + ".db";
    {
        auto store = createSqliteStore(path);
        // Filling 600 keys happens outside the timed loop, which then reads one key from the
        // middle of the set.
        for (int i = 0; i < 600; ++i) store->setInt("score" + std::to_string(i), i);
        for (auto _ : state) benchmark::DoNotOptimize(store->getInt("score300"));
    }
    for (const char* s : {"", "-wal", "-shm"}) std::filesystem::remove(path + s);
}
BENCHMARK(BM_StoreGet)->Unit(benchmark::kMicrosecond);

// Opening runs the full integrity check; a player with every level played has ~1200 keys.
void BM_StoreOpen(benchmark::State& state) {
    std::string path = storeDir() + "/sproutle-bench-open-" + std::to_string(getpid()) + ".db";
    {
        auto store = createSqliteStore(path);
        // The block ends here so that the filled store is closed before the timed loop opens it
        // again.
        for (int i = 0; i < 1200; ++i) store->setInt("score" + std::to_string(i), i);
    }
    for (auto _ : state) {
        // The store is destroyed at the end of each pass, so the time covers closing as well as
        // opening.
        auto store = createSqliteStore(path);
        // Timing a store that isn't backed by its file would say nothing about opening one, so it
        // counts as an error.
        if (!store->isPersistent()) state.SkipWithError("open failed");
    }
    for (const char* s : {"", "-wal", "-shm"}) std::filesystem::remove(path + s);
}
BENCHMARK(BM_StoreOpen)->Unit(benchmark::kMicrosecond);

// Writes the same key and growing values as BM_StoreSetCommitted but in memory, which shows how
// much of that time is spent on the database.
void BM_MemoryStoreSet(benchmark::State& state) {
    auto store = createMemoryStore();
    int i = 0;
    for (auto _ : state) store->setInt("coins", ++i);
}
BENCHMARK(BM_MemoryStoreSet)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
