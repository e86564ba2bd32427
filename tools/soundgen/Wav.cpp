/*
 * Converts between float samples and the bytes of a 16-bit PCM WAV file, with numbers stored low
 * byte first. Writing builds the whole file in memory and then stores it in one go. Reading walks
 * the chunks in order, takes the format from one and the samples from the next data chunk, and
 * stops there.
 */
#include "Wav.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace soundgen {

namespace {

void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(v & 0xff);
    b.push_back((v >> 8) & 0xff);
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}
uint32_t get16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t get32(const uint8_t* p) { return get16(p) | (get16(p + 2) << 16); }

}  // namespace

std::vector<uint8_t> encodeWav(const std::vector<float>& samples, int rate) {
    std::vector<uint8_t> b;
    const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    b.reserve(44 + data);
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8-byte header. For 1000 samples data is 2000, this field
    // 2036 and the whole file 2044 bytes.
    put32(b, 36 + data);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(b, 16);
    put16(b, 1);  // PCM
    put16(b, 1);  // mono
    put32(b, static_cast<uint32_t>(rate));
    put32(b, static_cast<uint32_t>(rate) * 2);
    put16(b, 2);
    put16(b, 16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put32(b, data);
    for (float x : samples) {
        // Clipping comes before the conversion, because a value past full scale would wrap round
        // to the opposite sign in 16 bits. Full scale maps to 32767 and -32767.
        double c = std::max(-1.0, std::min(1.0, static_cast<double>(x)));
        int v = static_cast<int>(std::lround(c * 32767));
        put16(b, static_cast<uint16_t>(static_cast<int16_t>(v)));
    }
    return b;
}

bool writeWav(const std::string& path, const std::vector<float>& samples, int rate, std::string& error) {
    std::vector<uint8_t> bytes = encodeWav(samples, rate);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = path + ": cannot open for writing: " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered bytes may only reach the disk on closing, so that result counts too. fclose stands
    // first in the condition so that it runs even after a failed write.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) error = path + ": write failed";
    return ok;
}

bool decodeWav(const std::vector<uint8_t>& b, WavData& out, std::string& error) {
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        error = "not a RIFF/WAVE file";
        return false;
    }
    bool haveFmt = false;
    size_t p = 12;
    while (p + 8 <= b.size()) {
        uint32_t size = get32(&b[p + 4]);
        // Comparing with the bytes left avoids an overflowing sum, and the loop condition keeps
        // the subtraction from going below zero.
        if (size > b.size() - p - 8) {
            error = "chunk runs past the end of the file";
            return false;
        }
        const uint8_t* c = &b[p + 8];
        if (std::memcmp(&b[p], "fmt ", 4) == 0) {
            if (size < 16 || get16(c) != 1) {
                error = "not PCM";
                return false;
            }
            out.channels = static_cast<int>(get16(c + 2));
            out.rate = static_cast<int>(get32(c + 4));
            out.bits = static_cast<int>(get16(c + 14));
            haveFmt = true;
        } else if (std::memcmp(&b[p], "data", 4) == 0) {
            if (!haveFmt || out.bits != 16 || out.channels < 1) {
                error = "data before fmt, or not 16-bit";
                return false;
            }
            out.samples.resize(size / 2);
            // An odd last byte is dropped by size / 2. The cast restores the sign: 0xFFFF becomes
            // -1.
            for (size_t i = 0; i < out.samples.size(); i++) out.samples[i] = static_cast<int16_t>(get16(c + 2 * i));
            return true;
        }
        // Chunks are padded to an even length, and the padding is not in their size. A 5-byte
        // chunk at 12 puts the next one at 26.
        p += 8 + size + (size & 1);
    }
    error = "no data chunk";
    return false;
}

}  // namespace soundgen
