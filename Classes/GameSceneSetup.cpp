// The play scene's construction, layout binding, the grid helpers and the board setup from a
// level's map.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "GameData.h"
#include "GameHelpers.h"
#include "GameScene.h"
#include "GuideLayer.h"
#include "DialogStyle.h"
#include "HostBridge.h"
#include "LevelLayer.h"
#include "app/Director.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "base/Random.h"
#include "scene/SpriteFrame.h"

using namespace engine;

// Where the player goes when the level is left. The level list is the default, and setLeaveHandler
// swaps it, so leaveLevel can call it without a null check.
GameScene::SceneFactory GameScene::leaveHandler_ = &LevelLayer::scene;
int GameScene::levelFinishCount = 0;

namespace {
// The format must take exactly one int. snprintf cuts a longer result at 63 characters instead of
// overrunning the buffer, so file names that can grow are joined outside this helper.
std::string format(const char* fmt, int n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, n);
    return buf;
}

// Types the piece table knows; anything else has no defined look or rule.
bool isKnownPieceType(int t) { return t >= 1 && t <= 35; }
}  // namespace

GameScene::GameScene() = default;

// The coin watch and the touch listener are registered with objects that outlive the scene, so
// both must be withdrawn here. A zero watch id means none was taken, and a listener that is no
// longer registered is left alone.
GameScene::~GameScene() {
    if (coinWatch_) GameData::getInstance()->unwatchCoins(coinWatch_);
    if (touchListener_ && touchListener_->registered_) EventDispatcher::getInstance().removeEventListener(touchListener_.get());
}

// Reading the layout creates the scene through its registered loader, binds its members through
// onAssignMember and starts setupBoard through onNodeLoaded. A refused level therefore still comes
// back as a GameScene, with setupDone_ false. The caller always gets a node.
Node* GameScene::node() {
    RefPtr<NodeLoaderLibrary> library = NodeLoaderLibrary::create();
    library->registerNodeLoader("GameScene", GameSceneLoader::loader());
    RefPtr<LayoutReader> reader = LayoutReader::create(library.get());
    Node* root = reader->readNodeGraphFromFile("GameScene.ccbi");
    if (auto* scene = dynamic_cast<GameScene*>(root)) {
        scene->setAnimationManger(reader->getAnimationManager());
        return scene;
    }
    // Without its layout the level cannot be shown: a bare scene that sends the player back.
    auto* bare = createAutoreleased<GameScene>();
    // A null root means that the layout could not be read, and the reader has the reason. A
    // non-null root of another class was read correctly but cannot act as the play scene.
    bare->refuseLevel(root ? "GameScene.ccbi: the root node is not of class GameScene" : reader->getLastError(),
                      "level_fail_layout");
    return bare;
}

Scene* GameScene::scene() {
    Scene* s = Scene::create();
    s->addChild(node());
    return s;
}

void GameScene::setAnimationManger(LayoutAnimationManager* manager) { animationManager_ = manager; }

// Passing null restores the level list, which keeps leaveHandler_ callable.
void GameScene::setLeaveHandler(SceneFactory factory) { leaveHandler_ = factory ? factory : &LevelLayer::scene; }

// Returns false in every case, so that setupBoard can refuse and return in one statement. The
// message goes to the log, while reasonKey selects the text shown to the player. A scene that is
// not running yet only records the refusal; a running one leaves at once.
bool GameScene::refuseLevel(const std::string& message, const char* reasonKey) {
    setupError_ = message;
    setupReasonKey_ = reasonKey;
    setupDone_ = false;
    isFinished = true;  // keeps the input gate closed
    ENGINE_LOGE("GameScene", "level refused: %s", message.c_str());
    if (isRunning()) leaveLevel();
    return false;
}

// The next scene is built first because the reason for a refusal is shown there, not on this
// scene, which is about to be replaced.
void GameScene::leaveLevel() {
    Scene* next = leaveHandler_();
    // A level that could not be set up says why, in the player's language, where the player lands.
    if (!setupDone_ && setupReasonKey_ && next) {
        // The toast goes on the next scene's first child, or on the scene itself when it has no
        // children.
        Node* screen = next->getChildren().empty() ? static_cast<Node*>(next) : next->getChildren().front();
        // A refusal can come before setupBoard has set level, as with an unreadable layout. The
        // stored current level then fills the number in the text.
        int id = level > 0 ? level : GameData::getInstance()->getCurrentLevel();
        addToast(screen, formatText(localizedText(setupReasonKey_), id), 3);
    }
    Director::getInstance().replaceScene(next);
}

