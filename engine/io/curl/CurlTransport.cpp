// The desktop's HTTP transport: libcurl, one easy handle reused by the worker thread.
#include <curl/curl.h>

#include <atomic>
#include <mutex>

#include "io/HttpClient.h"

namespace engine {

namespace {

// 8u << 20 is 8 * 1048576 = 8388608 bytes; a reply of exactly that size still passes.
constexpr size_t kMaxReplyBytes = 8u << 20;  // no reply of our service comes near this

// The handle is touched without a lock, so calls to get must not overlap. Only the cancel flag is
// made to be set from another thread, and it stays set until setCancelled(false), so a later get
// fails at once.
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
        // The reset drops every option but keeps open connections for reuse, so each call has to
        // set all its options again.
        if (!handle_) handle_ = curl_easy_init();
        else curl_easy_reset(handle_);
        if (!handle_) {
            error = "curl_easy_init failed";
            return false;
        }
        // Starts empty so that a first byte of 0 later means that curl wrote no message of its
        // own.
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
        // curl leaves progress calls off by default; without this line onProgress would not run
        // and a cancel could not stop a running transfer.
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &CurlTransport::onProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
        CURLcode rc = curl_easy_perform(h);
        // Only transfer faults land here. An HTTP status such as 404 still returns true, with the
        // status in code and the body in data.
        if (rc != CURLE_OK) {
            // Stopping in onData shows up in curl as a plain write error, so the sink's flag is
            // asked first to give the real reason.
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

    // curl takes a return value other than the offered byte count as a failure. With 8388600 bytes
    // held, a block of 16 would make 8388616 and is refused whole.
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

    // A nonzero result makes curl abort, and get then returns false.
    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<CurlTransport*>(user)->cancelled_ ? 1 : 0;
    }

    CURL* handle_ = nullptr;
    std::atomic<bool> cancelled_{false};
};

}  // namespace

std::unique_ptr<HttpTransport> createCurlTransport() {
    // Global setup must come before the first easy handle. Handles are made inside get, on an
    // object built here, so this order holds.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return std::make_unique<CurlTransport>();
}

std::unique_ptr<HttpTransport> createDefaultTransport() { return createCurlTransport(); }

}  // namespace engine
