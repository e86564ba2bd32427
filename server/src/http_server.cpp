#include "http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "rate_limiter.h"

namespace sproutle::server {

using Clock = std::chrono::steady_clock;

// What the server keeps per open connection (its socket context).
struct HttpServer::Conn {
    int fd = -1;
    std::string peer;
    std::string capKey;              // empty: not counted against a per-address cap
    Clock::time_point waitingSince;  // start of the wait for the next request's headers
    bool busy = false;               // headers in, reply not finished
    unsigned requests = 0;
};

namespace {

// Per request, from its request line to its end.
struct RequestState {
    Clock::time_point start;
    std::string uri;
    bool seen = false;        // the library called once with the headers
    bool handled = false;     // a reply is being made or queued
    bool dispatched = false;  // handed to a worker; the connection is suspended meanwhile
    unsigned served = 0;      // requests on its connection so far, this one included
    HttpRequest request;
    HttpReply reply;
};

std::string addressText(const sockaddr* sa) {
    char buf[INET6_ADDRSTRLEN] = {};
    if (sa->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
        return buf;
    }
    if (sa->sa_family == AF_INET6) {
        const auto* a6 = reinterpret_cast<const sockaddr_in6*>(sa);
        // A dual-stack socket shows IPv4 clients as ::ffff:a.b.c.d: limit them as IPv4.
        if (IN6_IS_ADDR_V4MAPPED(&a6->sin6_addr)) {
            inet_ntop(AF_INET, &a6->sin6_addr.s6_addr[12], buf, sizeof buf);
            return buf;
        }
        inet_ntop(AF_INET6, &a6->sin6_addr, buf, sizeof buf);
        return buf;
    }
    return {};
}

// With their lengths: a decoded %00 must stay in the value ("ABCDEFGH%00x" is no code), not end it.
MHD_Result collectArgument(void* cls, MHD_ValueKind, const char* key, std::size_t keySize, const char* value,
                           std::size_t valueSize) {
    auto* out = static_cast<std::vector<std::pair<std::string, std::string>>*>(cls);
    out->emplace_back(key ? std::string(key, keySize) : std::string(), value ? std::string(value, valueSize) : std::string());
    return MHD_YES;
}

// "Content-Length : 5" is no header the library knows, but a proxy in front may take it for
// one: a request that names a header with blanks in it is refused like one with a body.
bool hasBlankInHeaderName(MHD_Connection* c) {
    bool found = false;
    MHD_get_connection_values(
        c, MHD_HEADER_KIND,
        [](void* cls, MHD_ValueKind, const char* key, const char*) -> MHD_Result {
            if (key && std::strpbrk(key, " \t")) *static_cast<bool*>(cls) = true;
            return MHD_YES;
        },
        &found);
    return found;
}

struct HeaderQuery {
    const char* name;
    std::vector<std::string> values;
};

MHD_Result collectHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto* q = static_cast<HeaderQuery*>(cls);
    if (key && strcasecmp(key, q->name) == 0) q->values.emplace_back(value ? value : "");
    return MHD_YES;
}

std::vector<std::string> headerValues(MHD_Connection* c, const char* name) {
    HeaderQuery q{name, {}};
    MHD_get_connection_values(c, MHD_HEADER_KIND, collectHeader, &q);
    return q.values;
}

std::size_t headerBytes(MHD_Connection* c) {
    std::size_t total = 0;
    MHD_get_connection_values(
        c, MHD_HEADER_KIND,
        [](void* cls, MHD_ValueKind, const char* key, const char* value) -> MHD_Result {
            *static_cast<std::size_t*>(cls) += std::strlen(key ? key : "") + std::strlen(value ? value : "") + 4;
            return MHD_YES;
        },
        &total);
    return total;
}

void logFromLibrary(void*, const char*, va_list) {
    // The library's own messages are about single bad clients; the access log covers them.
}

}  // namespace