bool GameScene::onAssignMember(Ref*, const char* memberName, Node* node) {
    ENGINE_BIND_MEMBER("bottomLayer", bottomLayer);
    ENGINE_BIND_MEMBER("layerBottom", layerBottom);
    ENGINE_BIND_MEMBER("spriteBottomBar", spriteBottomBar);
    ENGINE_BIND_MEMBER("spriteTopBar", spriteTopBar);
    ENGINE_BIND_MEMBER("layerStars", layerStars);
    ENGINE_BIND_MEMBER("layerTargetFruit", layerTargetFruit);
    ENGINE_BIND_MEMBER("spriteProgressStub", spriteProgressStub);
    ENGINE_BIND_MEMBER("lbScore", lbScore);
    ENGINE_BIND_MEMBER("lbLeftStep", lbLeftStep);
    ENGINE_BIND_MEMBER("lbCoins", lbCoins);
    ENGINE_BIND_MEMBER("lbMoveTitle", lbMoveTitle);
    ENGINE_BIND_MEMBER("lbProp1", lbProp1);
    ENGINE_BIND_MEMBER("lbProp2", lbProp2);
    ENGINE_BIND_MEMBER("lbProp3", lbProp3);
    // Made at setup in place of the layout's own node of that name.
    ENGINE_BIND_MEMBER("gameLayer", gameLayer);
    return false;
}

// One handler serves the buttons bound to this selector and gets the sender to tell them apart.
// The callback holds a plain pointer to the scene, so it must not be called once the scene is
// gone. Other selector names get an empty callback.
ControlButton::Callback GameScene::onResolveControlSelector(Ref*, const char* selectorName) {
    if (std::string(selectorName) == "onButtonClicked")
        return [this](Ref* sender, ControlButton::EventType e) { onButtonClicked(sender, e); };
    return {};
}

// Only the scene's own notification starts the setup. The layout's members have to be bound by
// then, since setupBoard refuses the level without bottomLayer.
void GameScene::onNodeLoaded(Node* node, NodeLoader*) {
    if (node == this) setupBoard();
}

// ---- grid helpers ----

Vec2 GameScene::xyToBoxPos(int x, int y) {
    // The half cell moves the result from the cell's lower left corner to its centre. With
    // 40-point cells, (2, 0) gives (100, 20) in the board's unscaled space.
    double px = (x + 0.5) * kCellSize;
    double py = (y + 0.5) * kCellSize;
    return Vec2(static_cast<float>(px), static_cast<float>(py));
}

namespace {
// Compares addresses only, so a dead object is never read.
bool holds(const Node* root, const Ref* obj) {
    if (static_cast<const Ref*>(root) == obj) return true;
    for (Node* child : root->getChildren())
        if (holds(child, obj)) return true;
    return false;
}
}  // namespace

// Takes pointers that may already be dangling, so obj must not be dereferenced here. The test is
// by address alone: a new object at a reused address passes too. The tree walk is the slow part
// and runs only when the piece registry does not know the address.
bool GameScene::isObjectValid(Ref* obj) const {
    if (!obj) return false;
    // A live piece (pieces keep a registry of themselves), or a node still in this scene.
    return Candy::isLive(obj) || holds(this, obj);
}

// The registry test must come first, because reading the position or type of a dead piece would
// touch freed memory. The type range here, 0 to 99, is wider than that of the piece table.
bool GameScene::isCandyValid(Candy* piece) const {
    if (!Candy::isLive(piece)) return false;
    return isValidCandyXY(piece->getX(), piece->getY()) && piece->getType() >= 0 && piece->getType() <= 99;
}

// The grid is stored column by column with a stride of 9, although a column has 8 rows: (2, 3) is
// entry 21. The other per-cell tables use the same index. A position off the board gives null, so
// callers can probe neighbours freely.
Candy* GameScene::candyAt(int x, int y) const {
    if (!isValidXY(x, y)) return nullptr;
    return candyGrid[x * 9 + y].get();
}

// Changes the grid entry and nothing else. The piece's own cell, its position and its parent node
// are the caller's task, as addCandy shows. Null empties the cell.
void GameScene::setCandyAt(int x, int y, Candy* piece) {
    if (!isValidXY(x, y)) return;
    candyGrid[x * 9 + y] = piece;
}

// Never replaces a piece: on an occupied cell the call does nothing. During setup this gives the
// layers their priority, so a block piece stays even if the candy layer names another piece for
// the same cell.
void GameScene::addCandy(int x, int y, int type, int state) {
    if (!isValidXY(x, y) || candyAt(x, y) || !gameLayer) return;
    Candy* piece = Candy::create(type, state);
    if (!piece) return;
    piece->setPosXY(x, y);
    piece->setPosition(xyToBoxPos(x, y));
    gameLayer->addChild(piece);
    setCandyAt(x, y, piece);
}

// The inverse of xyToBoxPos, for a point in the space that holds the board. The board's position
// is its centre, so half its scaled size is taken off to find the lower left corner. With scale 1
// and the left edge at 0, a touch at 100 falls in column 100 / 40 = 2. When the result is false, x
// and y may have been written with a cell off the board.
bool GameScene::touchToCell(const Vec2& location, int& x, int& y) const {
    if (!bottomLayer) return false;
    double s = bottomLayer->getScale();
    Vec2 p = bottomLayer->getPosition();
    Size size = bottomLayer->getContentSize();
    double left = p.x - size.width * s / 2;
    double bottom = p.y - size.height * s / 2;
    x = static_cast<int>((location.x - left) / (kCellSize * s));
    y = static_cast<int>((location.y - bottom) / (kCellSize * s));
    return isValidXY(x, y);
}

