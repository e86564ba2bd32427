#pragma once
// The one access to every lasting player value. Each accessor reads or writes one key of the
// engine's persistent store at once; nothing is cached but the level catalogue.
#include <string>
#include <vector>

#include "StageInfo.h"

class GameData {
public:
    static GameData* getInstance();
    virtual ~GameData();

    int getInt(const std::string& key);
    void setInt(const std::string& key, int value);

    int getCoinsCount();
    void setCoinsCount(int n);
    void addCoinsCount(int delta);
    int getCurrentLevel();
    void setCurrentLevel(int n);
    int getMaxLevel();
    void setMaxLevel(int n);
    int getLevelMaxScore(int level);
    void setLevelMaxScore(int level, int score);
    bool isLevelShared(int level);
    void setIsLevelShared(int level, bool flag);

    // Lives
    int getMaxLifeCount();
    void setMaxLifeCount(int n);
    int getLifeCount();
    void setLifeCount(int n);
    void addLifeCount(int delta);
    void updateLifeCount();
    int getLifeShortageTime();
    void setLifeShortageTime(int t);
    int getBuyUnlimitedLifeTime(int days);
    void setBuyUnlimitedLifeTime(int days, int t);
    int getUnlimitedLeftTime();
    // Seconds until the next life while short: 1500 - (elapsed mod 1500), never more than 1500.
    int getSecondsToNextLife();
    bool isUnlimitedLifeState();

    bool isBoostHave(int n);
    void setIsBoostHave(int n, bool flag);
    bool isAdRemoved();
    void setAdRemoved(bool flag);
    int getInviteCount();
    void addInviteCount(int delta);
    bool isMusicOn();
    void setMusicOn(bool flag);
    bool isSoundOn();
    void setSoundOn(bool flag);
    bool isNotify();
    void setNotify(bool flag);
    int getGuideLevel();
    int getLastCheckinTime();
    void setLastCheckinTime(int v);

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
};