std::optional<std::string> HttpRequest::single(const std::string& name) const {
    std::optional<std::string> found;
    for (const auto& [k, v] : query) {
        if (k != name) continue;
        if (found) return std::nullopt;
        found = v;
    }
    return found;
}

struct HttpHooks {
    static MHD_Result accept(void* cls, const sockaddr* addr, socklen_t) {
        auto* self = static_cast<HttpServer*>(cls);
        std::string peer = addressText(addr);
        const auto& free = self->limits_.uncappedPeers;
        if (std::find(free.begin(), free.end(), peer) != free.end()) return MHD_YES;
        std::lock_guard lock(self->mutex_);
        auto it = self->perAddress_.find(rateKeyForAddress(peer));
        if (it != self->perAddress_.end() && it->second >= self->limits_.maxPerAddress) {
            ++self->gauges_.refusedPerAddress;
            return MHD_NO;
        }
        return MHD_YES;
    }

    static void connection(void* cls, MHD_Connection* c, void** socketCls, MHD_ConnectionNotificationCode toe) {
        auto* self = static_cast<HttpServer*>(cls);
        if (toe == MHD_CONNECTION_NOTIFY_STARTED) {
            auto conn = std::make_unique<HttpServer::Conn>();
            if (const auto* fdInfo = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD)) conn->fd = fdInfo->connect_fd;
            if (const auto* a = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
                conn->peer = addressText(a->client_addr);
            conn->waitingSince = Clock::now();
            const auto& free = self->limits_.uncappedPeers;
            if (std::find(free.begin(), free.end(), conn->peer) == free.end()) conn->capKey = rateKeyForAddress(conn->peer);
            std::lock_guard lock(self->mutex_);
            if (!conn->capKey.empty()) ++self->perAddress_[conn->capKey];
            *socketCls = conn.get();
            self->conns_.emplace(conn.get(), std::move(conn));
            ++self->gauges_.open;
            return;
        }
        // Closed: the library has not closed the socket yet, so the sweeper, holding the same
        // lock, never shuts down a descriptor that already belongs to someone else.
        auto* conn = static_cast<HttpServer::Conn*>(*socketCls);
        if (!conn) return;
        std::lock_guard lock(self->mutex_);
        if (!conn->capKey.empty()) {
            auto it = self->perAddress_.find(conn->capKey);
            if (it != self->perAddress_.end() && --it->second == 0) self->perAddress_.erase(it);
        }
        self->conns_.erase(conn);
        *socketCls = nullptr;
        --self->gauges_.open;
    }

    static void* uri(void*, const char* uri, MHD_Connection*) {
        auto* st = new RequestState();
        st->start = Clock::now();
        st->uri = uri ? uri : "";
        return st;
    }

