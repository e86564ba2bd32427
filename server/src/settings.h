// What an operator can set, from a settings file and the command line (the command line wins).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sproutle::server {

struct Settings {
    // Where to listen. Loopback unless the operator opens it up on purpose.
    std::string listen = "127.0.0.1";
    int port = 8080;       // 0 picks a free port (see portFile)
    std::string portFile;  // the bound port is written here once listening
    std::string db = "sproutle-server.db";
    bool syncFull = true;        // synchronous=FULL: an issued code survives a power cut
    int threads = 8;             // event loops serving the connections
    int workers = 16;            // threads for the requests that wait on the database
    int queueDeadlineMs = 2000;  // longer in the workers' queue: answered 503 without the database
    int dbConnections = 16;      // PostgreSQL connections kept open (SQLite: one)

    // Connection limits. An idle or slow connection costs a socket, not a thread.
    int maxConnections = 16000;         // open at once; more are refused at accept
    int maxConnectionsPerAddress = 64;  // open at once from one address (IPv6: one /64)
    int requestTimeoutMs = 10000;       // a request's line and headers must arrive within this
    int keepAliveTimeoutS = 5;          // an idle connection is closed after this
    int keepAliveMax = 100;             // requests per connection
    int maxRequestBytes = 8192;         // request line and headers together

    // Invitation codes issued through action=create.
    std::vector<std::string> apps = {"org.quillon.sproutle"};  // empty: any well-formed id
    int inviteUses = 10;                                       // redemptions of one invitation code
    int inviteCoinsMax = 50;                                   // largest reward a client may ask to be stored with its code
    int inviteTtlDays = 0;                                     // 0: invitation codes never expire
    std::int64_t maxCodes = 10000000;                          // stop issuing beyond this many live codes
    int purgeIntervalS = 600;                                  // dead codes are deleted at start and this often

    // Per-address rate limits (token buckets: a burst, then so many per minute).
    double redeemPerMinute = 10;
    int redeemBurst = 10;
    double createPerMinute = 10;
    int createBurst = 10;
    // Issuing per network (IPv4 /24, IPv6 /48), so one hoster's many addresses cannot fill the
    // store for everyone.
    double createNetworkPerMinute = 30;
    int createNetworkBurst = 60;
    int rateTableSize = 100000;  // addresses tracked at once

    // Reverse proxies whose X-Forwarded-For is believed. Behind a proxy every request comes from
    // the proxy's address, so without this all players would share one rate-limit bucket.
    std::vector<std::string> trustedProxies;

    // Web pages allowed to call the service from a browser ("*": any); empty: none.
    std::vector<std::string> allowedOrigins;

    bool accessLog = true;
};

// Applies "key = value" lines (blank lines and lines starting with '#' are skipped) from a file.
// Returns an error naming the file, the line and the fault, or nothing on success.
std::optional<std::string> loadSettingsFile(const std::string& path, Settings& settings);

// Applies one setting by its name (the long option without its dashes).
std::optional<std::string> applySetting(const std::string& key, const std::string& value, Settings& settings);

// Splits "--key=value" / "--key value" arguments; "--config FILE" is read first wherever it
// appears, so the other options on the command line override the file. Arguments that are not
// options are returned in order in positional.
std::optional<std::string> parseArguments(const std::vector<std::string>& args, Settings& settings,
                                          std::vector<std::string>& positional);

// Text listing every setting with its default, for --help.
std::string settingsHelp();

// Strict decimal reading: digits only (no sign, blanks or leading '+'), within [min, max].
std::optional<std::int64_t> parseDecimal(const std::string& text, std::int64_t min, std::int64_t max);

}  // namespace sproutle::server
