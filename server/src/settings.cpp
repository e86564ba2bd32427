/*
 * Turns command-line arguments and an optional key = value file into a filled Settings, driven by
 * one table that pairs each setting name with a parser, a printer and help text. parseArguments
 * splits the arguments, applies the named files first and the remaining options after them, so the
 * command line wins. Both routes end in applySetting, which finds the table row and runs its
 * parser, and the help text is printed from the same rows. Errors travel back as optional strings,
 * where an empty optional means success, and the first error ends the work with earlier values
 * already stored.
 */
#include "settings.h"

#include "codes.h"
#include "rate_limiter.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

namespace sproutle::server {

// Accepts digits alone, so a sign, a space or a decimal point gives nullopt, while leading zeros
// pass: "007" is 7. Both bounds are inclusive.
std::optional<std::int64_t> parseDecimal(const std::string& text, std::int64_t min, std::int64_t max) {
    // Eighteen digits reach at most 999999999999999999, which fits in 64 bits, so the
    // multiplication below cannot overflow before the range is tested. A longer text is refused
    // even when its extra digits are leading zeros.
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < min || value > max) return std::nullopt;
    return value;
}

namespace {

// One row of the settings table. apply either stores the parsed value and returns nullopt, or
// leaves the setting as it was and returns the tail of an error sentence; applySetting puts the
// setting's name in front. show prints the current value for the help text.
struct Option {
    const char* name;
    const char* help;
    std::function<std::optional<std::string>(const std::string&, Settings&)> apply;
    std::function<std::string(const Settings&)> show;
};

using Apply = std::function<std::optional<std::string>(const std::string&, Settings&)>;

// Builds the parser for an int field. The member pointer picks the field, so one function serves
// many rows. The lambda captures by value because it lives on in the table after this call has
// returned.
Apply intIn(int Settings::*field, int min, int max) {
    return [=](const std::string& v, Settings& s) -> std::optional<std::string> {
        auto n = parseDecimal(v, min, max);
        if (!n)
            return "expects a whole number from " + std::to_string(min) + " to " + std::to_string(max) + ", got \"" + v + "\"";
        // The bounds are ints and parseDecimal has enforced them, so narrowing from 64 bits loses
        // nothing.
        s.*field = static_cast<int>(*n);
        return std::nullopt;
    };
}

Apply rateIn(double Settings::*field) {
    return [=](const std::string& v, Settings& s) -> std::optional<std::string> {
        // Rates may be fractions ("0.5" per minute); anything else must be a plain number.
        std::istringstream in(v);
        // The character list shuts out signs, exponents and words such as "inf" before the stream
        // sees them. The eof test then demands that the number used up the whole text: "0.5"
        // passes, but "1.2.3" does not. Zero is refused too, as the rate must be above 0.
        double d = 0;
        if (v.empty() || v.find_first_not_of("0123456789.") != std::string::npos || !(in >> d) || !in.eof() ||
            !std::isfinite(d) || d <= 0 || d > 1e9)
            return "expects a rate above 0 (per minute), got \"" + v + "\"";
        s.*field = d;
        return std::nullopt;
    };
}

// The words are matched exactly and in lower case, so "ON" or "yes" is an error and leaves the
// field as it was.
Apply onOff(bool Settings::*field) {
    return [=](const std::string& v, Settings& s) -> std::optional<std::string> {
        if (v == "on" || v == "1" || v == "true") {
            s.*field = true;
        } else if (v == "off" || v == "0" || v == "false") {
            s.*field = false;
        } else {
            return "expects on or off, got \"" + v + "\"";
        }
        return std::nullopt;
    };
}

// Stream formatting drops trailing zeros, so 0.5 shows as "0.5" where std::to_string would give
// "0.500000".
std::string fmtRate(double d) {
    std::ostringstream out;
    out << d;
    return out.str();
}

// The table is built on the first call and shared afterwards. Row order is the order of the help
// text, and names must be unique because applySetting stops at the first match. A new setting
// needs a row here to be reachable from the command line or a file.
const std::vector<Option>& options() {
    static const std::vector<Option> table = {
        {"listen", "address to listen on",
         [](const std::string& v, Settings& s) -> std::optional<std::string> {
             if (v.empty() || v.size() > 255) return std::string("expects an address");
             s.listen = v;
             return std::nullopt;
         },
         [](const Settings& s) { return s.listen; }},
        {"port", "TCP port; 0 picks a free one", intIn(&Settings::port, 0, 65535),
         [](const Settings& s) { return std::to_string(s.port); }},
        {"port-file", "file that receives the bound port once listening",
         [](const std::string& v, Settings& s) -> std::optional<std::string> {
             // Any text is taken, and an empty one clears the setting, which then shows as
             // "(none)".
             s.portFile = v;
             return std::nullopt;
         },
         [](const Settings& s) { return s.portFile.empty() ? std::string("(none)") : s.portFile; }},
        {"db", "SQLite database file, or a postgresql:// address shared by several instances",
         [](const std::string& v, Settings& s) -> std::optional<std::string> {
             if (v.empty()) return std::string("expects a file path");
             // "host=db port=5432 password=..." would otherwise become a SQLite file of that
             // name, and its password would show in every log line. The value is not echoed.
             auto key = v.find_first_not_of(" \t");
             auto end = key == std::string::npos ? key : v.find_first_not_of("abcdefghijklmnopqrstuvwxyz_", key);
             auto eq = end == std::string::npos || end == key ? std::string::npos : v.find_first_not_of(" \t", end);
             if (eq != std::string::npos && v[eq] == '=')
                 return std::string("looks like a PostgreSQL keyword list; give the database as a postgresql:// address");
             s.db = v;
             return std::nullopt;
         },
         [](const Settings& s) { return s.db; }},
        {"sync-full", "on: every commit reaches the disk before the reply (off: faster, may lose the last commits on power loss)",
         onOff(&Settings::syncFull), [](const Settings& s) { return std::string(s.syncFull ? "on" : "off"); }},
        {"threads", "event-loop threads serving the connections", intIn(&Settings::threads, 1, 256),
         [](const Settings& s) { return std::to_string(s.threads); }},
        {"workers", "threads for the requests that wait on the database (the event loops never do)",
         intIn(&Settings::workers, 1, 1024), [](const Settings& s) { return std::to_string(s.workers); }},
        {"queue-deadline-ms", "a request waiting longer for a worker is answered 503 without touching the database",
         intIn(&Settings::queueDeadlineMs, 1, 600000), [](const Settings& s) { return std::to_string(s.queueDeadlineMs); }},
        {"db-connections", "PostgreSQL connections kept open for codes (and a quarter as many for rate limits)",
         intIn(&Settings::dbConnections, 1, 1000), [](const Settings& s) { return std::to_string(s.dbConnections); }},
        {"max-connections", "connections open at once; more are refused", intIn(&Settings::maxConnections, 1, 1000000),
         [](const Settings& s) { return std::to_string(s.maxConnections); }},
        {"max-connections-per-address", "connections open at once from one address (IPv6: one /64; trusted proxies are exempt)",
         intIn(&Settings::maxConnectionsPerAddress, 1, 1000000),
         [](const Settings& s) { return std::to_string(s.maxConnectionsPerAddress); }},
        {"request-timeout-ms", "longest time for a request's line and headers to arrive",
         intIn(&Settings::requestTimeoutMs, 1, 600000), [](const Settings& s) { return std::to_string(s.requestTimeoutMs); }},
        {"keep-alive-timeout", "seconds an idle connection is kept", intIn(&Settings::keepAliveTimeoutS, 0, 3600),
         [](const Settings& s) { return std::to_string(s.keepAliveTimeoutS); }},
        {"keep-alive-max", "requests served on one connection", intIn(&Settings::keepAliveMax, 1, 100000),
         [](const Settings& s) { return std::to_string(s.keepAliveMax); }},
        {"max-request-bytes", "largest request line and headers together", intIn(&Settings::maxRequestBytes, 256, 1 << 20),
         [](const Settings& s) { return std::to_string(s.maxRequestBytes); }},
        {"apps", "comma-separated application ids served; empty serves any",
         [](const std::string& v, Settings& s) -> std::optional<std::string> {
             // Items are collected in a local list and stored only once all have passed, so a bad
             // item leaves the old list whole. A repeated setting replaces the list instead of
             // adding to it. Blanks around commas are not trimmed: "a, b" yields "a" and " b". An
             // empty value yields no items and so clears the list.
             std::vector<std::string> ids;
             std::string item;
             std::istringstream in(v);
             while (std::getline(in, item, ',')) {
                 if (!isValidAppId(item)) return "has an invalid application id \"" + item + "\"";
                 ids.push_back(item);
             }
             s.apps = ids;
             return std::nullopt;
         },
         [](const Settings& s) {
             std::string out;
             for (const auto& a : s.apps) out += (out.empty() ? "" : ",") + a;
             return out;
         }},
        {"invite-uses", "redemptions of one invitation code", intIn(&Settings::inviteUses, 1, 1000000),
         [](const Settings& s) { return std::to_string(s.inviteUses); }},
        {"invite-coins-max", "largest reward stored with an invitation code", intIn(&Settings::inviteCoinsMax, 1, 1379),
         [](const Settings& s) { return std::to_string(s.inviteCoinsMax); }},
        {"invite-ttl-days", "days an invitation code stays valid; 0 forever", intIn(&Settings::inviteTtlDays, 0, 36500),
         [](const Settings& s) { return std::to_string(s.inviteTtlDays); }},
        {"max-codes", "live codes beyond which no more are issued",
         [](const std::string& v, Settings& s) -> std::optional<std::string> {
             // Parsed directly because intIn writes int fields, while this upper limit is beyond
             // the range of a 32-bit int.
             auto n = parseDecimal(v, 1, 1000000000000LL);
             if (!n) return "expects a whole number from 1, got \"" + v + "\"";
             s.maxCodes = *n;
             return std::nullopt;
         },
         [](const Settings& s) { return std::to_string(s.maxCodes); }},
        {"purge-interval", "seconds between purges of expired and used-up codes", intIn(&Settings::purgeIntervalS, 1, 86400 * 7),
         [](const Settings& s) { return std::to_string(s.purgeIntervalS); }},
        {"redeem-per-minute", "redemptions per minute per address after the burst", rateIn(&Settings::redeemPerMinute),
         [](const Settings& s) { return fmtRate(s.redeemPerMinute); }},
        {"redeem-burst", "redemptions an address may make at once", intIn(&Settings::redeemBurst, 1, 1000000000),
         [](const Settings& s) { return std::to_string(s.redeemBurst); }},
        {"create-per-minute", "codes issued per minute per address after the burst", rateIn(&Settings::createPerMinute),
         [](const Settings& s) { return fmtRate(s.createPerMinute); }},
        {"create-burst", "codes an address may ask for at once", intIn(&Settings::createBurst, 1, 1000000000),
         [](const Settings& s) { return std::to_string(s.createBurst); }},
        {"create-network-per-minute", "codes issued per minute per network (IPv4 /24, IPv6 /48) after the burst",
         rateIn(&Settings::createNetworkPerMinute), [](const Settings& s) { return fmtRate(s.createNetworkPerMinute); }},
        {"create-network-burst", "codes one network may ask for at once", intIn(&Settings::createNetworkBurst, 1, 1000000000),
         [](const Settings& s) { return std::to_string(s.createNetworkBurst); }},
        {"rate-table-size", "addresses the rate limits track at once", intIn(&Settings::rateTableSize, 16, 100000000),
         [](const Settings& s) { return std::to_string(s.rateTableSize); }},
        {"trusted-proxies", "comma-separated proxy addresses whose X-Forwarded-For names the client",
         [](const std::string& v, Settings& s) -> std::optional<std::string> {
             std::vector<std::string> ids;
             std::string item;
             std::istringstream in(v);
             while (std::getline(in, item, ',')) {
                 if (!isNumericAddress(item)) return "has an invalid address \"" + item + "\"";
                 ids.push_back(item);
             }
             s.trustedProxies = ids;
             return std::nullopt;
         },
         [](const Settings& s) {
             std::string out;
             for (const auto& a : s.trustedProxies) out += (out.empty() ? "" : ",") + a;
             return out.empty() ? std::string("(none)") : out;
         }},
        {"allowed-origins", "comma-separated web origins (scheme://host[:port]) whose pages may call the service; * for any",
         [](const std::string& v, Settings& s) -> std::optional<std::string> {
             std::vector<std::string> origins;
             std::string item;
             std::istringstream in(v);
             while (std::getline(in, item, ',')) {
                 bool ok =
                     item == "*" || ((item.rfind("http://", 0) == 0 || item.rfind("https://", 0) == 0) &&
                                     item.find_first_of("/", item.find("://") + 3) == std::string::npos &&
                                     item.size() > item.find("://") + 3 && item.find_first_of(" \t\r\n\"'") == std::string::npos);
                 if (!ok) return "has an invalid origin \"" + item + "\" (expected scheme://host[:port] or *)";
                 origins.push_back(item);
             }
             s.allowedOrigins = origins;
             return std::nullopt;
         },
         [](const Settings& s) {
             std::string out;
             for (const auto& a : s.allowedOrigins) out += (out.empty() ? "" : ",") + a;
             return out.empty() ? std::string("(none)") : out;
         }},
        {"access-log", "one line per request on standard error (codes masked)", onOff(&Settings::accessLog),
         [](const Settings& s) { return std::string(s.accessLog ? "on" : "off"); }},
    };
    return table;
}

// Strips both ends and keeps inner blanks. The carriage return is in the set so that files with
// Windows line endings read the same; a line of blanks alone becomes empty.
std::string trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

}  // namespace