// Compares identity, not type or cell. Null is never a member, even if the list holds an empty
// entry.
bool GameScene::listContains(const CandyList& list, const Candy* piece) {
    if (!piece) return false;
    for (auto& w : list)
        if (w.get() == piece) return true;
    return false;
}

// Removes every occurrence, so a piece that was listed twice is gone after one call.
void GameScene::listRemove(CandyList& list, const Candy* piece) {
    for (auto it = list.begin(); it != list.end();) {
        // Erasing invalidates the iterator, so the loop goes on from the one that erase returns.
        if (it->get() == piece) it = list.erase(it);
        else ++it;
    }
}

// The wait is an action of this scene and not a separate timer, so it depends on the scene running
// its actions.
void GameScene::runAfter(float seconds, std::function<void()> fn) {
    runAction(Sequence::create(DelayTime::create(seconds), CallFunc::create(std::move(fn))));
}

// ---- board setup ----

float GameScene::boardScaleFor(float screenHeight) { return std::min(0.96f, (screenHeight - 50 - 50 - 50 - 20) / 325.0f); }

void GameScene::onVisibleSizeChanged(const Size& before, const Size& now) {
    Layer::onVisibleSizeChanged(before, now);
    // The layout moved the board with the screen's centre; its companions follow by their
    // placement. What is left: the scale, which depends on the height.
    if (!setupDone_ || !bottomLayer) return;
    // The scale follows the height until it reaches its cap: 480 gives 310 / 325, about 0.954, and
    // from 482 upward it stays at 0.96. Between two tall screens nothing needs rescaling.
    const float old = bottomLayer->getScale(), s = boardScaleFor(now.height);
    // The old scale is a divisor below, so zero must not get through.
    if (old != s && old != 0) {
        // The used columns stay centred: their offset scales with the board.
        const float shift = boardOffsetX / old * s - boardOffsetX;
        // Only the difference is applied, because the layout has already moved the nodes. An
        // offset of 19.2 at scale 0.96 becomes 9.6 at 0.48, a shift of -9.6. The stored offset
        // must change along with the nodes, or the next resize would start from a wrong value.
        boardOffsetX += shift;
        // These four are separate nodes with matching geometry, so each needs the same shift and
        // scale. If one were left out, its contents would drift off the cells.
        for (Node* n : {bottomLayer.get(), static_cast<Node*>(clipNode.get()), effectLayer.get(), pieceLayer.get()}) {
            if (!n) continue;
            n->setPositionX(n->getPositionX() + shift);
            n->setScale(s);
        }
    }
    // The guide is updated even if the scale stayed the same, since the board may have moved. It
    // takes the board's lower left corner, which is the centre minus half the scaled size.
    if (auto* guide = dynamic_cast<GuideLayer*>(guideLayer.get())) {
        const Size size = bottomLayer->getContentSize();
        guide->setPlayScreen(guideScreen());
        guide->setBoardGeometry(s, bottomLayer->getPosition() - Vec2(size.width * s / 2, size.height * s / 2));
    }
}

