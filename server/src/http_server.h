// The service's HTTP layer on libmicrohttpd in its epoll mode: an idle or slow connection costs a
// socket, not a thread. On top of the library it adds what the library does not do on its own: a
// deadline for each request's headers, a cap on the connections one address may hold open, a
// cap on requests per connection, and counts for the metrics.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

struct MHD_Daemon;
struct MHD_Connection;

namespace sproutle::server {

struct HttpLimits {
    unsigned threads = 8;                             // event loops
    unsigned maxConnections = 16000;                  // open at once, all addresses together
    unsigned maxPerAddress = 64;                      // open at once from one address (IPv6: one /64)
    std::chrono::milliseconds headerDeadline{10000};  // a request's line and headers must arrive within it
    unsigned idleTimeoutS = 5;                        // an idle kept connection is closed after it
    unsigned maxRequestsPerConnection = 100;
    std::size_t maxRequestBytes = 8192;      // request line and headers
    std::vector<std::string> uncappedPeers;  // trusted proxies carry many players
    unsigned workers = 16;                   // threads for requests that wait on the database
    // A request waiting longer than this for a worker, or finding this many ahead of it, is
    // answered as overloaded: under a flood the service sheds load instead of piling it up.
    std::chrono::milliseconds queueDeadline{2000};
    std::size_t maxQueued = 1024;
};

struct HttpRequest {
    std::string method;
    std::string path;           // without the query
    std::string peer;           // the connecting address
    bool declaresBody = false;  // Content-Length above 0 or Transfer-Encoding
    // The workers are too far behind to take it: answer at once without the database.
    bool overloaded = false;
    // Every query argument in order, decoded; a key without '=' has an empty value.
    std::vector<std::pair<std::string, std::string>> query;
    // The values of a header, in order (a name may be repeated).
    std::function<std::vector<std::string>(const char* name)> header;

    // The single value of a query argument; nothing when it is missing or given more than once.
    std::optional<std::string> single(const std::string& name) const;
};

struct HttpReply {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool close = false;   // close the connection after this reply
    std::string logNote;  // what the handler decided, for the access log
};

// Counts of the open connections, for the metrics.
struct HttpGauges {
    std::atomic<std::int64_t> open{0};
    std::atomic<std::int64_t> refusedPerAddress{0};
    std::atomic<std::int64_t> cutAtDeadline{0};
    std::atomic<std::int64_t> shed{0};    // requests answered as overloaded
    std::atomic<std::int64_t> queued{0};  // requests waiting for a worker now
};

class HttpServer {
public:
    using Handler = std::function<HttpReply(const HttpRequest&)>;
    // Called once per request, after its reply was sent or the request given up. req and reply
    // are null when the handler never saw it; outcome then says why.
    using Finished = std::function<void(const HttpRequest*, const HttpReply*, double seconds, const std::string& peer,
                                        const std::string& uri, const char* outcome)>;

    // Called with each reply just before it is sent (for the access log, which so never lags
    // behind what a client has seen).
    using Answered = std::function<void(const HttpRequest&, const HttpReply&)>;

    // True for the requests whose handler waits on the database: they run on a worker.
    using OffLoop = std::function<bool(const HttpRequest&)>;

    HttpServer(HttpLimits limits, Handler handler, OffLoop offLoop, Answered answered, Finished finished);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and listens; returns the port or -1 with error set.
    int bind(const std::string& address, int port, std::string& error);
    // Serves until stop(); false when the library could not start.
    bool run(std::string& error);
    void stop();

    const HttpGauges& gauges() const { return gauges_; }

    struct Conn;

private:
    friend struct HttpHooks;
    void sweep();
    enum class Posted { Queued, Full, Closed };
    Posted post(std::function<void()> job);
    void work();

    HttpLimits limits_;
    Handler handler_;
    OffLoop offLoop_;
    Answered answered_;
    Finished finished_;
    int listenFd_ = -1;
    MHD_Daemon* daemon_ = nullptr;
    HttpGauges gauges_;

    std::mutex mutex_;  // guards the tables below
    std::unordered_map<std::string, unsigned> perAddress_;
    std::map<Conn*, std::unique_ptr<Conn>> conns_;

    std::mutex jobsMutex_;
    std::condition_variable jobsCv_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> workers_;
    bool jobsClosed_ = true;

    std::mutex stopMutex_;
    std::condition_variable stopCv_;
    bool stopRequested_ = false;
};

}  // namespace sproutle::server
