// Plain-socket sending and reading for the server tests and the request fuzz target. A signal
// arriving meanwhile (libFuzzer's timeout alarm, a profiler) only interrupts a wait, so every
// call here goes on with the time that is left rather than take it for the server's answer.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include <sys/socket.h>

namespace sproutle::server::test {

// connect() on a blocking socket; one a signal interrupted is waited for (it goes on in the
// background). False with errno set when it failed.
bool connectSocket(int fd, const sockaddr* to, socklen_t size);

// Sends every byte; false when the peer stopped taking them (it may close early on a request it
// refuses).
bool sendAll(int fd, const char* data, std::size_t size);

// Everything that arrives until the peer closes the connection or the wait runs out.
std::string readUntilClosed(int fd, std::chrono::milliseconds wait);

}  // namespace sproutle::server::test
