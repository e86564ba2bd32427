#pragma once
// The one access to every lasting player value. Each accessor reads or writes one key of the
// engine's persistent store at once; nothing is cached but the level catalogue.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "StageInfo.h"

class GameData {
public:
    static GameData* getInstance();
    virtual ~GameData();

    // Every setter returns false when the value did not reach the store (the store logs it and
    // the game shows its one "not saved" message); readers then still see the old value.
    int getInt(const std::string& key);
    bool setInt(const std::string& key, int value);

    int getCoinsCount();
    bool setCoinsCount(int n);
    // One atomic step, saturating at the 32-bit limits: two callers never lose a change.
    bool addCoinsCount(int delta);
    // Coin changes made here from any thread (the host calls from its own) reach the watchers on
    // the game thread at the start of the next frame, several changes in one frame as one call.
    // Watch and unwatch on the game thread; the id is for unwatchCoins.
    int watchCoins(std::function<void()> onChange);
    void unwatchCoins(int id);
    int getCurrentLevel();
    bool setCurrentLevel(int n);
    int getMaxLevel();
    bool setMaxLevel(int n);
    int getLevelMaxScore(int level);
    bool setLevelMaxScore(int level, int score);
    bool isLevelShared(int level);
    bool setIsLevelShared(int level, bool flag);
    // The level after n, staying at the largest level number instead of overflowing.
    static int levelAfter(int n);

    // Lives. Times are seconds since 1970, 64-bit inside (the store keeps older 32-bit values
    // readable); a purchase time of 0 means never bought.
    int getMaxLifeCount();
    bool setMaxLifeCount(int n);
    int getLifeCount();
    bool setLifeCount(int n);
    bool addLifeCount(int delta);
    void updateLifeCount();
    int64_t getLifeShortageTime();
    bool setLifeShortageTime(int64_t t);
    int64_t getBuyUnlimitedLifeTime(int days);
    bool setBuyUnlimitedLifeTime(int days, int64_t t);
    int getUnlimitedLeftTime();
    // Seconds until the next life while short: 1500 - (elapsed mod 1500), never more than 1500.
    int getSecondsToNextLife();
    // Seconds since the shortage start; a clock set back restarts the running period now.
    int64_t getLifeElapsedTime();
    bool isUnlimitedLifeState();

    bool isBoostHave(int n);
    bool setIsBoostHave(int n, bool flag);
    bool isAdRemoved();
    bool setAdRemoved(bool flag);
    int getInviteCount();
    bool addInviteCount(int delta);
    bool isMusicOn();
    bool setMusicOn(bool flag);
    bool isSoundOn();
    bool setSoundOn(bool flag);
    bool isNotify();
    bool setNotify(bool flag);
    int getGuideLevel();
    int getLastCheckinTime();
    bool setLastCheckinTime(int v);

    // A one-time award named by the host: pays coins once per key, flag and coins in one
    // transaction. A key the game uses for its own values is refused.
    enum class AwardResult { Paid, AlreadyPaid, Refused, NotSaved };
    AwardResult awardOnce(const std::string& key, int coins);
    // True for the keys the game stores its own values under ("coins", "score12", ...).
    static bool isGameKey(const std::string& key);

    int getLevelCount() const { return 540; }
    void setLevelCount(int) {}

    // The level catalogue: entry n is level n; entry 0 is the placeholder.
    std::vector<StageInfo*> stageList;
    // The record of a level, or null when the catalogue has no such entry.
    StageInfo* getStageInfo(int level);
    // Why the catalogue could not be loaded ("" when it loaded).
    std::string catalogueError;

private:
    GameData() = default;
    void coinsChanged();
};