// Builds the level in stages: art, level record, the displays around the board, map, board nodes,
// cells, then border and targets. A refusal returns from the middle and leaves the earlier stages
// in place. setupDone_ is therefore cleared first and set only at the very end, and other methods
// must check it before relying on the board.
bool GameScene::setupBoard() {
    setupDone_ = false;
    setupError_.clear();
    setupReasonKey_ = nullptr;
    auto& frames = SpriteFrameCache::getInstance();
    frames.addSpriteFramesWithFile("share/candy.plist");
    frames.addSpriteFramesWithFile("text.plist");
    Random::get().srand48(static_cast<long>(Clock::get().now()));
    // One frame stands for the whole piece atlas. Testing it here refuses the level before any
    // piece is created from missing art.
    if (!frames.getSpriteFrameByName("v1_0.png"))
        return refuseLevel("share/candy.plist: the piece atlas has no frame \"v1_0.png\"", "level_fail_art");

    if (lbMoveTitle) lbMoveTitle->setString(localizedText("label_step"));

    GameData* data = GameData::getInstance();
    // Stored before the first check on the level record, so that a refusal from here on can name
    // the level.
    level = data->getCurrentLevel();
    stageInfo = data->getStageInfo(level);
    if (!stageInfo) return refuseLevel(format("share/stage.xml: no record for level %d", level), "level_fail_record");
    if (!stageInfo->target) return refuseLevel(format("share/stage.xml: level %d has no target", level), "level_fail_record");

    // Props locked by level.
    if (level <= 5) {
        // Levels up to 5 lock all three props, 6 to 9 lock props 2 and 3, 10 to 16 lock prop 3,
        // and from 17 on none is locked here.
        showPropButtonLock(1);
        showPropButtonLock(2);
        showPropButtonLock(3);
    } else if (level <= 9) {
        showPropButtonLock(2);
        showPropButtonLock(3);
    } else if (level <= 16) {
        showPropButtonLock(3);
    }
    updatePropButtonsCoins();

    // Score bar in place of the stub; the stars above it.
    if (spriteProgressStub && spriteProgressStub->getParent()) {
        Node* parent = spriteProgressStub->getParent();
        // A stub without a picture still gives the bar a sprite to work with, though an empty one.
        Sprite* barSprite = spriteProgressStub->getSpriteFrame()
                                ? Sprite::createWithSpriteFrame(spriteProgressStub->getSpriteFrame())
                                : Sprite::create();
        scoreBar = ProgressTimer::create(barSprite);
        if (scoreBar) {
            scoreBar->setType(ProgressTimer::Type::BAR);
            scoreBar->setAnchorPoint(spriteProgressStub->getAnchorPoint());
            scoreBar->setPosition(spriteProgressStub->getPosition());
            scoreBar->setPlacement(spriteProgressStub->getPlacement());
            // The midpoint at the left edge and a change rate of 1 across and 0 up make the bar
            // grow from left to right at full height.
            scoreBar->setMidpoint(Vec2(0, 0.5f));
            scoreBar->setBarChangeRate(Vec2(1, 0));
            scoreBar->setPercentage(0);
            parent->addChild(scoreBar.get(), spriteProgressStub->getLocalZOrder());
        }
        spriteProgressStub->removeFromParent();
    }
    if (layerStars && layerStars->getParent()) {
        // This reference keeps the stars alive between leaving the parent and being added again.
        // Adding them anew puts them after the score bar in the order of children, so they are
        // drawn above it when both have the same z.
        RefPtr<Node> stars = layerStars;
        Node* parent = stars->getParent();
        int z = stars->getLocalZOrder();
        stars->removeFromParent();
        parent->addChild(stars.get(), z);
        // The extra 20 keeps the third star just short of the bar's end. With a third mark of 980
        // the full width stands for 1000 points, so a first mark of 300 sits at 30 percent and the
        // third at 98.
        const long long denominator = static_cast<long long>(stageInfo->threestar) + 20;  // no overflow at the limit
        if (denominator > 0) {
            int marks[3] = {stageInfo->onestar, stageInfo->twostar, stageInfo->threestar};
            for (int i = 0; i < 3; ++i)
                if (Node* star = stars->getChildByTag(i))
                    star->setPositionX(static_cast<float>(marks[i]) * stars->getContentSize().width /
                                       static_cast<float>(denominator));
        }
    }

    // Moves counter.
    if (lbLeftStep && lbLeftStep->getParent()) {
        // Cells as narrow as the widest digit, so a narrow "1" does not stand apart in "18".
        Label* digits = Label::createWithCharMap("share/move_text_numbers.png", 27, 36, '0');
        // The digit label takes over the place of the layout's label, which is hidden but stays in
        // the tree. Code that shows the moves should write to movesLabel, which points to
        // whichever of the two is visible.
        if (digits) {
            movesLabel = digits;
            digits->setAnchorPoint(lbLeftStep->getAnchorPoint());
            digits->setPosition(lbLeftStep->getPosition());
            lbLeftStep->getParent()->addChild(digits, lbLeftStep->getLocalZOrder());
            lbLeftStep->setVisible(false);
        } else {
            movesLabel = lbLeftStep;  // the picture is missing: the layout's label shows the moves
        }
    }
    movesLeft = stageInfo->move;
    if (movesLabel) movesLabel->setString(format("%d", movesLeft));
    updateCoins();

    // Board nodes.
    std::string mapFile = format("share/map/m%d.tmx", level);
    if (!bottomLayer) return refuseLevel("GameScene.ccbi: no member \"bottomLayer\"", "level_fail_layout");
    std::string mapError;
    tileMap = TileMap::create(mapFile, &mapError);
    if (!tileMap) return refuseLevel(mapError.empty() ? mapFile + ": the map cannot be read" : mapError);
    // Only "title" and "start" are required. The other four layers may be absent, so each read of
    // them below checks for null and treats a missing layer as empty tiles.
    titleLayer = tileMap->getLayer("title");
    startLayer = tileMap->getLayer("start");
    candyLayer = tileMap->getLayer("candy");
    iceLayer = tileMap->getLayer("ice");
    blockLayer = tileMap->getLayer("block");
    blockNewLayer = tileMap->getLayer("blockNew");
    if (!titleLayer) return refuseLevel(mapFile + ": no layer \"title\"");
    if (!startLayer) return refuseLevel(mapFile + ": no layer \"start\"");
    startLayer->setVisible(false);  // producers and exits are rules, not pictures
    Size mapTiles = tileMap->getMapSize();
    // The loops, the grid index and the border all assume this size, so another map is refused
    // before any cell is read.
    if (mapTiles.width != kCols || mapTiles.height != kRows)
        return refuseLevel(mapFile + ": the map is " + format("%d", static_cast<int>(mapTiles.width)) + " x " +
                           format("%d", static_cast<int>(mapTiles.height)) + " tiles, not 8 x 8");
    // Cells are 40 points, pictures twice that: any other tile size draws the board off its cells.
    const TmxMap& mapInfo = tileMap->getInfo();
    if (mapInfo.tileWidth != 80 || mapInfo.tileHeight != 80)
        return refuseLevel(mapFile + ": tiles are " + format("%d", mapInfo.tileWidth) + " x " + format("%d", mapInfo.tileHeight) +
                           " pixels, not 80 x 80");

    Size screen = Director::getInstance().getVisibleSize();
    const float s = boardScaleFor(screen.height);
    Size boardSize = tileMap->getContentSize();
    bottomLayer->setContentSize(boardSize);
    // touchToCell and onVisibleSizeChanged take the board's position as its centre, which holds
    // only with this anchor.
    bottomLayer->setAnchorPoint(Vec2(0.5f, 0.5f));
    bottomLayer->setPosition(Vec2(screen.width / 2, screen.height / 2 + 21));
    bottomLayer->setScale(s);
    tileMap->setAnchorPoint(Vec2(0.5f, 0.5f));
    tileMap->setPosition(Vec2(boardSize.width / 2, boardSize.height / 2));
    bottomLayer->addChild(tileMap.get());

    // The layout's layer leaves the tree before the member is pointed at the new one, otherwise
    // both would stay in the scene. The new layer has its origin at the board's lower left corner,
    // so positions from xyToBoxPos apply to it directly.
    RefPtr<Node> layoutGameLayer = gameLayer;
    if (layoutGameLayer && layoutGameLayer->getParent()) layoutGameLayer->removeFromParent();
    gameLayer = Layer::create();
    gameLayer->setPosition(Vec2(0, 0));
    gameLayer->setAnchorPoint(Vec2(0, 0));
    gameLayer->setContentSize(boardSize);
    // The stencil starts empty and gets one mask for each board cell in the loop below. Pieces are
    // drawn only inside those masks, so they do not show over holes.
    clipStencil = Node::create();
    clipNode = ClippingNode::create(clipStencil.get());
    auto sameGeometry = [&](Node* n) {
        n->setAnchorPoint(bottomLayer->getAnchorPoint());
        n->setPosition(bottomLayer->getPosition());
        n->setContentSize(boardSize);
        n->setScale(s);
        n->setPlacement(bottomLayer->getPlacement());  // they move with the board on a new screen size
    };
    // The clip node is a sibling of bottomLayer, not its child, so it inherits nothing. Equal
    // geometry makes a cell position mean the same point on the screen in both.
    sameGeometry(clipNode.get());
    clipNode->addChild(gameLayer.get());
    addChild(clipNode.get(), 0);
    effectLayer = Node::create();
    pieceLayer = Node::create();
    sameGeometry(effectLayer.get());
    sameGeometry(pieceLayer.get());
    // Effects lie above the clipped pieces, pieceLayer above the effects and the banner on top.
    // Neither effectLayer nor pieceLayer is under the clip node, so what they hold may reach
    // beyond the cells.
    addChild(effectLayer.get(), 50);
    addChild(pieceLayer.get(), 60);
    bannerLayer = Layer::create();
    addChild(bannerLayer.get(), 70);

    // Cells.
    for (int i = 0; i < kGridCells; ++i) {
        // The grid must be empty before the loop, since addCandy skips a cell that still holds a
        // piece.
        candyGrid[i] = nullptr;
        cellKind[i] = 0;
        producerMap[i] = 0;
    }
    for (auto& c : columnEnds) c = ColumnEnds{};
    // -1 means that no column has been marked yet; if it stays so, the board is not shifted.
    int firstUsed = -1, lastUsed = -1;
    auto cellName = [&](int x, int y) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s: cell (%d, %d) (tile %d, %d)", mapFile.c_str(), x, y, x, posYToTileCoorY(y));
        return std::string(buf);
    };
    for (int x = 0; x < kCols; ++x) {
        for (int row = 0; row < kRows; ++row) {
            // The map counts rows down from the top, while y counts up from the bottom. Calls on
            // tile layers below take (x, row) and the grid takes (x, y); mixing them would mirror
            // the board vertically.
            int y = tileCoorYToPosY(row);
            int idx = x * 9 + y;
            Vec2 tile(static_cast<float>(x), static_cast<float>(row));

            uint32_t startGid = startLayer->getTileGIDAt(tile);
            if (startGid && tileMap->hasPropertiesForGID(startGid)) {
                const ValueMap& props = tileMap->getPropertiesForGID(startGid);
                Vec2 here(static_cast<float>(x), static_cast<float>(y));
                // The first matching property wins, in this order. "end" and "fruitEnd" share one
                // field per column, so with several in a column the last row read stays. "begin"
                // marks the cell but sets no column end.
                if (props.count("start")) {
                    producerMap[idx] = 1;
                    columnEnds[x].start = here;
                } else if (props.count("end")) {
                    producerMap[idx] = 2;
                    columnEnds[x].end = here;
                } else if (props.count("fruitEnd")) {
                    producerMap[idx] = 3;
                    columnEnds[x].end = here;
                } else if (props.count("begin")) {
                    producerMap[idx] = 6;
                }
                // Any start tile with properties counts its column as used, even if none of the
                // four names matched. These two limits decide how the board is centred.
                if (firstUsed < 0 || x < firstUsed) firstUsed = x;
                if (x > lastUsed) lastUsed = x;
            }

            uint32_t titleGid = titleLayer->getTileGIDAt(tile);
            // 0 is a hole and 1 a plain cell; the ice layer can raise it to 2 or 3 below.
            // Everything after this in the loop relies on it to tell board from hole.
            cellKind[idx] = titleGid ? 1 : 0;
            // Only the presence of a title tile matters, since its picture is replaced by a
            // checkerboard: (0, 0) gets tile 1 and (1, 0) gets tile 5.
            if (titleGid) titleLayer->setTileGID(((x + row) % 2 == 0) ? 1 : 5, tile);
            if (cellKind[idx] > 0) {
                Node* mask = Sprite::create("share/mask.png");
                // Without the mask picture a plain 40 by 40 square does the job; with no mask at
                // all, pieces in this cell would be clipped away.
                if (!mask) {
                    auto* square = DrawNode::create();
                    square->drawSolidRect(Vec2(-20, -20), Vec2(20, 20), Color4F::WHITE);
                    mask = square;
                }
                mask->setPosition(xyToBoxPos(x, y));
                clipStencil->addChild(mask);
            }

            uint32_t iceGid = iceLayer ? iceLayer->getTileGIDAt(tile) : 0;
            // Tile 4 makes kind 2 and tile 6 makes kind 3; other ice tiles have no effect on the
            // cell. Tile 6 also gives a randomly chosen piece state 1 further down.
            if (iceGid == 4 || iceGid == 6) {
                if (cellKind[idx] == 0)
                    return refuseLevel(cellName(x, y) + ": an \"ice\" tile on a cell without a \"title\" tile");
                cellKind[idx] = iceGid == 4 ? 2 : 3;
            }

            uint32_t blockGid = blockLayer ? blockLayer->getTileGIDAt(tile) : 0;
            int blockType = 0;
            // Tiles 7, 8 and 9 are deliberately not pieces here. They only set the state of the
            // random piece chosen below.
            switch (blockGid) {
            case 2: blockType = 13; break;
            case 3: blockType = 21; break;
            case 10: blockType = 18; break;
            case 11: blockType = 22; break;
            case 12: blockType = 23; break;
            case 16: blockType = 31; break;
            default: break;
            }
            if (blockType) {
                if (cellKind[idx] == 0) return refuseLevel(cellName(x, y) + ": a \"block\" piece on a hole");
                addCandy(x, y, blockType);
                // The piece now stands for the tile, which would otherwise stay visible as a
                // second picture.
                blockLayer->removeTileAt(tile);
            }

            uint32_t newGid = blockNewLayer ? blockNewLayer->getTileGIDAt(tile) : 0;
            if (newGid == 63 || newGid == 64) {
                if (cellKind[idx] == 0) return refuseLevel(cellName(x, y) + ": a \"blockNew\" piece on a hole");
                // If the block layer has already filled this cell, the call adds nothing, but the
                // tile is still removed.
                addCandy(x, y, newGid == 63 ? 24 : 35);
                blockNewLayer->removeTileAt(tile);
            }

            uint32_t candyGid = candyLayer ? candyLayer->getTileGIDAt(tile) : 0;
            if (cellKind[idx] == 0) {
                // The candy layer is read on the board only: a hole stays a hole, and its tile
                // goes so that no piece is drawn where none can be.
                if (candyGid) {
                    ENGINE_LOGW("level", "%s: a \"candy\" tile on a hole; the hole stays empty", cellName(x, y).c_str());
                    candyLayer->removeTileAt(tile);
                }
                continue;
            }
            if (candyGid) {
                const ValueMap& props = tileMap->getPropertiesForGID(candyGid);
                bool used = false;
                // "color" places a piece in state 0 and "sleep" one in state 1. If a tile has
                // both, "color" wins because the cell is then occupied. A type outside 1 to 35
                // refuses the level.
                if (props.count("color")) {
                    int t = valueAt(props, "color").asInt();
                    if (!isKnownPieceType(t))
                        return refuseLevel(cellName(x, y) + ": \"color\" " + format("%d", t) + " is not a piece type");
                    addCandy(x, y, t, 0);
                    used = true;
                }
                if (props.count("sleep")) {
                    int t = valueAt(props, "sleep").asInt();
                    if (!isKnownPieceType(t))
                        return refuseLevel(cellName(x, y) + ": \"sleep\" " + format("%d", t) + " is not a piece type");
                    addCandy(x, y, t, 1);
                    used = true;
                }
                if (candyGid == 43) addCandy(x, y, 11), used = true;
                if (candyGid == 50) {
                    addCandy(x, y, 15);
                    // The piece is read back because addCandy does nothing when a block layer
                    // piece already holds the cell. The type check keeps such a piece from being
                    // taken for the rabbit.
                    if (Candy* c = candyAt(x, y); c && c->getType() == 15) rabbitA = c;
                    used = true;
                }
                if (candyGid == 55) {
                    addCandy(x, y, 16);
                    if (Candy* c = candyAt(x, y); c && c->getType() == 16) rabbitB = c;
                    used = true;
                }
                if (candyGid == 56) addCandy(x, y, 32), used = true;
                if (used) candyLayer->removeTileAt(tile);
                // A candy tile always ends the work on its cell, so no random piece is added even
                // if none of the rules above recognised it.
                continue;
            }
            // The block layers have already filled this cell, so it needs no random piece.
            if (candyAt(x, y)) continue;

            int excluded[20] = {};
            // Each row names the cell two steps away and the one between, for left, right, below
            // and above. Two equal matchable pieces there would make three in a line with the new
            // one, so their type is excluded. Type 4 at (0, 5) and (1, 5) sets excluded[3] for (2,
            // 5). Cells not yet reached are null and exclude nothing.
            const int pairs[4][4] = {{x - 2, y, x - 1, y}, {x + 2, y, x + 1, y}, {x, y - 2, x, y - 1}, {x, y + 2, x, y + 1}};
            for (auto& p : pairs) {
                if (!isValidXY(p[0], p[1])) continue;
                Candy* far = candyAt(p[0], p[1]);
                Candy* nearPiece = candyAt(p[2], p[3]);
                if (far && nearPiece && far->isCanMatchType() && far->getType() == nearPiece->getType()) {
                    int t = far->getType();
                    // The table covers types 1 to 20, stored at type - 1; the range test keeps
                    // higher types from writing past its end.
                    if (t >= 1 && t <= 20) excluded[t - 1] = 1;
                }
            }
            int state = iceGid == 6 ? 1 : 0;
            // Tiles 7, 8 and 9 give states -1, -2 and -3, replacing a state set by ice. Types 7
            // and 17, the eggs, are excluded as well, so the random choice is told not to put such
            // a state on one.
            if (blockGid == 7 || blockGid == 8 || blockGid == 9) {
                state = -static_cast<int>(blockGid - 6);
                excluded[7 - 1] = 1;
                excluded[17 - 1] = 1;
                blockLayer->removeTileAt(tile);
            }
            int type = getRandomCandyType(excluded);
            // An egg has no sleeping state: state 1 would make it a stage-1 egg.
            if (state == 1 && (type == 7 || type == 17)) state = 0;
            addCandy(x, y, type, state);
        }
    }

    // Both calls need every cell decided, because a border piece depends on its neighbours and the
    // cover test reads the final title tiles. They cannot move into the loop.
    drawBorder();
    coverBackgroundWithCells();

    targetSlots.clear();
    for (auto& [type, count] : stageInfo->targetPairs()) targetSlots.emplace_back(SlotItem::create(type, 0, count));

    // Centre the used columns; a map that marks none stays where it is.
    if (firstUsed >= 0) {
        // The middle of the used columns is moved to the middle of the board. With columns 2 to 7
        // on a board 320 points wide, 160 - (2 + 7 + 1) * 40 / 2 is -40, times a scale of 0.96 is
        // -38.4. The scale belongs in it because the position is set in the parent's space.
        boardOffsetX = (bottomLayer->getContentSize().width / 2 - (firstUsed + lastUsed + 1) * kCellSize / 2.0f) * s;
        bottomLayer->setPositionX(bottomLayer->getPositionX() + boardOffsetX);
        // The companion nodes copy the final x position, so they stay aligned with the board after
        // the shift.
        clipNode->setPositionX(bottomLayer->getPositionX());
        effectLayer->setPositionX(bottomLayer->getPositionX());
        pieceLayer->setPositionX(bottomLayer->getPositionX());
    }

    initTargetShow();
    updateScore();
    updateTargetShow();

    followBannerStrip();
    if (data->isAdRemoved()) sendHostMessage("removeAd");
    setupDone_ = true;
    return true;
}

