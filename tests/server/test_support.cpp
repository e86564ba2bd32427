#include "test_support.h"

#include "raw_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace sproutle::server::test {

std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

std::string freshDatabase(Backend backend, const TempDir& dir) {
    static int counter = 0;
    static std::mutex m;
    std::lock_guard lock(m);
    ++counter;
    if (backend == Backend::Sqlite) return dir.file("coupons" + std::to_string(counter) + ".db");
    const char* state = std::getenv("SPROUTLE_TEST_PG_STATE");
    if (!state)
        throw std::runtime_error(
            "SPROUTLE_TEST_PG_STATE is not set: run the tests through ctest, which starts a throwaway PostgreSQL");
    std::string admin;
    std::ifstream(std::string(state) + "/url") >> admin;
    if (admin.empty()) throw std::runtime_error(std::string("no PostgreSQL address in ") + state + "/url");
    std::string name = "t" + std::to_string(getpid()) + "_" + std::to_string(counter);
    PGconn* c = PQconnectdb(admin.c_str());
    bool ok = PQstatus(c) == CONNECTION_OK;
    std::string error = PQerrorMessage(c);
    if (ok) {
        // The name is made here of digits and letters only.
        PGresult* r = PQexec(c, ("CREATE DATABASE " + name).c_str());
        ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        error = PQerrorMessage(c);
        PQclear(r);
    }
    PQfinish(c);
    if (!ok) throw std::runtime_error("cannot create a test database: " + error);
    return admin.substr(0, admin.rfind('/') + 1) + name;
}

Child spawn(const std::vector<std::string>& args, const std::string& outputFile) {
    std::vector<char*> argv;
    std::string bin = SPROUTLE_SERVER_BIN;
    argv.push_back(bin.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec: the test process has threads.
        int fd = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
        }
        execv(bin.c_str(), argv.data());
        _exit(127);
    }
    return {pid, outputFile};
}

int waitExit(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int waitForPortFile(const std::string& portFile) {
    for (int i = 0; i < 500; ++i) {
        int port = 0;
        std::ifstream in(portFile);
        if (in >> port && port > 0) return port;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

std::string rawExchange(int port, const std::string& request, const std::string& source, std::chrono::milliseconds wait) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return {};
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    std::string out;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
        connectSocket(fd, reinterpret_cast<sockaddr*>(&to), sizeof to)) {
        // The server may close early on an oversized request: what it said is read all the same.
        (void)sendAll(fd, request.data(), request.size());
        out = readUntilClosed(fd, wait);
    }
    ::close(fd);
    return out;
}

int openConnection(int port, const std::string& bytes) { return openConnectionFrom(port, "127.0.0.1", bytes); }

int openConnectionFrom(int port, const std::string& source, const std::string& bytes) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        ::close(fd);
        return -1;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (!connectSocket(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) || !sendAll(fd, bytes.data(), bytes.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int rawStatus(const std::string& reply) {
    if (reply.rfind("HTTP/1.1 ", 0) != 0 || reply.size() < 12) return -1;
    return std::atoi(reply.substr(9, 3).c_str());
}

std::string rawBody(const std::string& reply) {
    auto at = reply.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : reply.substr(at + 4);
}

}  // namespace sproutle::server::test
