#include "GameData.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "app/Director.h"
#include "base/Clock.h"
#include "io/Store.h"

namespace {
constexpr int kLifePeriod = 1500;
constexpr int64_t kOneDay = 86400;
constexpr int64_t kThreeDays = 259200;

std::string keyWith(const char* format, int n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, n);
    return buf;
}
int64_t nowSeconds() { return engine::Clock::get().now(); }
engine::Store& store() { return engine::Store::get(); }

// Coin watchers live on the game thread; only the flag below is touched from other threads.
std::map<int, std::function<void()>>& coinWatchers() {
    static std::map<int, std::function<void()>> watchers;
    return watchers;
}
int lastWatchId = 0;
std::atomic<bool> coinNoticeQueued{false};

// Held by the queued notice: a queue dropped unrun (the director's reset) lets the next change queue again.
struct QueuedCoinNotice {
    ~QueuedCoinNotice() { coinNoticeQueued = false; }
};

// "score12" matches ("score", digits) when the number has no leading zero.
bool isNumbered(const std::string& key, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (key.size() <= n || key.compare(0, n, prefix) != 0) return false;
    if (key[n] == '0' && key.size() > n + 1) return false;
    for (size_t i = n; i < key.size(); ++i)
        if (key[i] < '0' || key[i] > '9') return false;
    return true;
}
}  // namespace

GameData* GameData::getInstance() {
    static GameData* instance = new GameData();
    return instance;
}

GameData::~GameData() = default;

int GameData::getInt(const std::string& key) { return store().getInt(key, 0); }
bool GameData::setInt(const std::string& key, int value) {
    if (!store().setInt(key, value)) return false;
    if (key == "coins") coinsChanged();
    return true;
}

int GameData::getCoinsCount() { return store().getInt("coins", 50); }
bool GameData::setCoinsCount(int n) { return setInt("coins", n); }
bool GameData::addCoinsCount(int delta) {
    if (!store().addInt("coins", delta, 50)) return false;
    // Also inside a transaction that is later rolled back: the watchers read the balance again.
    coinsChanged();
    return true;
}

int GameData::watchCoins(std::function<void()> onChange) {
    coinWatchers()[++lastWatchId] = std::move(onChange);
    return lastWatchId;
}

void GameData::unwatchCoins(int id) { coinWatchers().erase(id); }

void GameData::coinsChanged() {
    if (coinNoticeQueued.exchange(true)) return;
    auto held = std::make_shared<QueuedCoinNotice>();
    engine::Director::getInstance().runOnGameThread([held] {
        coinNoticeQueued = false;  // a change made by a watcher is told next frame
        // A watcher may unwatch itself or another: each is looked up again before its call.
        std::vector<int> ids;
        for (const auto& w : coinWatchers()) ids.push_back(w.first);
        for (int id : ids) {
            auto it = coinWatchers().find(id);
            if (it == coinWatchers().end()) continue;
            std::function<void()> call = it->second;
            call();
        }
    });
}
int GameData::getCurrentLevel() { return store().getInt("level", 1); }
bool GameData::setCurrentLevel(int n) { return store().setInt("level", n); }
int GameData::getMaxLevel() { return store().getInt("ml", 1); }
bool GameData::setMaxLevel(int n) { return store().setInt("ml", n); }
int GameData::getLevelMaxScore(int level) { return getInt(keyWith("score%d", level)); }
bool GameData::setLevelMaxScore(int level, int score) { return setInt(keyWith("score%d", level), score); }
bool GameData::isLevelShared(int level) { return store().getBool(keyWith("lvs_%d", level), false); }
bool GameData::setIsLevelShared(int level, bool flag) { return store().setBool(keyWith("lvs_%d", level), flag); }
int GameData::levelAfter(int n) { return n < INT_MAX ? n + 1 : INT_MAX; }

int GameData::getMaxLifeCount() { return store().getInt("maxLife", 5); }
bool GameData::setMaxLifeCount(int n) { return store().setInt("maxLife", n); }
int GameData::getLifeCount() { return store().getInt("life", getMaxLifeCount()); }

bool GameData::setLifeCount(int n) {
    // The count and the shortage stamp change together or not at all.
    return store().transact([&](engine::Store&) {
        int max = getMaxLifeCount();
        int stored = getLifeCount();
        n = std::clamp(n, 0, std::max(max, 0));
        if (stored == max && n < max && !setLifeShortageTime(nowSeconds())) return false;
        return store().setInt("life", n);
    });
}

bool GameData::addLifeCount(int delta) {
    return store().transact([&](engine::Store&) {
        if (delta <= 0 && isUnlimitedLifeState()) return true;
        long long sum = static_cast<long long>(getLifeCount()) + delta;
        return setLifeCount(static_cast<int>(std::clamp<long long>(sum, INT_MIN, INT_MAX)));
    });
}

