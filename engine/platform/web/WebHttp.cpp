// HTTP in the browser: emscripten's fetch, answered by the page's event loop on the game thread.
#include <emscripten/fetch.h>

#include <algorithm>
#include <cstring>

#include "io/HttpClient.h"

namespace engine {

namespace {

constexpr size_t kMaxReplyBytes = 8u << 20;  // no reply of our service comes near this

class FetchTransport : public HttpTransport {
public:
    bool get(const std::string&, long, long, long& code, std::vector<char>& data, std::string& error) override {
        code = 0;
        data.clear();
        error = "the browser answers requests asynchronously only";
        return false;
    }
    bool isAsync() const override { return true; }

    void getAsync(const std::string& url, long connectTimeout, long totalTimeout, Done done) override {
        emscripten_fetch_attr_t attr;
        emscripten_fetch_attr_init(&attr);
        std::strcpy(attr.requestMethod, "GET");
        attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
        // The browser has no separate connect timeout: the whole request gets the total.
        attr.timeoutMSecs = static_cast<unsigned>(std::max(connectTimeout, totalTimeout) * 1000);
        attr.userData = new Done(std::move(done));
        attr.onsuccess = &FetchTransport::finished;
        attr.onerror = &FetchTransport::finished;
        emscripten_fetch(&attr, url.c_str());
    }

private:
    static void finished(emscripten_fetch_t* f) {
        auto* done = static_cast<Done*>(f->userData);
        // Status 0: no reply at all (offline, refused, blocked, timed out).
        const bool arrived = f->status != 0;
        std::vector<char> data;
        std::string error;
        if (!arrived) {
            error = f->statusText[0] ? f->statusText : "no reply (offline or refused)";
        } else if (f->numBytes > kMaxReplyBytes) {
            error = "reply larger than " + std::to_string(kMaxReplyBytes) + " bytes";
        } else if (f->data && f->numBytes > 0) {
            data.assign(f->data, f->data + f->numBytes);
        }
        const long code = f->numBytes > kMaxReplyBytes ? 0 : static_cast<long>(f->status);
        emscripten_fetch_close(f);
        (*done)(arrived && code != 0, code, std::move(data), std::move(error));
        delete done;
    }
};

}  // namespace

std::unique_ptr<HttpTransport> createDefaultTransport() { return std::make_unique<FetchTransport>(); }

}  // namespace engine
