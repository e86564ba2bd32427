// An httplib server whose connections have hard limits the library does not set on its own: a
// cap on the bytes of one request (line, headers and body) and a deadline for the whole request,
// so neither a flood of headers nor a client sending one byte at a time can hold a worker.
#pragma once

#include <httplib.h>

#include <chrono>

namespace sproutle::server {

struct ConnectionLimits {
    std::size_t maxRequestBytes = 8192;
    std::chrono::milliseconds readTimeout{5000};
    std::chrono::milliseconds writeTimeout{5000};
    std::chrono::milliseconds requestTimeout{10000};
    std::chrono::seconds keepAliveTimeout{5};
    std::size_t keepAliveMax = 20;
    std::size_t threads = 8;
    // Connections accepted but waiting for a free worker; beyond this they get an immediate 503
    // instead of holding a descriptor and memory in an endless queue.
    std::size_t maxQueued = 256;
};

class BoundedServer : public httplib::Server {
public:
    explicit BoundedServer(const ConnectionLimits& limits);

    // True while the worker thread calling it is answering a request that overran its size cap
    // (the error handler turns the library's 400 into a 431 with it).
    static bool currentRequestTooLarge();

    // The peer of the connection the calling worker thread serves (for log lines about requests
    // the library gave up on before it filled in their address).
    static std::string currentPeerAddress();

    // The library listens with a backlog of 5, which drops connections under any burst; call
    // after binding.
    bool widenBacklog(int backlog);

private:
    bool process_and_close_socket(socket_t sock) override;

    ConnectionLimits limits_;
};

}  // namespace sproutle::server