// Names must match exactly. The row's message is completed here, giving for example: setting port
// expects a whole number from 0 to 65535, got "x". "config" has no row, so a settings file cannot
// name another file.
std::optional<std::string> applySetting(const std::string& key, const std::string& value, Settings& settings) {
    for (const auto& o : options()) {
        if (key == o.name) {
            if (auto err = o.apply(value, settings)) return "setting " + key + " " + *err;
            return std::nullopt;
        }
    }
    return "unknown setting \"" + key + "\"";
}

// Lines take effect as they are read: a later line overrides an earlier one with the same key, and
// after an error the lines before it stay applied.
std::optional<std::string> loadSettingsFile(const std::string& path, Settings& settings) {
    std::ifstream in(path);
    if (!in) return "cannot read settings file " + path;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Counted before blank lines and comments are skipped, so the number in an error matches
        // the line in an editor.
        ++number;
        std::string t = trim(line);
        // A "#" starts a comment only at the beginning of a line. In "port = 80 # web" the value
        // is "80 # web", which the port parser refuses.
        if (t.empty() || t[0] == '#') continue;
        // The first "=" divides key from value, so a value may itself contain "=".
        auto eq = t.find('=');
        if (eq == std::string::npos) return path + ":" + std::to_string(number) + ": expected \"key = value\"";
        if (auto err = applySetting(trim(t.substr(0, eq)), trim(t.substr(eq + 1)), settings))
            return path + ":" + std::to_string(number) + ": " + *err;
    }
    // The loop ends in the same way at the end of the file and on a read error; bad() tells them
    // apart, so a file that was cut short by an error is not taken as complete.
    if (in.bad()) return "cannot read settings file " + path;
    return std::nullopt;
}

