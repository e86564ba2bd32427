/*
 * Draws new codes from kernel randomness and checks, folds or masks text passed in. The functions
 * share no state. Character tests are plain ASCII ranges, so the locale has no effect on them.
 */
#include "codes.h"

#include <sys/random.h>

#include <array>
#include <cerrno>

namespace sproutle::server {

namespace {

bool fillRandom(unsigned char* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
        // carries on from done until the buffer is full.
        ssize_t n = getrandom(out + done, size - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::optional<std::string> generateCode() {
    // Rejection sampling keeps every character equally likely: only bytes below the largest
    // multiple of the alphabet size are used.
    constexpr unsigned kSize = kIssueAlphabet.size();
    // With 31 characters this is 256 / 31 * 31 = 248; bytes 248 to 255 would make the first eight
    // characters likelier.
    constexpr unsigned kLimit = 256 / kSize * kSize;
    std::string code;
    code.reserve(kCodeLength);
    std::array<unsigned char, 32> pool{};
    while (code.size() < kCodeLength) {
        if (!fillRandom(pool.data(), pool.size())) return std::nullopt;
        for (unsigned char b : pool) {
            if (b >= kLimit) continue;
            code.push_back(kIssueAlphabet[b % kSize]);
            if (code.size() == kCodeLength) break;
        }
    }
    return code;
}

std::optional<std::string> normalizeCode(std::string_view text) {
    if (text.size() != kCodeLength) return std::nullopt;
    std::string code(text);
    for (char& c : code) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
            return std::nullopt;
        }
    }
    return code;
}

std::string maskCode(std::string_view code) {
    // Two characters tell an operator which coupon a line is about without handing out the code.
    std::string out;
    for (std::size_t i = 0; i < code.size() && i < 2; ++i) {
        char c = code[i];
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        // Control characters and other odd bytes become '?', so they cannot split a log line:
        // "A\n3" gives "A?*(3 bytes)".
        out.push_back(plain ? c : '?');
    }
    if (code.size() == kCodeLength) {
        out.append(kCodeLength - out.size(), '*');
    } else {
        out += "*(" + std::to_string(code.size()) + " bytes)";
    }
    return out;
}

bool isValidAppId(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    // Only the character set counts, not the position: "a.b" and "-a" both pass.
    for (char c : id) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace sproutle::server