// Describes the grid corner (x, y) by the cells that touch it: upper left adds 1, upper right 2,
// lower left 4 and lower right 8. The lower left corner of a full board touches only cell (0, 0)
// and gives 2; a corner inside the board gives 15. The sum selects the border picture, so the
// weights must match the file names.
int GameScene::borderNumber(int x, int y) const {
    auto inBoard = [this](int cx, int cy) { return isValidCandyXY(cx, cy); };
    return (inBoard(x - 1, y) ? 1 : 0) + (inBoard(x, y) ? 2 : 0) + (inBoard(x - 1, y - 1) ? 4 : 0) + (inBoard(x, y - 1) ? 8 : 0);
}

void GameScene::drawBorder() {
    // Computed once for all corners, because it may scan the pixels of every title tile.
    const std::vector<Rect> cells = cellCover();
    // Eight cells in a row have nine corners, so both loops include 8. The outer corners rely on
    // cells off the board counting as not in it.
    for (int x = 0; x <= 8; ++x) {
        for (int y = 0; y <= 8; ++y) {
            int n = borderNumber(x, y);
            if (n == 0) continue;
            const std::string name = format("share/border/Tile_%d@2x.png", n);
            // A frame already in the cache is preferred over a separate file. If neither exists,
            // that corner is simply left without a border.
            Sprite* tile = SpriteFrameCache::getInstance().getSpriteFrameByName(name) ? Sprite::createWithSpriteFrameName(name)
                                                                                      : Sprite::create(name);
            if (!tile) continue;
            tile->setPosition(Vec2(40.0f * x, 40.0f * y));
            // The piece's quarters under cells never show (the tile under a whole corner, 15, not at all).
            const Vec2 origin = tile->getPosition() - Vec2(tile->getContentSize().width / 2, tile->getContentSize().height / 2);
            const Rect box(Vec2::ZERO, tile->getContentSize());
            std::vector<Rect> covered;
            // The cell rects are in board space, but a sprite's covered rects count from its own
            // lower left corner. Each is moved by the tile's origin and kept only if it touches
            // the tile. An empty cover leaves the whole picture drawn.
            for (const Rect& r : cells)
                if (Rect local(r.origin - origin, r.size); local.intersectsRect(box)) covered.push_back(local);
            tile->setCoveredRects(std::move(covered));
            bottomLayer->addChild(tile, -5);
        }
    }
}

