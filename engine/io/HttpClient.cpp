#include "io/HttpClient.h"

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "base/Log.h"

namespace engine {

namespace {

const char* kTag = "HttpClient";
constexpr size_t kMaxReplyBytes = 8u << 20;  // no reply of our service comes near this

// Query strings may carry codes or ids: logs get the address without them.
std::string withoutQuery(const std::string& url) {
    size_t q = url.find_first_of("?#");
    return q == std::string::npos ? url : url.substr(0, q) + "?...";
}

class CurlTransport : public HttpTransport {
public:
    ~CurlTransport() override {
        if (handle_) curl_easy_cleanup(handle_);
    }

    bool get(const std::string& url, long connectTimeout, long totalTimeout, long& code, std::vector<char>& data,
             std::string& error) override {
        code = 0;
        data.clear();
        if (cancelled_) {
            error = "cancelled";
            return false;
        }
        if (!handle_) handle_ = curl_easy_init();
        else curl_easy_reset(handle_);
        if (!handle_) {
            error = "curl_easy_init failed";
            return false;
        }
        char errbuf[CURL_ERROR_SIZE] = "";
        Sink sink{&data, this};
        CURL* h = handle_;
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // signals would hit the game thread
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, connectTimeout);
        curl_easy_setopt(h, CURLOPT_TIMEOUT, totalTimeout);
        curl_easy_setopt(h, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CurlTransport::onData);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &CurlTransport::onProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
        CURLcode rc = curl_easy_perform(h);
        if (rc != CURLE_OK) {
            error = sink.tooLarge ? "reply larger than " + std::to_string(kMaxReplyBytes) + " bytes"
                    : errbuf[0]   ? std::string(errbuf)
                                  : std::string(curl_easy_strerror(rc));
            data.clear();
            return false;
        }
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
        return true;
    }

    void setCancelled(bool cancelled) override { cancelled_ = cancelled; }

private:
    struct Sink {
        std::vector<char>* data;
        CurlTransport* self;
        bool tooLarge = false;
    };

    static size_t onData(char* ptr, size_t size, size_t n, void* user) {
        auto* sink = static_cast<Sink*>(user);
        size_t bytes = size * n;
        if (sink->data->size() + bytes > kMaxReplyBytes) {
            sink->tooLarge = true;
            return 0;  // aborts the transfer
        }
        sink->data->insert(sink->data->end(), ptr, ptr + bytes);
        return bytes;
    }

    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<CurlTransport*>(user)->cancelled_ ? 1 : 0;
    }

    CURL* handle_ = nullptr;
    std::atomic<bool> cancelled_{false};
};

}  // namespace

std::unique_ptr<HttpTransport> createCurlTransport() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return std::make_unique<CurlTransport>();
}

HttpRequest* HttpRequest::create() {
    auto* r = new HttpRequest();
    r->autorelease();
    return r;
}

// Reference counts are not atomic, so the worker never retains or releases: send() retains the
// request on the game thread and the delivered reply releases it there.
struct HttpClient::Impl {
    struct Job {
        HttpRequest* request;
        std::string url;
        long connectTimeout, totalTimeout;
    };

    // One finished request on its way to the game thread.
    struct Reply {
        std::weak_ptr<Impl> owner;
        uint64_t generation = 0;
        HttpRequest* request = nullptr;
        bool succeed = false;
        long code = 0;
        std::vector<char> data;
        std::string error;

        void run() {
            auto impl = owner.lock();
            if (!request || !impl || impl->generation.load() != generation) return;  // dropped by shutdown
            HttpRequest* req = request;
            request = nullptr;
            auto* response = new HttpResponse();
            response->request_ = req;
            response->succeed_ = succeed;
            response->code_ = code;
            response->data_ = std::move(data);
            response->error_ = std::move(error);
            if (req->getCallback()) req->getCallback()(response);
            response->release();
            req->release();
            impl->pending.fetch_sub(1);
        }
        // A reply never run is released wherever its last copy goes, normally the game thread.
        ~Reply() {
            if (request) request->release();
        }
    };

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> queue;
    std::thread worker;
    bool stopping = false;
    std::shared_ptr<HttpTransport> transport;
    Deliver deliver;
    std::vector<HttpRequest*> abandoned;  // taken by the worker while shutting down

