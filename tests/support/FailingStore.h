#pragma once
// A store whose writes fail from a chosen moment on, as a full disk makes them; reads go to
// the store it wraps.
#include <memory>

#include "io/Store.h"

class FailingStore : public engine::Store {
public:
    explicit FailingStore(std::unique_ptr<engine::Store> inner) : inner_(std::move(inner)) {}
    bool failing = false;
    bool getBool(const std::string& k, bool a) override { return inner_->getBool(k, a); }
    int getInt(const std::string& k, int a) override { return inner_->getInt(k, a); }
    int64_t getInt64(const std::string& k, int64_t a) override { return inner_->getInt64(k, a); }
    std::string getString(const std::string& k, const std::string& a) override { return inner_->getString(k, a); }
    bool setBool(const std::string& k, bool v) override { return ok(k) && inner_->setBool(k, v); }
    bool setInt(const std::string& k, int v) override { return ok(k) && inner_->setInt(k, v); }
    bool setInt64(const std::string& k, int64_t v) override { return ok(k) && inner_->setInt64(k, v); }
    bool setString(const std::string& k, const std::string& v) override { return ok(k) && inner_->setString(k, v); }
    bool has(const std::string& k) override { return inner_->has(k); }
    std::vector<Entry> entries() override { return inner_->entries(); }
    std::optional<int64_t> addInt(const std::string& k, int64_t d, int64_t a, int64_t lo, int64_t hi) override {
        if (!ok(k)) return std::nullopt;
        return inner_->addInt(k, d, a, lo, hi);
    }
    bool transact(const std::function<bool(Store&)>& body) override { return ok("(transaction)") && inner_->transact(body); }

private:
    bool ok(const std::string& key) {
        if (failing) engine::Store::notifyWriteFailure(key);
        return !failing;
    }
    std::unique_ptr<engine::Store> inner_;
};

// Puts a memory store behind a FailingStore in place of the process's store (healthy until
// told to fail) and, when it goes, a plain memory store back with no failure listener.
class FailingStoreInstalled {
public:
    FailingStoreInstalled() {
        auto owned = std::make_unique<FailingStore>(engine::createMemoryStore());
        store = owned.get();
        engine::Store::install(std::move(owned));
    }
    ~FailingStoreInstalled() {
        engine::Store::setWriteFailureListener(nullptr);
        engine::Store::useInMemory();
    }
    FailingStoreInstalled(const FailingStoreInstalled&) = delete;
    FailingStoreInstalled& operator=(const FailingStoreInstalled&) = delete;
    FailingStore* store;
};