    static void completed(void* cls, MHD_Connection* c, void** reqCls, MHD_RequestTerminationCode toe) {
        auto* self = static_cast<HttpServer*>(cls);
        std::unique_ptr<RequestState> st(static_cast<RequestState*>(*reqCls));
        *reqCls = nullptr;
        if (const auto* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT)) {
            if (auto* conn = static_cast<HttpServer::Conn*>(info->socket_context)) {
                std::lock_guard lock(self->mutex_);
                conn->busy = false;
                conn->waitingSince = Clock::now();
            }
        }
        if (!st || !self->finished_) return;
        double seconds = std::chrono::duration<double>(Clock::now() - st->start).count();
        std::string peer;
        if (const auto* a = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS)) peer = addressText(a->client_addr);
        const char* outcome = "refused by the HTTP layer (malformed or too large)";
        if (toe == MHD_REQUEST_TERMINATED_TIMEOUT_REACHED) outcome = "timed out";
        if (toe == MHD_REQUEST_TERMINATED_CLIENT_ABORT || toe == MHD_REQUEST_TERMINATED_READ_ERROR)
            outcome = "closed before the request was complete";
        if (toe == MHD_REQUEST_TERMINATED_DAEMON_SHUTDOWN) outcome = "cut off by the stop";
        self->finished_(st->handled ? &st->request : nullptr, st->handled ? &st->reply : nullptr, seconds, peer, st->uri,
                        outcome);
    }

    static MHD_Result access(void* cls, MHD_Connection* c, const char* url, const char* method, const char*, const char*,
                             std::size_t* uploadSize, void** reqCls) {
        auto* self = static_cast<HttpServer*>(cls);
        auto* st = static_cast<RequestState*>(*reqCls);
        if (!st) return MHD_NO;  // the library always calls uri() first
        if (st->dispatched) {
            // Resumed: the worker has made the reply.
            st->dispatched = false;
            return queue(self, c, st, uploadSize);
        }
        if (st->handled) {
            // Body bytes of a request already answered (and about to be closed): drop them.
            *uploadSize = 0;
            return MHD_YES;
        }
        bool declaresBody = false;
        for (const auto& v : headerValues(c, "Content-Length"))
            if (v.find_first_not_of('0') != std::string::npos) declaresBody = true;
        if (!headerValues(c, "Transfer-Encoding").empty() || hasBlankInHeaderName(c)) declaresBody = true;
        bool tooLarge = st->uri.size() + headerBytes(c) > self->limits_.maxRequestBytes;
        // A request without a body is answered once the library has all of it (answering
        // earlier makes the library close the connection); one with a body, or too large, is
        // answered at once without reading the body, and the connection closed.
        if (!st->seen && !declaresBody && !tooLarge) {
            st->seen = true;
            return MHD_YES;
        }
        st->handled = true;

        HttpServer::Conn* conn = nullptr;
        if (const auto* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT))
            conn = static_cast<HttpServer::Conn*>(info->socket_context);
        if (conn) {
            std::lock_guard lock(self->mutex_);
            conn->busy = true;
            st->served = ++conn->requests;
        }

        HttpRequest& req = st->request;
        req.method = method ? method : "";
        req.path = url ? url : "";
        if (conn) req.peer = conn->peer;
        MHD_get_connection_values_n(c, MHD_GET_ARGUMENT_KIND, collectArgument, &req.query);
        // A copy of the headers: a worker may read them while the library serves others.
        auto headers = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
        MHD_get_connection_values_n(c, MHD_HEADER_KIND, collectArgument, headers.get());
        req.header = [headers](const char* name) {
            std::vector<std::string> values;
            for (const auto& [k, v] : *headers)
                if (strcasecmp(k.c_str(), name) == 0) values.push_back(v);
            return values;
        };
        req.declaresBody = declaresBody;

        if (tooLarge) {
            st->reply.status = 431;
            st->reply.close = true;
            st->reply.logNote = "refused: request too large";
            return queue(self, c, st, uploadSize);
        }
        // Whatever waits for the database runs on a worker, so the loop goes on serving its
        // other connections meanwhile.
        if (!declaresBody && self->offLoop_ && self->offLoop_(req)) {
            // Suspended before the worker can resume it; when the library calls again, the
            // reply is there.
            st->dispatched = true;
            MHD_suspend_connection(c);
            auto queued = Clock::now();
            auto posted = self->post([self, st, c, queued] {
                if (Clock::now() - queued > self->limits_.queueDeadline) {
                    st->request.overloaded = true;
                    ++self->gauges_.shed;
                }
                st->reply = self->handler_(st->request);
                MHD_resume_connection(c);
            });
            if (posted != HttpServer::Posted::Queued) {
                // Full: answered at once as overloaded; closed (stopping): answered here.
                if (posted == HttpServer::Posted::Full) {
                    st->request.overloaded = true;
                    ++self->gauges_.shed;
                }
                st->reply = self->handler_(st->request);
                MHD_resume_connection(c);
            }
            return MHD_YES;
        }
        st->reply = self->handler_(req);
        return queue(self, c, st, uploadSize);
    }

    static MHD_Result queue(HttpServer* self, MHD_Connection* c, RequestState* st, std::size_t* uploadSize) {
        HttpRequest& req = st->request;
        HttpReply& reply = st->reply;
        // A body that was not read must never be taken for the next request on this connection.
        if (req.declaresBody) reply.close = true;
        if (st->served >= self->limits_.maxRequestsPerConnection) reply.close = true;

        if (self->answered_) self->answered_(req, reply);
        MHD_Response* res =
            MHD_create_response_from_buffer(reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
        if (!res) return MHD_NO;
        for (const auto& [k, v] : reply.headers) MHD_add_response_header(res, k.c_str(), v.c_str());
        if (reply.close) MHD_add_response_header(res, MHD_HTTP_HEADER_CONNECTION, "close");
        MHD_Result ok = MHD_queue_response(c, static_cast<unsigned>(reply.status), res);
        MHD_destroy_response(res);
        if (req.declaresBody) *uploadSize = 0;
        return ok;
    }
};

