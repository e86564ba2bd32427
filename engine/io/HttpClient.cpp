/*
 * Runs GET requests off the game thread and brings each reply back to it as a callback. send()
 * queues a job for a single worker, or starts the transport directly when that has its own event
 * loop; both ways fill a Reply, pass it through judge() and hand() it to the host's Deliver or to
 * the list that pump() empties. A request carries one reference from send() until its reply has
 * run or been dropped. shutdown() stops the worker and raises the generation, which makes older
 * replies void, and the next send() starts afresh.
 */
#include "io/HttpClient.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "base/Log.h"

namespace engine {

namespace {

const char* kTag = "HttpClient";

// Query strings may carry codes or ids: logs get the address without them.
std::string withoutQuery(const std::string& url) {
    // "page?id=7" is logged as "page?...".
    size_t q = url.find_first_of("?#");
    return q == std::string::npos ? url : url.substr(0, q) + "?...";
}

}  // namespace

HttpRequest* HttpRequest::create() {
    auto* r = new HttpRequest();
    r->autorelease();
    return r;
}

// Reference counts are not atomic, so the worker never retains or releases: send() retains the
// request on the game thread and the delivered reply releases it there.
struct HttpClient::Impl {
    // Address and timeouts are copied on the game thread, so the worker never reads the request;
    // it only passes the pointer on, along with the reference taken by send().
    struct Job {
        HttpRequest* request;
        std::string url;
        long connectTimeout, totalTimeout;
    };

    // One finished request on its way to the game thread.
    struct Reply {
        // Weak, so a reply that outlives the client finds nothing and drops itself.
        std::weak_ptr<Impl> owner;
        uint64_t generation = 0;
        // While set, the reply owns one reference to the request.
        HttpRequest* request = nullptr;
        bool succeed = false;
        long code = 0;
        std::vector<char> data;
        std::string error;

        void run() {
            auto impl = owner.lock();
            // A dropped reply leaves the request in place for the destructor to release.
            if (!request || !impl || impl->generation.load() != generation) return;  // dropped by shutdown
            HttpRequest* req = request;
            // Taken out before the callback, so the destructor cannot release it again and a
            // second run() does nothing.
            request = nullptr;
            auto* response = new HttpResponse();
            response->request_ = req;
            response->succeed_ = succeed;
            response->code_ = code;
            response->data_ = std::move(data);
            response->error_ = std::move(error);
            if (req->getCallback()) req->getCallback()(response);
            // The response ends with the callback unless the callback retained it.
            response->release();
            req->release();
            // Counted down last, so pendingRequests() called from the callback still includes this
            // request.
            impl->pending.fetch_sub(1);
        }
        // A reply never run is released wherever its last copy goes, normally the game thread.
        ~Reply() {
            if (request) request->release();
        }
    };

    // Guards the queue, the stopping flag, the transport, deliver and abandoned. The ready list
    // has a mutex of its own.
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
            // Set under the lock, or the worker could check the flag, miss the change and then
            // sleep through the notify.
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        if (transport) transport->setCancelled(true);
        if (worker.joinable()) worker.join();
    }