    std::mutex readyMutex;
    std::vector<std::function<void()>> ready;

    std::atomic<size_t> pending{0};
    std::atomic<uint64_t> generation{0};

    // At process exit a worker may still wait or run: stop it rather than let std::thread abort.
    ~Impl() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        if (transport) transport->setCancelled(true);
        if (worker.joinable()) worker.join();
    }

    void work(std::weak_ptr<Impl> self) {
        for (;;) {
            Job job;
            std::shared_ptr<HttpTransport> t;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [&] { return stopping || !queue.empty(); });
                if (stopping) return;
                job = std::move(queue.front());
                queue.pop_front();
                t = transport;
            }
            auto reply = std::make_shared<Reply>();
            reply->owner = self;
            reply->generation = generation.load();
            long code = 0;
            bool arrived = t && t->get(job.url, job.connectTimeout, job.totalTimeout, code, reply->data, reply->error);
            reply->code = code;
            reply->succeed = arrived && code >= 200 && code <= 299;
            if (!reply->succeed) {
                reply->data.clear();
                if (arrived) reply->error = "HTTP status " + std::to_string(code);
                else if (reply->error.empty()) reply->error = "no reply";
                ENGINE_LOGW(kTag, "GET %s failed: %s", withoutQuery(job.url).c_str(), reply->error.c_str());
            }
            Deliver d;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (stopping) {
                    abandoned.push_back(job.request);
                    return;
                }
                d = deliver;
            }
            reply->request = job.request;
            std::function<void()> fn = [reply] { reply->run(); };
            if (d) {
                d(std::move(fn));
            } else {
                std::lock_guard<std::mutex> lock(readyMutex);
                ready.push_back(std::move(fn));
            }
        }
    }
};

HttpClient::HttpClient() : impl_(std::make_shared<Impl>()) {}

HttpClient& HttpClient::getInstance() {
    static HttpClient client;
    return client;
}

void HttpClient::send(HttpRequest* request) {
    if (!request) return;
    request->retain();
    impl_->pending.fetch_add(1);
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (!impl_->transport) impl_->transport = createCurlTransport();
    if (!impl_->worker.joinable()) {
        impl_->stopping = false;
        std::weak_ptr<Impl> self = impl_;
        impl_->worker = std::thread([impl = impl_.get(), self] { impl->work(self); });
    }
    impl_->queue.push_back({request, request->getUrl(), request->getConnectTimeout(), request->getTotalTimeout()});
    impl_->wake.notify_one();
}

void HttpClient::setTransport(std::unique_ptr<HttpTransport> t) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->transport = std::move(t);
}

void HttpClient::setDeliver(Deliver deliver) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->deliver = std::move(deliver);
}

size_t HttpClient::pendingRequests() const { return impl_->pending.load(); }

size_t HttpClient::repliesWaiting() const {
    std::lock_guard<std::mutex> lock(impl_->readyMutex);
    return impl_->ready.size();
}

size_t HttpClient::pump() {
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> lock(impl_->readyMutex);
        batch.swap(impl_->ready);
    }
    for (auto& fn : batch) fn();
    return batch.size();
}

void HttpClient::shutdown() {
    std::shared_ptr<HttpTransport> t;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopping = true;
        t = impl_->transport;
    }
    impl_->wake.notify_all();
    if (t) t->setCancelled(true);
    if (impl_->worker.joinable()) impl_->worker.join();
    if (t) t->setCancelled(false);
    // Replies already handed out see the new generation and are dropped when they come to run.
    impl_->generation.fetch_add(1);
    std::vector<HttpRequest*> drop;
    std::vector<std::function<void()>> undelivered;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        for (auto& job : impl_->queue) drop.push_back(job.request);
        impl_->queue.clear();
        drop.insert(drop.end(), impl_->abandoned.begin(), impl_->abandoned.end());
        impl_->abandoned.clear();
        impl_->stopping = false;
    }
    {
        std::lock_guard<std::mutex> lock(impl_->readyMutex);
        undelivered.swap(impl_->ready);
    }
    undelivered.clear();
    for (HttpRequest* r : drop) r->release();
    impl_->pending.store(0);
}

std::string HttpClient::urlEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

}  // namespace engine
