#pragma once
// The play scene: the board of one level, its turn cycle, goals and the scene's layers.
// The board grid and the piece lists hold weak handles: a cleared piece is destroyed by the
// scene graph when its animation ends, and every handle then reads null.
#include <functional>
#include <string>
#include <vector>

#include "Candy.h"
#include "GuideLayer.h"
#include "LevelState.h"
#include "SlotItem.h"
#include "StageInfo.h"
#include "action/Action.h"
#include "event/EventDispatcher.h"
#include "layout/LayoutReader.h"
#include "scene/ClippingNode.h"
#include "scene/Label.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"
#include "scene/TileMap.h"
#include "ui/ControlButton.h"

using CandyList = std::vector<engine::WeakPtr<Candy>>;
struct LevelSnapshot;

struct ColumnEnds {
    engine::Vec2 start;  // the column's "start" tile, in cell units; (0, 0) when none
    engine::Vec2 end;    // its "end" or "fruitEnd" tile
};

class GameScene : public engine::Layer,
                  public engine::MemberAssigner,
                  public engine::SelectorResolver,
                  public engine::LoadListener {
public:
    static constexpr int kCols = 8;
    static constexpr int kRows = 8;
    static constexpr int kCellSize = 40;
    static constexpr int kGridStride = 9;
    static constexpr int kGridCells = 81;

    // Action tags on pieces.
    static constexpr int kTagPrompt = 101;
    static constexpr int kTagDrop = 102;
    static constexpr int kTagSlide = 104;

    GameScene();
    ~GameScene() override;
    static engine::Node* node();
    static engine::Scene* scene();
    const char* getClassName() const override { return "GameScene"; }
    void setAnimationManger(engine::LayoutAnimationManager* manager);

    // Where the player goes on leaving the level before its first move, and when a level
    // cannot be set up (the screen it was opened from). Defaults to the level map.
    using SceneFactory = engine::Scene* (*)();
    static void setLeaveHandler(SceneFactory factory);
    // The one line that explains why the last setup was refused ("" after a good setup).
    const std::string& getSetupError() const { return setupError_; }
    bool isSetupDone() const { return setupDone_; }

    // Layout binding
    bool onAssignMember(engine::Ref* target, const char* memberName, engine::Node* node) override;
    engine::ControlButton::Callback onResolveControlSelector(engine::Ref* target, const char* selectorName) override;
    void onNodeLoaded(engine::Node* node, engine::NodeLoader* loader) override;
    void onEnter() override;
    void onExit() override;
    // A new screen size: the board keeps its scale rule and the tutorial follows it.
    void onVisibleSizeChanged(const engine::Size& before, const engine::Size& now) override;

    // ---- board setup ----
    bool setupBoard();  // reads the current level's record and map; false when refused
    void drawBorder();
    // The board's scale for a screen height: the rows of bars and buttons keep their room.
    static float boardScaleFor(float screenHeight);
    // The border picture number of grid corner (x, y), x and y in 0..8; 0 when no board cell touches it.
    int borderNumber(int x, int y) const;
    // True when the cell pictures are opaque and shown at full opacity: what lies under a cell
    // (the background, the inner parts of the border) never shows, so it is not drawn.
    bool cellsHideWhatIsUnder() const;
    // The parts of the board's cells that are sure to be opaque (board points); none when
    // cellsHideWhatIsUnder() is false.
    std::vector<engine::Rect> cellCover() const;
    void coverBackgroundWithCells();

    // ---- grid and coordinates ----
    static engine::Vec2 xyToBoxPos(int x, int y);
    static int tileCoorYToPosY(int row) { return 7 - row; }
    static int posYToTileCoorY(int y) { return 7 - y; }
    static bool isValidXY(int x, int y) { return x >= 0 && x < kCols && y >= 0 && y < kRows; }
    bool isValidCandyXY(int x, int y) const { return isValidXY(x, y) && cellKind[x * 9 + y] > 0; }
    // A live object: not null and not destroyed. Never dereferences a dead one.
    bool isObjectValid(engine::Ref* obj) const;
    bool isCandyValid(Candy* piece) const;
    Candy* candyAt(int x, int y) const;  // null for an empty cell, a dead piece or outside the grid
    void setCandyAt(int x, int y, Candy* piece);
    void addCandy(int x, int y, int type, int state);
    void addCandy(int x, int y, int type) { addCandy(x, y, type, 0); }
    void setIsPoping(bool on) { isPoping_ = on; }
    bool getIsPoping() const { return isPoping_; }
    // Cell under a screen point; false when off the board.
    bool touchToCell(const engine::Vec2& location, int& x, int& y) const;

    // ---- swap input ----
    bool onTouchBegan(engine::Touch* touch, engine::Event* event);
    void onTouchMoved(engine::Touch* touch, engine::Event* event);
    void onTouchEnded(engine::Touch* touch, engine::Event* event);
    void onTouchCancelled(engine::Touch* touch, engine::Event* event);
    void swapCandy(Candy* a, Candy* b, bool isRecover);
    void onSwapEnd(Candy* a, Candy* b);
    void onSwapRecoverEnd(Candy* a, Candy* b);

    // ---- matching ----
    int getMatchResult(Candy* piece, int combo, CandyList& ring);
    void popH(int x, int y, CandyList& out);
    void popS(int x, int y, CandyList& out);
    void popHS(int x, int y, CandyList& out);
    void popCS(int x, int y, int colour, CandyList& out);
    void getAroundCandies(Candy* piece, CandyList& out);
    void getBlockAroundCandies(CandyList list, CandyList& out);

    // ---- clearing ----
    void removeCandy(int x, int y) { removeCandy(x, y, false); }
    void removeCandy(int x, int y, bool noNeighbourEffects);
    int removeXR(int x, int y);
    void onPowerPop(Candy* piece);
    void popBallEffect(int amount, engine::Vec2 from, engine::Vec2 to);
    void onRemoveMe(engine::Node* node);
    void onFrogMoved(Candy* frog);

    // ---- obstacles and creatures ----
    float checkMoveAnimal(Candy* rabbit, int colour);
    void onMoveAnimalMoved(engine::Node* rabbit);
    void checkPig();
    void checkGrass();

    // ---- gravity ----
    int fillInBoard(int combo);
    int fillInBoardDropping(int x, int top, int bottom, int combo);
    int checkMove();
    bool isUpperCanProduce(int x, int y);
    bool isLowerReady(int x, int y);
    void moveCandy(int fromX, int fromY, int toX, int toY, int combo);
    void runCandyToTarget(Candy* piece, int combo);
    void onCandyDroppingOrSlidingEnd(Candy* piece, int combo);
    int getRandomCandyType(int* excluded);
    int getRandomCandyType();

    // ---- turn cycle ----
    void delayClearResult();
    void checkBoardFillProcess(int combo);
    void onClearEndFinish(int combo);
    void onMatchTurnFinish(engine::Node* node);
    bool canHandleUserGameEvent() const;

    // ---- hints, dead board, shuffle ----
    void findSolutionRetry();
    int findSolution();
    void promptCandys(Candy* first, Candy* second, Candy* mover);
    void cancelPromptCandys();
    void shuffleCandys();
    void onShowNoSwap(engine::Node* banner);
    void onShuffleCandysEnd();

    // ---- targets, score, moves ----
    int getCandySlotIndex(int type) const;
    engine::Vec2 getSlotPos(int index) const;
    bool isTargetFinished() const;
    void initTargetShow();
    void updateTargetShow();
    void updateScore();
    void showTargetIconBig(engine::Node* node, void* slotIndex);
    LevelState* getLevelState();
    void removeStep();
    void addStep(int n);
    void removeAllStep();
    void showStepHint();
    int getStars() const;

    // ---- end of level and bonus phase ----
    bool checkChangeToBonusTime();
    void changeToBonusMode();
    void onChangeToBonusModeEnd(engine::Node* banner);
    void startAwardTime();
    void awardStepTime();
    void onAwardStepTimeFinish();
    void awardPowerTime();
    bool shouldAwardPowerCandy();
    void delayedStartPopAllPower();
    void popAllPower(engine::Node* node);
    void onAwardAddFastBall(Candy* piece);
    void onAwardFastBallMoved(engine::Node* ball);
    void onChangeType(Candy* piece);
    bool judgeFinish();
    void showFinishBar(bool win);
    void onShowFinishBar(engine::Node* banner, bool win);
    void onFinishGameBoardHide(engine::Node* node, bool win);
    void stageWin();
    void stageFail();
    // Leaving a level whose outcome is decided: it is won once every target is collected (the
    // moves and counters not yet cashed stay unspent) and lost once the fail sequence began.
    // The outcome is recorded and rewarded once, no result dialog follows, and the map comes next.
    void leaveDecidedLevel();
    // Give Up in the quit or out-of-moves dialog: the fail sequence, unless the level was won
    // meanwhile (then as leaveDecidedLevel).
    void giveUp();
    bool isShouldShowInterstitialAdWhenLevelFinish();
    static int levelFinishCount;

    // ---- props, buttons, level start ----
    void onButtonClicked(engine::Ref* sender, engine::ControlButton::EventType event);
    void updatePropButtonsCoins();
    // While a tutorial overlay with steps is on, props cost nothing (whatever their prices say).
    bool arePropsFreeForTutorial() const;
    // Each unlocked prop's price reads "free" (a tag over it) while they cost nothing; the price
    // label itself keeps the price.
    void updateFreePropTags();
    static constexpr int kTagFreeProp = 12;
    void showPropButtonLock(int n);
    void updatePropButtonEnable(int n, bool enabled);
    void updateCoins();
    void showGuideLayer(int level);
    // What the tutorial needs of the screen around the board: the heights between the bottom
    // row (bar, props, coins) and the top bar with the score bar under it, and the buttons.
    GuideLayer::PlayScreen guideScreen() const;
    // The bottom row takes the banner's strip while it is free (ads removed, or a host without
    // a banner) and gives it back otherwise; a tutorial step on show is laid out again.
    void followBannerStrip();
    void onBack();
    void onKeyReleased(engine::KeyCode code, engine::Event* event);
    void onShowIn(engine::Node* banner);

    // ---- snapshot ----
    // Why the level cannot be snapshot now ("" at rest: input open, nothing moving or pending).
    std::string whyNotAtRest() const;
    // The level as plain data; refused with the reason when it is not at rest.
    bool takeSnapshot(LevelSnapshot& out, std::string& error) const;
    // The same data at any moment, for comparing two levels; a new scene starts only from a
    // snapshot taken at rest.
    void captureState(LevelSnapshot& out) const;
    // A new play scene of the snapshot's level that plays on from it (no intro, random state
    // restored); null with the reason when the snapshot does not fit the level.
    static engine::Scene* sceneFrom(const LevelSnapshot& snapshot, std::string& error);
    // On a scene that is set up and not yet begun; nothing changes when it returns false.
    bool startFrom(const LevelSnapshot& snapshot, std::string& error);

    // ---- board state ----
    engine::WeakPtr<Candy> candyGrid[kGridCells];
    int cellKind[kGridCells] = {};
    int producerMap[kGridCells] = {};
    ColumnEnds columnEnds[9] = {};

    engine::WeakPtr<Candy> selectedCandy;
    StageInfo* stageInfo = nullptr;
    engine::RefPtr<LevelState> levelState;
    std::vector<engine::RefPtr<SlotItem>> targetSlots;
    int movesLeft = 0, movesUsed = 0, propsUsed = 0, score = 0, removedCount = 0;
    engine::WeakPtr<Candy> rabbitA, rabbitB;
    CandyList numberedCandies;
    CandyList movingCandies;
    CandyList pendingRemoveCandies;
    bool isSwapping = false, isBoardBusy = false, isBonusStarting = false, isBonusMode = false, isInputReady = false,
         isLevelStarted = false, isPowerPopDone = false, isFinished = false;
    int activeProp = 0;
    int noSolutionCount = 0;
    bool canUseBoostPlus5 = true;
    bool canUseBoostShovel = true, canUseBoostShuffle = true, canUseBoostWatering = true;
    int hammerPrice = 0, shufflePrice = 0, waterPrice = 0;
    float boardOffsetX = 0;
    engine::RefPtr<engine::Node> guideLayer;  // the tutorial overlay, when one is shown
    int level = 0;

    // ---- scene nodes ----
    engine::RefPtr<engine::TileMap> tileMap;
    engine::TileMapLayer *titleLayer = nullptr, *candyLayer = nullptr, *startLayer = nullptr, *iceLayer = nullptr,
                         *blockLayer = nullptr, *blockNewLayer = nullptr;  // children of tileMap
    engine::RefPtr<engine::Node> bottomLayer;
    engine::RefPtr<engine::Node> layerBottom;
    engine::RefPtr<engine::Sprite> spriteBottomBar;  // the wooden bar the buttons stand on
    engine::RefPtr<engine::Sprite> spriteTopBar;     // the bar behind the moves and the goals
    engine::RefPtr<engine::Node> layerStars;
    engine::RefPtr<engine::Node> layerTargetFruit;
    engine::RefPtr<engine::Sprite> spriteProgressStub;
    engine::RefPtr<engine::Label> lbScore, lbLeftStep, lbCoins, lbMoveTitle, lbProp1, lbProp2, lbProp3;
    engine::RefPtr<engine::Node> gameLayer;
    engine::RefPtr<engine::ClippingNode> clipNode;
    engine::RefPtr<engine::Node> clipStencil;
    engine::RefPtr<engine::Node> effectLayer, pieceLayer, bannerLayer;
    engine::RefPtr<engine::ProgressTimer> scoreBar;
    engine::RefPtr<engine::Label> movesLabel;

private:
    // `reasonKey`: the text key that tells the player why (a format with the level number).
    bool refuseLevel(const std::string& message, const char* reasonKey = "level_fail_map");
    void recordFinish(bool win);
    int creditWinCoins();  // the coins stored, or -1 when the store refused them
    void reportWinMissions();
    void reportFailMission();
    void leaveLevel();
    void runAfter(float seconds, std::function<void()> fn);
    void purgeDeadMoving();
    static bool listContains(const CandyList& list, const Candy* piece);
    static void listRemove(CandyList& list, const Candy* piece);
    void creditPiece(Candy* piece, int slot);

    bool isPoping_ = false;
    bool setupDone_ = false;
    bool stripTaken_ = false;  // the bottom row stands in the banner's strip
    std::string setupError_;
    const char* setupReasonKey_ = nullptr;
    bool isFinishBarShown_ = false;   // the end banner runs once per level
    bool isOutcomeRewarded_ = false;  // the win's coins and missions, or the fail's report, are done
    Candy* landingPiece_ = nullptr;   // the piece whose landing callback is running
    // Weak: the manager holds the layout root, which is this scene.
    engine::WeakPtr<engine::LayoutAnimationManager> animationManager_;
    engine::RefPtr<engine::EventListenerTouchOneByOne> touchListener_;
    engine::RefPtr<engine::EventListenerKeyboard> keyListener_;
    int coinWatch_ = 0;  // GameData's id for the coin label's watch while on stage
    static SceneFactory leaveHandler_;
};

using GameSceneLoader = engine::LayerLoaderOf<GameScene>;