// True only if the title layer is shown at full opacity and each pixel of each tile in use is
// opaque. Whatever cannot be checked gives false, which costs some extra drawing but never leaves
// a gap. A single tile that fails turns the saving off for the whole board.
bool GameScene::cellsHideWhatIsUnder() const {
    if (!tileMap || !titleLayer || !titleLayer->isVisible() || titleLayer->getDisplayedOpacity() < 255) return false;
    for (int x = 0; x < kCols; ++x)
        for (int row = 0; row < kRows; ++row) {
            const uint32_t gid = titleLayer->getTileGIDAt(Vec2(static_cast<float>(x), static_cast<float>(row)));
            // A hole covers nothing and is left out of cellCover too, so it does not affect the
            // answer.
            if (!gid) continue;
            Texture2D* tex = nullptr;
            Rect src;
            if (!tileMap->tileSource(gid, tex, src) || !tex) return false;
            const std::vector<uint8_t>& px = tex->getPixels();
            const int w = tex->getPixelsWide(), h = tex->getPixelsHigh();
            const int x0 = static_cast<int>(src.getMinX()), y0 = static_cast<int>(src.getMinY());
            const int x1 = static_cast<int>(std::ceil(src.getMaxX())), y1 = static_cast<int>(std::ceil(src.getMaxY()));
            // The pixel loop has no checks of its own, so the rect must lie inside the texture and
            // the buffer must hold four bytes per pixel. The upper edges were rounded up, so a
            // partly used pixel is tested as well.
            if (x0 < 0 || y0 < 0 || x1 > w || y1 > h || px.size() < static_cast<size_t>(w) * h * 4) return false;
            for (int py = y0; py < y1; ++py)
                for (int pxl = x0; pxl < x1; ++pxl)
                    if (px[(static_cast<size_t>(py) * w + pxl) * 4 + 3] != 255) return false;
        }
    return true;
}

