// sproutle-server: runs the game's web service, or adds an operator coupon to its database.
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "codes.h"
#include "service.h"
#include "settings.h"
#include "store.h"

using namespace sproutle::server;

namespace {

// Takes the stream because --help is a result for standard output, while a wrong command line
// belongs on standard error.
void usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: sproutle-server [--config FILE] [--SETTING=VALUE ...]\n"
                 "       sproutle-server add-coupon CODE COINS USES [EXPIRES] [--db FILE | --config FILE]\n"
                 "\n"
                 "add-coupon stores an operator coupon valid for every app: CODE is 8 letters or\n"
                 "digits (stored in capitals), COINS 1 to %lld, USES 1 to %lld, EXPIRES a Unix time\n"
                 "or a date YYYY-MM-DD (valid through that day, UTC); without it, it never expires.\n"
                 "\n"
                 "settings (also as \"name = value\" lines in the --config file):\n%s",
                 static_cast<long long>(kMaxCoins), static_cast<long long>(kMaxUses), settingsHelp().c_str());
}

// Unix time from which the coupon is refused.
std::optional<std::int64_t> parseExpiry(const std::string& text) {
    // Tried before the date form, so digits alone such as 20270101 mean that many seconds and not
    // a day.
    if (auto t = parseDecimal(text, 1, 253402300799LL)) return t;
    int y = 0, m = 0, d = 0;
    char tail = 0;
    // The trailing %c must find nothing: a count of 3 means the day ended the text, and 4 means
    // something followed it.
    if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 || text[4] != '-' ||
        text[7] != '-')
        return std::nullopt;
    if (y < 1970 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    // timegm rolls a day that does not exist into the next month: 2027-02-30 becomes 2 March, so
    // the day read back is 2 and not 30.
    std::time_t start = timegm(&tm);
    std::tm back{};
    gmtime_r(&start, &back);
    if (back.tm_mday != d || back.tm_mon != m - 1) return std::nullopt;  // 2027-02-30 and the like
    // The day itself still counts, so the bound is the start of the next one: 1970-01-01 starts at
    // 0 and gives 86400.
    return static_cast<std::int64_t>(start) + 86400;
}

// Exit status 2 means the arguments were refused, 1 that the database failed or the code is taken,
// and 0 that the coupon is stored.
int addCoupon(const Settings& settings, const std::vector<std::string>& args) {
    // args[0] is the command word itself, so four entries come without EXPIRES and five with it.
    if (args.size() < 4 || args.size() > 5) {
        usage(stderr);
        return 2;
    }
    auto code = normalizeCode(args[1]);
    auto coins = parseDecimal(args[2], 1, kMaxCoins);
    auto uses = parseDecimal(args[3], 1, kMaxUses);
    // 0 stands for a coupon that does not expire. parseExpiry() cannot return it, as its smallest
    // results are 1 for a number and 86400 for a date.
    std::optional<std::int64_t> expires = std::int64_t{0};
    if (args.size() == 5) expires = parseExpiry(args[4]);
    if (!code) {
        std::fprintf(stderr, "add-coupon: CODE must be exactly 8 letters or digits\n");
        return 2;
    }
    if (!coins) {
        std::fprintf(stderr, "add-coupon: COINS must be a whole number from 1 to %lld\n", static_cast<long long>(kMaxCoins));
        return 2;
    }
    if (!uses) {
        std::fprintf(stderr, "add-coupon: USES must be a whole number from 1 to %lld\n", static_cast<long long>(kMaxUses));
        return 2;
    }
    if (!expires) {
        std::fprintf(stderr, "add-coupon: EXPIRES must be a Unix time or a date YYYY-MM-DD\n");
        return 2;
    }
    // The store is opened after the arguments have parsed, so a mistyped number or code does not
    // touch the database.
    std::string error;
    auto store = CouponStore::open(settings.db, settings.syncFull, error);
    if (!store) {
        std::fprintf(stderr, "add-coupon: %s\n", error.c_str());
        return 1;
    }
    std::int64_t now = std::time(nullptr);
    // Equality is refused as well, since a coupon is dead from the second it names. Today's date
    // passes, because it stands for the coming midnight.
    if (*expires != 0 && *expires <= now) {
        std::fprintf(stderr, "add-coupon: EXPIRES lies in the past\n");
        return 2;
    }
    switch (store->addCoupon(*code, *coins, *uses, *expires, now, error)) {
    case CouponStore::AddResult::Added:
        // The operator typed the code, so it may be shown back to them here.
        std::printf("added coupon %s: %lld coins, %lld uses%s\n", code->c_str(), static_cast<long long>(*coins),
                    static_cast<long long>(*uses),
                    *expires ? (", refused from Unix time " + std::to_string(*expires)).c_str() : "");
        return 0;
    case CouponStore::AddResult::Exists:
        std::fprintf(stderr, "add-coupon: the code %s is taken already; nothing changed\n", code->c_str());
        return 1;
    case CouponStore::AddResult::Failed: break;
    }
    std::fprintf(stderr, "add-coupon: %s\n", error.c_str());
    return 1;
}

