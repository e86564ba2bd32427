/*
 * Runs the web service as a child process for the economy tests and wraps the headless platform
 * around it. ServiceProcess keeps the database, logs and port file in one temporary folder, so a
 * stop followed by a start finds the same data. EconomyTest first points the game at an address
 * nobody serves. Only after startService has read the port from the child's port file does it
 * switch the settings to base(). Replies then arrive while waitForReplies runs frames.
 */
#include "EconomyFixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Settings.h"
#include "io/HttpClient.h"

extern char** environ;

using namespace engine;

namespace {
#ifdef SPROUTLE_SERVER_BIN
const char* kServerBin = SPROUTLE_SERVER_BIN;
#else
const char* kServerBin = nullptr;
#endif

// Runs `args` (args[0] is the program) with standard error into `logFile`; the child's pid or -1.
pid_t spawn(const std::vector<std::string>& args, const std::string& logFile) {
    // The array borrows the characters of `args` and must end in a null pointer, so `args` has to
    // stay alive and unchanged until posix_spawn returns.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // O_APPEND keeps what an earlier run in the same folder wrote, so the log spans restarts.
    posix_spawn_file_actions_addopen(&actions, 2, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns an error number instead of setting errno, and `pid` means something only
    // when that number is 0.
    return rc == 0 ? pid : -1;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
}  // namespace

ServiceProcess::ServiceProcess() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "sproutle-economy-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy. If it
    // fails, dir_ stays empty and the destructor removes nothing.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) dir_ = buf.data();
}

ServiceProcess::~ServiceProcess() {
    stop();
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

bool ServiceProcess::start(int port) {
    if (!kServerBin) {
        error_ = "the web service was not built";
        return false;
    }
    if (running()) return true;
    const std::string portFile = dir_ + "/port";
    // A port file left by an earlier run would satisfy the loop below at once, with the old port.
    std::filesystem::remove(portFile);
    pid_ = spawn({kServerBin,
                  "--db",
                  dir_ + "/service.db",
                  "--port",
                  std::to_string(port),
                  "--port-file",
                  portFile,
                  "--sync-full",
                  "off",
                  "--access-log",
                  "off",
                  "--threads",
                  "2",
                  "--redeem-burst",
                  "1000",
                  "--redeem-per-minute",
                  "1000",
                  "--create-burst",
                  "1000",
                  "--create-per-minute",
                  "1000"},
                 dir_ + "/service.log");
    if (pid_ <= 0) {
        error_ = "could not start " + std::string(kServerBin);
        return false;
    }
    // Up to 500 polls with 20 ms sleeps, about ten seconds. A missing or empty file reads as "",
    // which just means another round.
    for (int i = 0; i < 500; ++i) {
        std::string text = readFile(portFile);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        if (!text.empty() && std::atoi(text.c_str()) > 0) {
            port_ = std::atoi(text.c_str());
            return true;
        }
        int status = 0;
        // With WNOHANG, waitpid gives 0 while the child lives and its pid once it has ended. That
        // call also reaps it, so pid_ is cleared and stop() cannot signal a pid the system may
        // have reused.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = "the web service ended at start: " + readFile(dir_ + "/service.log");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error_ = "the web service did not report its port";
    stop();
    return false;
}

// Asks with SIGTERM, waits about five seconds (250 × 20 ms), then kills and waits without limit.
// Harmless when nothing runs. port_ keeps its last value.
void ServiceProcess::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 250; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::string ServiceProcess::base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

bool ServiceProcess::addCoupon(const std::string& code, int coins, int uses) {
    if (!kServerBin) return false;
    pid_t pid = spawn({kServerBin, "add-coupon", code, std::to_string(coins), std::to_string(uses), "--db", dir_ + "/service.db"},
                      dir_ + "/cli.log");
    if (pid <= 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    // The exit code is meaningful only after a normal exit, so a command ended by a signal counts
    // as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void EconomyTest::startPlatform(int height, const std::string& overrides) {
    PlatformOptions o;
    o.overrides = overrides;
    // 15 January 2027, 08:00 UTC.
    o.epoch = 1800000000;
    bootPlatform(height, o);
    // Nothing answers here until a test starts the service.
    Settings::get().webServiceBase = "http://127.0.0.1:9/";
    HostRecorder::RecordOptions r;
    r.rawHostMessages = true;
    r.markGivenParams = true;
    startRecording(r);
}

void EconomyTest::TearDown() {
    HttpClient::getInstance().shutdown();
    // A CannedTransport refers to local variables of the test body, which are gone by now, so the
    // client must not keep it for the next test.
    HttpClient::getInstance().setTransport(createCurlTransport());
    HeadlessTest::TearDown();
    service.stop();
}

void EconomyTest::startService() {
    // A failed ASSERT leaves only this function: the calling test goes on, with the settings still
    // at the unserved address.
    ASSERT_TRUE(service.start()) << service.error();
    Settings::get().webServiceBase = service.base();
}

bool EconomyTest::waitForReplies(double seconds) {
    // Replies come from another process: give it real time as well as frames.
    const int frames = static_cast<int>(seconds * 60);
    // The default 10 seconds gives 600 rounds, each sleeping at least 2 ms, so at least 1.2 real
    // seconds. With nothing pending it returns before running any frame.
    for (int i = 0; i < frames; ++i) {
        if (HttpClient::getInstance().pendingRequests() == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        frame();
    }
    return HttpClient::getInstance().pendingRequests() == 0;
}

std::vector<std::string> EconomyTest::hostMessageNames() const {
    std::vector<std::string> out;
    for (const std::string& m : hostMessages) out.push_back(hostMessageName(m));
    return out;
}
