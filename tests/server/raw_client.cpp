/*
 * Connects, sends and reads on plain sockets, going back to waiting whenever a signal interrupts a
 * call. Callers connect first, then send, then read until the peer closes; the descriptor stays
 * theirs to close, on failure too.
 */
#include "raw_client.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace sproutle::server::test {

bool connectSocket(int fd, const sockaddr* to, socklen_t size) {
    if (::connect(fd, to, size) == 0) return true;
    if (errno != EINTR) return false;
    for (;;) {
        // Calling connect again would fail while the first attempt is under way, so wait until the
        // socket is writable.
        pollfd p{fd, POLLOUT, 0};
        int ready = ::poll(&p, 1, 5000);
        if (ready < 0 && errno == EINTR) continue;
        // A poll that times out leaves errno alone, so it is set here for the caller.
        if (ready == 0) errno = ETIMEDOUT;
        if (ready <= 0) return false;
        // Writable only means the attempt has ended; SO_ERROR tells how.
        int error = 0;
        socklen_t len = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return false;
        errno = error;
        return error == 0;
    }
}

bool sendAll(int fd, const char* data, std::size_t size) {
    std::size_t sent = 0;
    while (sent < size) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the
        // process.
        ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::string readUntilClosed(int fd, std::chrono::milliseconds wait) {
    using Clock = std::chrono::steady_clock;
    // Fixed once, so neither signals nor trickling data extend the wait.
    const auto deadline = Clock::now() + wait;
    std::string out;
    char buf[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace sproutle::server::test