int64_t GameData::getLifeElapsedTime() {
    int64_t now = nowSeconds();
    int64_t start = getLifeShortageTime();
    if (now >= start) return now - start;
    // The clock went back: keep every life and restart the running period now, so the next
    // life is never further than one period away and the timer keeps moving.
    setLifeShortageTime(now);
    return 0;
}

void GameData::updateLifeCount() {
    store().transact([&](engine::Store&) {
        if (getLifeCount() >= getMaxLifeCount()) return true;
        int64_t elapsed = getLifeElapsedTime();
        int64_t gained = elapsed / kLifePeriod;
        if (gained == 0) return true;
        // More periods than any maximum would hold are worth no more than a full refill.
        if (!addLifeCount(static_cast<int>(std::min<int64_t>(gained, INT_MAX)))) return false;
        return setLifeShortageTime(nowSeconds() - (elapsed - gained * kLifePeriod));
    });
}

int GameData::getSecondsToNextLife() { return kLifePeriod - static_cast<int>(getLifeElapsedTime() % kLifePeriod); }

int64_t GameData::getLifeShortageTime() { return store().getInt64("lst", 0); }
bool GameData::setLifeShortageTime(int64_t t) { return store().setInt64("lst", t); }
int64_t GameData::getBuyUnlimitedLifeTime(int days) { return store().getInt64(keyWith("unlimited_%d", days), 0); }
bool GameData::setBuyUnlimitedLifeTime(int days, int64_t t) { return store().setInt64(keyWith("unlimited_%d", days), t); }

int GameData::getUnlimitedLeftTime() {
    int64_t now = nowSeconds();
    int64_t left = 0;
    for (auto [days, length] : {std::pair<int, int64_t>{1, kOneDay}, {3, kThreeDays}}) {
        int64_t bought = getBuyUnlimitedLifeTime(days);
        if (bought <= 0) continue;  // never bought (or a stamp from before time began)
        if (bought > now) {
            // Bought "in the future": the clock went back. The pack runs from now instead of
            // standing still until the clock catches up.
            bought = std::max<int64_t>(now, 1);
            setBuyUnlimitedLifeTime(days, bought);
        }
        left = std::max(left, std::min(bought + length - now, length));
    }
    return static_cast<int>(left);
}

bool GameData::isUnlimitedLifeState() { return getUnlimitedLeftTime() > 0; }

bool GameData::isBoostHave(int n) { return store().getBool(keyWith("boost_%d", n), false); }
bool GameData::setIsBoostHave(int n, bool flag) { return store().setBool(keyWith("boost_%d", n), flag); }
bool GameData::isAdRemoved() { return store().getBool("adr", false); }
bool GameData::setAdRemoved(bool flag) { return store().setBool("adr", flag); }
int GameData::getInviteCount() { return store().getInt("invites", 0); }
bool GameData::addInviteCount(int delta) { return store().addInt("invites", delta, 0).has_value(); }
bool GameData::isMusicOn() { return store().getBool("music", true); }
bool GameData::setMusicOn(bool flag) { return store().setBool("music", flag); }
bool GameData::isSoundOn() { return store().getBool("sound", true); }
bool GameData::setSoundOn(bool flag) { return store().setBool("sound", flag); }
bool GameData::isNotify() { return store().getBool("notify", true); }
bool GameData::setNotify(bool flag) { return store().setBool("notify", flag); }
int GameData::getGuideLevel() { return getInt("gl"); }
int GameData::getLastCheckinTime() { return store().getInt("checkin", 0); }
bool GameData::setLastCheckinTime(int v) { return store().setInt("checkin", v); }

bool GameData::isGameKey(const std::string& key) {
    static const char* const fixed[] = {"coins",   "level", "ml",    "maxLife", "life", "lst",     "adr",
                                        "invites", "music", "sound", "notify",  "gl",   "checkin", "mycode"};
    for (const char* k : fixed)
        if (key == k) return true;
    for (const char* prefix : {"score", "lvs_", "unlimited_", "boost_"})
        if (isNumbered(key, prefix)) return true;
    return false;
}

GameData::AwardResult GameData::awardOnce(const std::string& key, int coins) {
    // A host key that names one of the game's own values would overwrite it with a flag.
    if (key.empty() || isGameKey(key)) return AwardResult::Refused;
    AwardResult result = AwardResult::NotSaved;
    bool ok = store().transact([&](engine::Store& s) {
        if (s.has(key) && s.getBool(key, true) == s.getBool(key, false)) {
            if (s.getBool(key, false)) {
                result = AwardResult::AlreadyPaid;
                return true;
            }
        } else if (s.has(key)) {
            // Stored as something other than a flag: not ours to turn into one.
            result = AwardResult::Refused;
            return true;
        }
        if (!addCoinsCount(coins) || !s.setBool(key, true)) return false;
        result = AwardResult::Paid;
        return true;
    });
    return ok ? result : AwardResult::NotSaved;
}

StageInfo* GameData::getStageInfo(int level) {
    if (level < 0 || static_cast<size_t>(level) >= stageList.size()) return nullptr;
    return stageList[static_cast<size_t>(level)];
}