// The temporary name lies in the same directory, hence normally on the same file system, which
// rename() needs to replace the old file in one step.
bool writePortFile(const std::string& path, int port) {
    // Written aside and renamed, so a reader never sees half a number.
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << port << "\n";
        // Closed before the check because buffered output may fail as late as the flush; a failed
        // open shows up in the same test.
        out.close();
        if (!out) return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// Every open connection is a descriptor: take all the system allows.
void raiseDescriptorLimit(int wanted) {
    // Raises the soft limit to wanted or to the hard limit, whichever is lower, and does not lower
    // it. With wanted 1088, a soft limit of 1024 and a hard limit of 4096 it becomes 1088; with a
    // hard limit of 1000 it stays at 1024 or below.
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return;
    rlim_t target = std::min<rlim_t>(lim.rlim_max, static_cast<rlim_t>(wanted));
    if (lim.rlim_cur < target) {
        lim.rlim_cur = target;
        (void)setrlimit(RLIMIT_NOFILE, &lim);
    }
    // The limit is read again because the result of setrlimit() is ignored. Falling short is a
    // warning and not an error. Taking off the 64 that serve() added gives back the configured
    // number.
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < static_cast<rlim_t>(wanted))
        std::fprintf(stderr,
                     "sproutle-server: only %llu descriptors allowed; max-connections %d "
                     "cannot all be open (raise LimitNOFILE)\n",
                     static_cast<unsigned long long>(lim.rlim_cur), wanted - 64);
}

int serve(const Settings& settings) {
    raiseDescriptorLimit(settings.maxConnections + 64);
    std::string error;
    auto store = CouponStore::open(settings.db, settings.syncFull, error, settings.dbConnections);
    if (!store) {
        std::fprintf(stderr, "sproutle-server: %s\n", error.c_str());
        return 1;
    }

    // Signals are taken by one thread with sigwait, so the workers never see them.
    sigset_t stopSignals;
    // The mask is set before Service and the waiter exist, as new threads inherit it. A stop
    // signal that arrives before the waiter runs stays pending until sigwait() takes it.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a connection the client has closed then fails with an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);

    // Declared after store, so it is destroyed first and its reference stays valid to the end.
    Service service(settings, *store);
    int port = service.bind(error);
    if (port < 0) {
        std::fprintf(stderr, "sproutle-server: %s\n", error.c_str());
        return 1;
    }
    // Written after bind() has succeeded, since the port comes from there.
    if (!settings.portFile.empty() && !writePortFile(settings.portFile, port)) {
        std::fprintf(stderr, "sproutle-server: cannot write port file %s\n", settings.portFile.c_str());
        return 1;
    }

    // A worker blocked on a database that stopped answering would hold the stop for as long as
    // it does: after 10 s the process leaves without it. Nothing is lost, as every claim and
    // issue is one transaction, committed or not.
    std::mutex stopMutex;
    std::condition_variable stopCv;
    bool ran = false;
    // From here on every way out has to join this thread: destroying a std::thread that is still
    // joinable ends the process.
    std::thread waiter([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        if (sig == 0) return;
        service.stop();
        std::unique_lock lock(stopMutex);
        // The predicate covers a run() that ended before the wait began; without it that
        // notification would be lost and the full 10 s would pass.
        if (!stopCv.wait_for(lock, std::chrono::seconds(10), [&] { return ran; })) {
            std::fprintf(stderr,
                         "sproutle-server: requests still wait on the database 10 s after the stop; leaving without them\n");
            // Skips destructors on purpose, as they would wait for the same blocked worker.
            std::_Exit(1);
        }
    });
    bool ok = service.run();
    {
        // ran is changed under the mutex so the waiter cannot miss the change between testing it
        // and going to sleep.
        std::lock_guard lock(stopMutex);
        ran = true;
    }
    stopCv.notify_all();
    // run() also ends on its own if the accept loop fails: wake the waiter so it can be joined.
    pthread_kill(waiter.native_handle(), SIGTERM);
    // The waiter uses service and the locals above by reference, so it must be finished before
    // they go out of scope.
    waiter.join();
    std::fprintf(stderr, "sproutle-server: stopped\n");
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Looked for ahead of parsing, so help is printed even beside a setting that would be refused.
    for (const auto& a : args) {
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        }
    }
    Settings settings;
    std::vector<std::string> positional;
    if (auto err = parseArguments(args, settings, positional)) {
        std::fprintf(stderr, "sproutle-server: %s\n", err->c_str());
        return 2;
    }
    if (!positional.empty() && positional[0] == "add-coupon") return addCoupon(settings, positional);
    if (!positional.empty()) {
        std::fprintf(stderr, "sproutle-server: unknown command \"%s\"\n", positional[0].c_str());
        usage(stderr);
        return 2;
    }
    return serve(settings);
}