HttpServer::Posted HttpServer::post(std::function<void()> job) {
    std::lock_guard lock(jobsMutex_);
    if (jobsClosed_ || workers_.empty()) return Posted::Closed;
    if (jobs_.size() >= limits_.maxQueued) return Posted::Full;
    jobs_.push_back(std::move(job));
    ++gauges_.queued;
    jobsCv_.notify_one();
    return Posted::Queued;
}

void HttpServer::work() {
    std::unique_lock lock(jobsMutex_);
    for (;;) {
        jobsCv_.wait(lock, [this] { return jobsClosed_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // closed and drained: every suspended connection is resumed
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        --gauges_.queued;
        lock.unlock();
        job();
        lock.lock();
    }
}

HttpServer::HttpServer(HttpLimits limits, Handler handler, OffLoop offLoop, Answered answered, Finished finished)
    : limits_(std::move(limits)),
      handler_(std::move(handler)),
      offLoop_(std::move(offLoop)),
      answered_(std::move(answered)),
      finished_(std::move(finished)) {}

HttpServer::~HttpServer() {
    stop();
    if (daemon_) MHD_stop_daemon(daemon_);
    if (listenFd_ >= 0) ::close(listenFd_);
}

int HttpServer::bind(const std::string& address, int port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    int gai = getaddrinfo(address.c_str(), service.c_str(), &hints, &found);
    if (gai != 0 || !found) {
        error = "cannot listen on " + address + ":" + service + ": " + gai_strerror(gai);
        return -1;
    }
    int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, found->ai_protocol);
    int yes = 1, no = 0;
    // SO_REUSEADDR for quick restarts, and no SO_REUSEPORT: a second server must not start
    // on a port in use and silently take half its requests.
    bool ok = fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == 0;
    if (ok && found->ai_family == AF_INET6)
        (void)setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);  // "::" serves IPv4 too
    ok = ok && ::bind(fd, found->ai_addr, found->ai_addrlen) == 0 && ::listen(fd, 4096) == 0;
    int saved = errno;
    freeaddrinfo(found);
    if (!ok) {
        if (fd >= 0) ::close(fd);
        error = "cannot listen on " + address + ":" + service + ": " + std::strerror(saved);
        return -1;
    }
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    listenFd_ = fd;
    return ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

bool HttpServer::run(std::string& error) {
    {
        std::lock_guard lock(stopMutex_);
        if (stopRequested_) return true;
    }
    if (listenFd_ < 0) {
        error = "not bound";
        return false;
    }
    // The pool of the library's connection memory holds the request and the reply headers; the
    // request's own cap is checked in access().
    std::size_t pool = limits_.maxRequestBytes * 2 + 65536;
    unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_ITC | MHD_USE_TURBO | MHD_USE_ERROR_LOG | MHD_ALLOW_SUSPEND_RESUME;
    auto fn = [](auto f) { return reinterpret_cast<std::intptr_t>(f); };
    std::vector<MHD_OptionItem> options = {
        // First, so that it also takes the messages about the options below.
        {MHD_OPTION_EXTERNAL_LOGGER, fn(&logFromLibrary), this},
        {MHD_OPTION_LISTEN_SOCKET, listenFd_, nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, static_cast<std::intptr_t>(limits_.maxConnections), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<std::intptr_t>(limits_.idleTimeoutS), nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<std::intptr_t>(pool), nullptr},
        {MHD_OPTION_NOTIFY_CONNECTION, fn(&HttpHooks::connection), this},
        {MHD_OPTION_NOTIFY_COMPLETED, fn(&HttpHooks::completed), this},
        {MHD_OPTION_URI_LOG_CALLBACK, fn(&HttpHooks::uri), this},
    };
    // One loop is the library's own thread; it refuses a pool of one.
    if (limits_.threads > 1)
        options.push_back({MHD_OPTION_THREAD_POOL_SIZE, static_cast<std::intptr_t>(limits_.threads), nullptr});
    options.push_back({MHD_OPTION_END, 0, nullptr});
    // The workers first: the socket already listens, and a request the library takes before
    // they are there would find the queue closed and wait on the database on its event loop.
    {
        std::lock_guard jobsLock(jobsMutex_);
        jobsClosed_ = false;
        for (unsigned i = 0; i < limits_.workers; ++i) workers_.emplace_back([this] { work(); });
    }
    daemon_ = MHD_start_daemon(flags, 0, &HttpHooks::accept, this, &HttpHooks::access, this, MHD_OPTION_ARRAY, options.data(),
                               MHD_OPTION_END);
    if (!daemon_) {
        {
            std::lock_guard jobsLock(jobsMutex_);
            jobsClosed_ = true;
            jobsCv_.notify_all();
        }
        for (auto& w : workers_) w.join();
        workers_.clear();
        error = "the HTTP library could not start";
        return false;
    }
    listenFd_ = -1;  // the library owns it now and closes it when it stops

    // The library times out idle connections, but a client trickling its headers a byte at a
    // time stays active: cut every connection whose headers do not arrive within the deadline.
    auto tick = std::min<Clock::duration>(std::chrono::milliseconds(250), limits_.headerDeadline / 4);
    std::unique_lock lock(stopMutex_);
    while (!stopRequested_) {
        stopCv_.wait_for(lock, tick);
        if (stopRequested_) break;
        lock.unlock();
        sweep();
        lock.lock();
    }
    lock.unlock();
    // The workers finish what they hold (quick database calls) and resume its connections; the
    // library may only be stopped with none suspended.
    {
        std::lock_guard jobsLock(jobsMutex_);
        jobsClosed_ = true;
        jobsCv_.notify_all();
    }
    for (auto& w : workers_) w.join();
    workers_.clear();
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
    return true;
}

void HttpServer::sweep() {
    auto now = Clock::now();
    auto cutoff = now - limits_.headerDeadline;
    // A kept-alive connection may first sit idle for the keep-alive time (the library closes it
    // then); only after that does the next request's deadline run.
    auto keptCutoff = cutoff - std::chrono::seconds(limits_.idleTimeoutS);
    std::lock_guard lock(mutex_);
    for (auto& [key, conn] : conns_) {
        if (conn->busy || conn->fd < 0 || conn->waitingSince > (conn->requests > 0 ? keptCutoff : cutoff)) continue;
        // The library sees the end of the stream and closes the connection itself.
        ::shutdown(conn->fd, SHUT_RDWR);
        conn->fd = -1;
        ++gauges_.cutAtDeadline;
    }
}

void HttpServer::stop() {
    std::lock_guard lock(stopMutex_);
    stopRequested_ = true;
    stopCv_.notify_all();
}

}  // namespace sproutle::server
