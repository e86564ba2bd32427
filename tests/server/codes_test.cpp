/*
 * Checks the small building blocks that need no running server: issuing, reading and masking
 * codes, validating app ids and numbers, and limiting requests per address. The parsers return an
 * empty optional for bad input, so one comparison covers both value and refusal. The limiter takes
 * the time as an argument, which lets the tests jump hours ahead without sleeping; their calls
 * build on each other, so their order matters.
 */
#include <gtest/gtest.h>

#include <set>

#include "codes.h"
#include "rate_limiter.h"
#include "settings.h"

namespace sproutle::server {
namespace {

TEST(Codes, IssuedCodesUseOnlyTheUnambiguousAlphabetAndDoNotRepeat) {
    std::set<std::string> seen;
    std::set<char> used;
    for (int i = 0; i < 2000; ++i) {
        auto code = generateCode();
        // ASSERT, because the lines below dereference the result.
        ASSERT_TRUE(code);
        ASSERT_EQ(code->size(), kCodeLength);
        for (char c : *code) {
            ASSERT_NE(kIssueAlphabet.find(c), std::string_view::npos) << *code;
            used.insert(c);
        }
        // Each issued code must also read back as itself when typed in.
        EXPECT_EQ(normalizeCode(*code), *code);
        seen.insert(*code);
    }
    // With 31 symbols in 8 places there are about 850 billion codes, so even one repeat among 2000
    // points to a broken generator rather than chance.
    EXPECT_EQ(seen.size(), 2000u);
    // 16000 draws from 31 symbols: a symbol never drawn means the sampling is biased.
    EXPECT_EQ(used.size(), kIssueAlphabet.size());
    // The 36 letters and digits without these five leave the 31 symbols.
    for (char c : std::string("01OIL")) EXPECT_EQ(used.count(c), 0u) << c;
}

TEST(Codes, TypedCodesAreReadCaseInsensitivelyAndOnlyWhenWellFormed) {
    struct Case {
        std::string text;
        std::optional<std::string> expected;
    };
    // 00000000 is accepted although 0 is never issued: reading allows more than issuing. Two
    // literals are split on purpose: written together, \0345 would be read as the octal escape
    // \034 and a 5, and \xa9 would swallow the letters ABCD as hex digits. The explicit length 8
    // keeps the NUL inside the string.
    const Case cases[] = {
        {"ABCD2345", "ABCD2345"},
        {"abcd2345", "ABCD2345"},
        {"AbCd2345", "ABCD2345"},
        {"SPRING26", "SPRING26"},
        {"00000000", "00000000"},
        {"ABCD234", std::nullopt},    // 7
        {"ABCD23456", std::nullopt},  // 9
        {"", std::nullopt},
        {"ABCD 345", std::nullopt},
        {"ABCD-345", std::nullopt},
        {"AB'D2345", std::nullopt},
        {"ABCD%345", std::nullopt},
        {std::string("ABCD\0"
                     "345",
                     8),
         std::nullopt},
        {"\xc3\xa9\xc3\xa9"
         "ABCD",
         std::nullopt},  // 8 bytes, but not ASCII
    };
    for (const auto& c : cases) EXPECT_EQ(normalizeCode(c.text), c.expected) << c.text;
}

// Eight characters give two and six stars. Other lengths give at most two characters and the byte
// count, and a newline turns into a question mark, so it cannot split a log line.
TEST(Codes, MaskedCodesKeepTwoCharactersAndNeverTheRest) {
    EXPECT_EQ(maskCode("ABCD2345"), "AB******");
    EXPECT_EQ(maskCode("AB"), "AB*(2 bytes)");
    EXPECT_EQ(maskCode("A\nBCDEFGHIJK"), "A?*(12 bytes)");
    EXPECT_EQ(maskCode(""), "*(0 bytes)");
}

TEST(Codes, AppIds) {
    EXPECT_TRUE(isValidAppId("org.quillon.sproutle"));
    EXPECT_TRUE(isValidAppId("a-b_c.9"));
    EXPECT_TRUE(isValidAppId(std::string(64, 'a')));
    EXPECT_FALSE(isValidAppId(std::string(65, 'a')));
    EXPECT_FALSE(isValidAppId(""));
    EXPECT_FALSE(isValidAppId("org quillon"));
    EXPECT_FALSE(isValidAppId("org/quillon"));
    EXPECT_FALSE(isValidAppId("x'; DROP TABLE coupons; --"));
}

// Both bounds are included and leading zeros are fine. The 20-digit number does not fit in 64 bits
// and must be refused, not wrapped into the range.
TEST(Codes, DecimalsAreDigitsOnlyAndInRange) {
    EXPECT_EQ(parseDecimal("50", 1, 50), 50);
    EXPECT_EQ(parseDecimal("050", 1, 50), 50);
    EXPECT_EQ(parseDecimal("1", 1, 50), 1);
    for (const char* bad : {"", "0", "51", "-1", "+5", " 5", "5 ", "5x", "0x10", "1e2", "5.0", "99999999999999999999"})
        EXPECT_EQ(parseDecimal(bad, 1, 50), std::nullopt) << bad;
}

// The addresses ending in aaaa::1 and bbbb::9 differ only in their last 64 bits and share a key;
// 1:3 differs within the first 64. An IPv4 address written in IPv6 form gets its plain IPv4 key.
TEST(RateKeys, IPv6AddressesShareTheirSlash64) {
    EXPECT_EQ(rateKeyForAddress("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(rateKeyForAddress("::ffff:10.1.2.3"), "10.1.2.3");
    EXPECT_EQ(rateKeyForAddress("2001:db8:1:2:aaaa::1"), "2001:db8:1:2::/64");
    EXPECT_EQ(rateKeyForAddress("2001:db8:1:2:bbbb::9"), "2001:db8:1:2::/64");
    EXPECT_NE(rateKeyForAddress("2001:db8:1:3::1"), "2001:db8:1:2::/64");
}

TEST(RateLimiter, BurstThenSteadyRatePerAddress) {
    using namespace std::chrono;
    RateLimiter limiter(6.0, 3, 100);  // 3 at once, then one per 10 s
    auto t0 = steady_clock::time_point{} + hours(1);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(limiter.allow("a", t0)) << i;
    EXPECT_FALSE(limiter.allow("a", t0));
    EXPECT_TRUE(limiter.allow("b", t0)) << "another address has its own bucket";
    // After 9 seconds only 0.9 of a request has refilled. The refusal costs nothing, or the try at
    // 10 seconds would fail as well.
    EXPECT_FALSE(limiter.allow("a", t0 + seconds(9)));
    EXPECT_TRUE(limiter.allow("a", t0 + seconds(10)));
    EXPECT_FALSE(limiter.allow("a", t0 + seconds(10)));
    // A long pause refills no more than the burst.
    auto later = t0 + hours(5);
    // Five hours at 6 a minute would add 1800, but the bucket stops at 3.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(limiter.allow("a", later)) << i;
    EXPECT_FALSE(limiter.allow("a", later));
}

TEST(RateLimiter, AFullTableForgetsRefilledAddressesButNotLimitedOnes) {
    using namespace std::chrono;
    // One request a second, a burst of 1, and room for two addresses.
    RateLimiter limiter(60.0, 1, 2);
    auto t0 = steady_clock::time_point{} + hours(1);
    EXPECT_TRUE(limiter.allow("a", t0));
    EXPECT_TRUE(limiter.allow("b", t0));
    // Both still limited: a third address must not push one of them out.
    EXPECT_FALSE(limiter.allow("c", t0));
    // Had "a" been dropped to make room for "c", it would return with a full bucket and pass.
    EXPECT_FALSE(limiter.allow("a", t0));
    // A second later both buckets are full again and carry nothing worth keeping.
    EXPECT_TRUE(limiter.allow("c", t0 + seconds(2)));
    EXPECT_LE(limiter.trackedAddresses(), 2u);
}

}  // namespace
}  // namespace sproutle::server
