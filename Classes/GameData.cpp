#include "GameData.h"

#include <algorithm>
#include <cstdio>

#include "base/Clock.h"
#include "io/Store.h"

namespace {
constexpr int kLifePeriod = 1500;
constexpr int kOneDay = 86400;
constexpr int kThreeDays = 259200;

std::string keyWith(const char* format, int n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, n);
    return buf;
}
int nowSeconds() { return static_cast<int>(engine::Clock::get().now()); }
engine::Store& store() { return engine::Store::get(); }
}  // namespace

GameData* GameData::getInstance() {
    static GameData* instance = new GameData();
    return instance;
}

GameData::~GameData() = default;

int GameData::getInt(const std::string& key) { return store().getInt(key, 0); }
void GameData::setInt(const std::string& key, int value) { store().setInt(key, value); }

int GameData::getCoinsCount() { return store().getInt("coins", 50); }
void GameData::setCoinsCount(int n) { store().setInt("coins", n); }
void GameData::addCoinsCount(int delta) { setCoinsCount(getCoinsCount() + delta); }
int GameData::getCurrentLevel() { return store().getInt("level", 1); }
void GameData::setCurrentLevel(int n) { store().setInt("level", n); }
int GameData::getMaxLevel() { return store().getInt("ml", 1); }
void GameData::setMaxLevel(int n) { store().setInt("ml", n); }
int GameData::getLevelMaxScore(int level) { return getInt(keyWith("score%d", level)); }
void GameData::setLevelMaxScore(int level, int score) { setInt(keyWith("score%d", level), score); }
bool GameData::isLevelShared(int level) { return store().getBool(keyWith("lvs_%d", level), false); }
void GameData::setIsLevelShared(int level, bool flag) { store().setBool(keyWith("lvs_%d", level), flag); }

int GameData::getMaxLifeCount() { return store().getInt("maxLife", 5); }
void GameData::setMaxLifeCount(int n) { store().setInt("maxLife", n); }
int GameData::getLifeCount() { return store().getInt("life", getMaxLifeCount()); }

void GameData::setLifeCount(int n) {
    int max = getMaxLifeCount();
    int stored = getLifeCount();
    n = std::clamp(n, 0, std::max(max, 0));
    if (stored == max && n < max) setLifeShortageTime(nowSeconds());
    store().setInt("life", n);
}

void GameData::addLifeCount(int delta) {
    if (delta <= 0 && isUnlimitedLifeState()) return;
    setLifeCount(getLifeCount() + delta);
}

void GameData::updateLifeCount() {
    if (getLifeCount() >= getMaxLifeCount()) return;
    long long elapsed = static_cast<long long>(nowSeconds()) - getLifeShortageTime();
    if (elapsed < 0) {
        // The clock went back: keep every life and restart the running period now, so the next
        // life is never further than one period away.
        setLifeShortageTime(nowSeconds());
        return;
    }
    int gained = static_cast<int>(elapsed / kLifePeriod);
    addLifeCount(gained);
    setLifeShortageTime(static_cast<int>(nowSeconds() - (elapsed - static_cast<long long>(gained) * kLifePeriod)));
}

int GameData::getSecondsToNextLife() {
    long long elapsed = static_cast<long long>(nowSeconds()) - getLifeShortageTime();
    if (elapsed < 0) elapsed = 0;  // a clock set back shows at most one period
    return kLifePeriod - static_cast<int>(elapsed % kLifePeriod);
}

int GameData::getLifeShortageTime() { return getInt("lst"); }
void GameData::setLifeShortageTime(int t) { setInt("lst", t); }
int GameData::getBuyUnlimitedLifeTime(int days) { return getInt(keyWith("unlimited_%d", days)); }
void GameData::setBuyUnlimitedLifeTime(int days, int t) { setInt(keyWith("unlimited_%d", days), t); }

int GameData::getUnlimitedLeftTime() {
    long long now = nowSeconds();
    long long left1 = static_cast<long long>(getBuyUnlimitedLifeTime(1)) + kOneDay - now;
    long long left3 = static_cast<long long>(getBuyUnlimitedLifeTime(3)) + kThreeDays - now;
    long long left = std::max(left1, left3);
    return static_cast<int>(std::clamp<long long>(left, INT32_MIN, INT32_MAX));
}

bool GameData::isUnlimitedLifeState() { return getUnlimitedLeftTime() > 0; }

bool GameData::isBoostHave(int n) { return store().getBool(keyWith("boost_%d", n), false); }
void GameData::setIsBoostHave(int n, bool flag) { store().setBool(keyWith("boost_%d", n), flag); }
bool GameData::isAdRemoved() { return store().getBool("adr", false); }
void GameData::setAdRemoved(bool flag) { store().setBool("adr", flag); }
int GameData::getInviteCount() { return store().getInt("invites", 0); }
void GameData::addInviteCount(int delta) { store().setInt("invites", getInviteCount() + delta); }
bool GameData::isMusicOn() { return store().getBool("music", true); }
void GameData::setMusicOn(bool flag) { store().setBool("music", flag); }
bool GameData::isSoundOn() { return store().getBool("sound", true); }
void GameData::setSoundOn(bool flag) { store().setBool("sound", flag); }
bool GameData::isNotify() { return store().getBool("notify", true); }
void GameData::setNotify(bool flag) { store().setBool("notify", flag); }
int GameData::getGuideLevel() { return getInt("gl"); }
int GameData::getLastCheckinTime() { return store().getInt("checkin", 0); }
void GameData::setLastCheckinTime(int v) { store().setInt("checkin", v); }

StageInfo* GameData::getStageInfo(int level) {
    if (level < 0 || static_cast<size_t>(level) >= stageList.size()) return nullptr;
    return stageList[static_cast<size_t>(level)];
}