    // The worker gets only a weak pointer: a strong one would keep Impl alive as long as the
    // thread runs, and the destructor that stops the thread would never come.
    void work(std::weak_ptr<Impl> self) {
        for (;;) {
            Job job;
            std::shared_ptr<HttpTransport> t;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [&] { return stopping || !queue.empty(); });
                // Stopping wins over queued jobs; those stay in the queue for shutdown() to
                // release.
                if (stopping) return;
                job = std::move(queue.front());
                queue.pop_front();
                // This copy keeps the transport alive through get() even if setTransport()
                // replaces it meanwhile.
                t = transport;
            }
            auto reply = std::make_shared<Reply>();
            reply->owner = self;
            reply->generation = generation.load();
            long code = 0;
            // Runs without the lock, so send() is not held up by a slow reply.
            bool arrived = t && t->get(job.url, job.connectTimeout, job.totalTimeout, code, reply->data, reply->error);
            judge(*reply, arrived, code, job.url);
            Deliver d;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (stopping) {
                    // The worker may not release the request, so it leaves it for shutdown() to
                    // release after the join.
                    abandoned.push_back(job.request);
                    return;
                }
                d = deliver;
            }
            // Set only now: had the reply owned the request earlier, giving up above would have
            // released it on the worker.
            reply->request = job.request;
            hand(std::move(reply), d);
        }
    }

    // Only 200 to 299 succeeds. A 404 arrives but fails with "HTTP status 404" and no data;
    // without an arrival the transport's own error text stays, or "no reply" if it gave none. The
    // code is passed on in each case.
    static void judge(Reply& reply, bool arrived, long code, const std::string& url) {
        reply.code = code;
        reply.succeed = arrived && code >= 200 && code <= 299;
        if (!reply.succeed) {
            reply.data.clear();
            if (arrived) reply.error = "HTTP status " + std::to_string(code);
            else if (reply.error.empty()) reply.error = "no reply";
            ENGINE_LOGW(kTag, "GET %s failed: %s", withoutQuery(url).c_str(), reply.error.c_str());
        }
    }

    // With no Deliver set, the reply waits until pump() is called.
    void hand(std::shared_ptr<Reply> reply, const Deliver& d) {
        std::function<void()> fn = [reply] { reply->run(); };
        if (d) {
            d(std::move(fn));
        } else {
            std::lock_guard<std::mutex> lock(readyMutex);
            ready.push_back(std::move(fn));
        }
    }

    // A transport with its own event loop: started here on the game thread, answered there too.
    void startAsync(std::weak_ptr<Impl> self, HttpRequest* request) {
        auto reply = std::make_shared<Reply>();
        reply->owner = self;
        reply->generation = generation.load();
        // Unlike on the worker's path, the reply can own the request at once, as no other thread
        // is involved.
        reply->request = request;
        const std::string url = request->getUrl();
        transport->getAsync(url, request->getConnectTimeout(), request->getTotalTimeout(),
                            [reply, url](bool arrived, long code, std::vector<char> data, std::string error) {
                                auto impl = reply->owner.lock();
                                if (!impl || impl->generation.load() != reply->generation) return;  // shut down since
                                reply->data = std::move(data);
                                reply->error = std::move(error);
                                judge(*reply, arrived, code, url);
                                Deliver d;
                                {
                                    std::lock_guard<std::mutex> lock(impl->mutex);
                                    d = impl->deliver;
                                }
                                impl->hand(reply, d);
                            });
    }
};

HttpClient::HttpClient() : impl_(std::make_shared<Impl>()) {}

HttpClient& HttpClient::getInstance() {
    static HttpClient client;
    return client;
}

void HttpClient::send(HttpRequest* request) {
    if (!request) return;
    // Taken before anything is queued, since the caller's request may be held by the autorelease
    // pool alone.
    request->retain();
    impl_->pending.fetch_add(1);
    std::unique_lock<std::mutex> lock(impl_->mutex);
    if (!impl_->transport) impl_->transport = createDefaultTransport();
    if (impl_->transport->isAsync()) {
        // Unlocked first because the answer takes this same mutex, and a transport that answers at
        // once would deadlock.
        lock.unlock();
        impl_->startAsync(impl_, request);
        return;
    }
    // True for the first request and again after shutdown(), whose join leaves the thread not
    // joinable. The raw Impl pointer holds because ~Impl joins the worker.
    if (!impl_->worker.joinable()) {
        impl_->stopping = false;
        std::weak_ptr<Impl> self = impl_;
        impl_->worker = std::thread([impl = impl_.get(), self] { impl->work(self); });
    }
    impl_->queue.push_back({request, request->getUrl(), request->getConnectTimeout(), request->getTotalTimeout()});
    impl_->wake.notify_one();
}

// A get() already running finishes on the old transport. After a null one, the next send() creates
// the default.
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

// The batch is swapped out and run without the lock, so callbacks may send again; replies that
// come in meanwhile wait for the next pump(). The count includes replies that were dropped.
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
        // Kept so that the cancel is lifted from the same transport it was set on.
        t = impl_->transport;
    }
    impl_->wake.notify_all();
    if (t) t->setCancelled(true);
    if (impl_->worker.joinable()) impl_->worker.join();
    // Lifted only after the join, so that a get() in progress cannot miss it.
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
    // Destroying the closures destroys their replies, which release their requests here on the
    // calling thread.
    undelivered.clear();
    for (HttpRequest* r : drop) r->release();
    // Dropped replies never count themselves down, so the counter is reset as a whole.
    impl_->pending.store(0);
}

// Meant for one part of an address, as "/", "&" and "=" are encoded too. "a b" becomes "a%20b".
std::string HttpClient::urlEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    // Unsigned, because a byte above 127 in a signed char would give a negative index into hex.
    // The UTF-8 bytes C3 A9 come out as "%C3%A9".
    for (unsigned char c : text) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                          c == '_' || c == '~';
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
