// Coupon codes: the alphabet issued codes use, how typed codes are read, and how they appear in logs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sproutle::server {

// Every code the game can send is exactly this long (its text field and its own check both insist).
inline constexpr std::size_t kCodeLength = 8;

// Issued codes use digits and capitals without 0/O, 1/I/L, so a code read aloud or off a screen
// survives being typed in again.
inline constexpr std::string_view kIssueAlphabet = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";

// Fills a code from the system's random source (unpredictable: a guessable code is a free reward).
// Returns nothing if the random source fails.
std::optional<std::string> generateCode();

// Reads a code as typed by a player or an operator: exactly kCodeLength ASCII letters and digits,
// folded to upper case, because the game treats codes that differ only in letter case as one code.
// Anything else is not a code.
std::optional<std::string> normalizeCode(std::string_view text);

// The form of a code that may appear in a log line: "AB******", or "AB*(N bytes)" when the text is
// not code-sized.
std::string maskCode(std::string_view code);

// Application ids look like reverse domain names: 1 to 64 of letters, digits, '.', '_' and '-'.
bool isValidAppId(std::string_view id);

}  // namespace sproutle::server