// Options come as "--key=value" or "--key value"; other arguments are appended to positional,
// which is not cleared first.
std::optional<std::string> parseArguments(const std::vector<std::string>& args, Settings& settings,
                                          std::vector<std::string>& positional) {
    struct Pair {
        std::string key, value;
    };
    // Options are gathered before any is applied, since a --config further right must still act
    // before the options to its left. With "--port=9000 --config f" and "port = 8080" in f, the
    // port ends as 9000.
    std::vector<Pair> pairs;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A single dash does not make an option, and a bare "--" is kept as a positional argument
        // without ending the options.
        if (a.rfind("--", 0) != 0 || a.size() == 2) {
            positional.push_back(a);
            continue;
        }
        std::string key = a.substr(2), value;
        auto eq = key.find('=');
        if (eq != std::string::npos) {
            // The value is copied out before the key is cut: "db=a=b" gives the value "a=b", then
            // the key "db".
            value = key.substr(eq + 1);
            key.resize(eq);
        } else {
            if (i + 1 >= args.size()) return "option --" + key + " needs a value";
            // The next argument is taken whatever it looks like, even if it starts with "--", and
            // the index moves past it so that it is not read again. On/off settings need a value
            // as well.
            value = args[++i];
        }
        pairs.push_back({key, value});
    }
    for (const auto& p : pairs) {
        // Several files load in the order given, so a later file overrides an earlier one.
        if (p.key == "config") {
            if (auto err = loadSettingsFile(p.value, settings)) return err;
        }
    }
    for (const auto& p : pairs) {
        if (p.key == "config") continue;
        if (auto err = applySetting(p.key, p.value, settings)) return err;
    }
    return std::nullopt;
}

std::string settingsHelp() {
    // A fresh Settings supplies the defaults shown, so the help does not change with loaded files
    // or options.
    Settings defaults;
    std::string out;
    for (const auto& o : options()) {
        out += "  --";
        out += o.name;
        out += "=VALUE  ";
        out += o.help;
        out += " (default: " + o.show(defaults) + ")\n";
    }
    return out;
}

}  // namespace sproutle::server
