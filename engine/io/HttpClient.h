#pragma once
// GET requests on a worker thread; the completion callback runs on the game thread in a later
// frame. A failed request (no connection, timeout, HTTP status outside 200..299) is reported as
// failed, never as success. The request holds a counted reference to its target until the
// callback has run, so the callback may use the target safely.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Ref.h"

namespace engine {

class HttpResponse;

class HttpRequest : public Ref {
public:
    using Callback = std::function<void(HttpResponse*)>;
    static HttpRequest* create();
    void setUrl(const std::string& url) { url_ = url; }
    const std::string& getUrl() const { return url_; }
    void setTag(const std::string& tag) { tag_ = tag; }
    const std::string& getTag() const { return tag_; }
    void setResponseCallback(Ref* target, Callback cb) {
        target_ = target;
        cb_ = std::move(cb);
    }
    Ref* getTarget() const { return target_.get(); }
    const Callback& getCallback() const { return cb_; }
    void setTimeouts(long connectSeconds, long totalSeconds) {
        connectTimeout_ = connectSeconds;
        totalTimeout_ = totalSeconds;
    }
    long getConnectTimeout() const { return connectTimeout_; }
    long getTotalTimeout() const { return totalTimeout_; }

private:
    std::string url_, tag_;
    RefPtr<Ref> target_;
    Callback cb_;
    long connectTimeout_ = 10, totalTimeout_ = 30;
};

class HttpResponse : public Ref {
public:
    HttpRequest* getHttpRequest() const { return request_.get(); }
    bool isSucceed() const { return succeed_; }
    long getResponseCode() const { return code_; }
    const std::vector<char>& getResponseData() const { return data_; }
    std::string getResponseString() const { return std::string(data_.begin(), data_.end()); }
    const std::string& getErrorBuffer() const { return error_; }

    RefPtr<HttpRequest> request_;
    bool succeed_ = false;
    long code_ = 0;
    std::vector<char> data_;
    std::string error_;
};

// How requests go out: libcurl by default; tests may install another.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    // Runs on the worker thread. Fills code, data and error; returns true when a reply arrived.
    virtual bool get(const std::string& url, long connectTimeout, long totalTimeout, long& code, std::vector<char>& data,
                     std::string& error) = 0;
    // Called from the game thread by shutdown(): true makes a running get() return soon and
    // later ones fail at once; false lets requests run again.
    virtual void setCancelled(bool cancelled) {}

    // A transport answered by the game thread's own event loop (the browser's fetch) says so:
    // send() then starts each request at once through getAsync, with no worker thread, and the
    // transport calls done exactly once, on the game thread, with what get() would have filled.
    virtual bool isAsync() const { return false; }
    using Done = std::function<void(bool arrived, long code, std::vector<char> data, std::string error)>;
    virtual void getAsync(const std::string& url, long connectTimeout, long totalTimeout, Done done) {
        done(false, 0, {}, "this transport answers only get()");
    }
};
std::unique_ptr<HttpTransport> createCurlTransport();
// The platform's own transport, used until another is set: libcurl on the desktop, fetch in the browser.
std::unique_ptr<HttpTransport> createDefaultTransport();

class HttpClient {
public:
    static HttpClient& getInstance();
    void send(HttpRequest* request);
    void setTransport(std::unique_ptr<HttpTransport> t);
    size_t pendingRequests() const;  // sent and not yet delivered
    size_t repliesWaiting() const;   // finished, waiting for the next pump()
    void shutdown();                 // joins the worker; undelivered replies are dropped (game thread)

    // How a finished reply reaches the game thread. The default queues it for pump(); a host
    // sets Director::runOnGameThread here. The function is called on the worker thread.
    using Deliver = std::function<void(std::function<void()>)>;
    void setDeliver(Deliver deliver);  // an empty function restores the default
    // Runs the replies queued by the default delivery, on the calling (game) thread; returns
    // how many callbacks ran. Replies that arrive while it runs wait for the next call.
    size_t pump();

    // Percent-encodes everything but unreserved characters (for query values).
    static std::string urlEncode(const std::string& text);

private:
    HttpClient();
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace engine
