#pragma once
// 16-bit PCM mono WAV files.
#include <cstdint>
#include <string>
#include <vector>

namespace soundgen {

std::vector<uint8_t> encodeWav(const std::vector<float>& samples, int rate);
bool writeWav(const std::string& path, const std::vector<float>& samples, int rate, std::string& error);

struct WavData {
    int rate = 0, channels = 0, bits = 0;
    std::vector<int16_t> samples;  // interleaved
};
// Reads a PCM WAV (16-bit); false with a message for anything else or a damaged file.
bool decodeWav(const std::vector<uint8_t>& bytes, WavData& out, std::string& error);

}  // namespace soundgen