// An empty result means that nothing may be skipped, either because the tiles let something
// through or because there are no cells. Callers then draw everything in full.
std::vector<Rect> GameScene::cellCover() const {
    if (!cellsHideWhatIsUnder()) return {};
    // Filtering blends a cell's outermost half texel with its neighbour in the tile sheet, so
    // the rect of each cell stops a texel (half a point) inside its edges.
    const float inset = 0.5f;
    // The rects are in the board's unscaled space. Cell (1, 0) gives a square of 39 points
    // starting at (40.5, 0.5).
    std::vector<Rect> cells;
    for (int x = 0; x < kCols; ++x)
        for (int y = 0; y < kRows; ++y)
            if (isValidCandyXY(x, y))
                cells.emplace_back(x * kCellSize + inset, y * kCellSize + inset, kCellSize - 2 * inset, kCellSize - 2 * inset);
    return cells;
}

// The background is drawn only where no cell covers it; the rects are in the board's space, so
// they follow the board as it slides in and out.
void GameScene::coverBackgroundWithCells() {
    if (!bottomLayer) return;
    std::vector<Rect> cells = cellCover();
    if (cells.empty()) return;
    // Only direct children of the scene are searched, and the background is recognised by its
    // texture name. If that picture is renamed or moved deeper into the layout, it is still drawn
    // correctly, only without the saving.
    for (Node* child : getChildren())
        if (auto* sprite = dynamic_cast<Sprite*>(child);
            sprite && sprite->getTexture() && sprite->getTexture()->getName() == "images/bg_game.png")
            sprite->setCoveredRects(cells, bottomLayer.get());
}
