/*
 * Draws one board piece and answers what its type and state allow. A new piece starts from a
 * common frame, gets its counter, and then setType picks the real picture and overlays; later
 * changes of kind go through setType too, which keeps picture and fields in step. For types 1 to 6
 * the states -1 to -3 mean a box of one to three layers. Each piece also registers its address for
 * as long as it exists, and isLive looks it up there.
 */
#include "Candy.h"

#include <cstdio>
#include <cstdlib>
#include <unordered_set>

#include "action/Action.h"
#include "layout/LayoutReader.h"

using namespace engine;

namespace {
std::unordered_set<const void*>& livePieces() {
    static std::unordered_set<const void*> set;
    return set;
}

// setType passes the negated state, so -2 arrives as 2 and gives "k_bz_1.png".
const char* boxOverlay(int layers) {
    switch (layers) {
    case 1: return "k_bz.png";
    case 2: return "k_bz_1.png";
    default: return "k_bz_2.png";
    }
}

// A picture that may be missing from the content still gives a node to hang things on.
Sprite* spriteOrEmpty(const std::string& frameOrFile) {
    Sprite* s = nullptr;
    if (SpriteFrameCache::getInstance().getSpriteFrameByName(frameOrFile)) s = Sprite::createWithSpriteFrameName(frameOrFile);
    if (!s) s = Sprite::create(frameOrFile);
    if (!s) s = Sprite::create();
    return s;
}
}  // namespace

Candy::Candy() { livePieces().insert(this); }
Candy::~Candy() { livePieces().erase(this); }

bool Candy::isLive(const void* p) { return p && livePieces().count(p) != 0; }

Candy* Candy::create(int type, int state) {
    Candy* c = new Candy();
    if (c->init(type, state)) {
        c->autorelease();
        return c;
    }
    delete c;
    return nullptr;
}

bool Candy::init(int type, int state) {
    type_ = type;
    state_ = state;
    if (!initWithSpriteFrameName("v1_0.png")) return false;
    setAnchorPoint(Vec2(0.5f, 0.5f));
    Size size = getContentSize();
    numberBadge_ = spriteOrEmpty("images/jiaobiao.png");
    numberBadge_->setPosition(Vec2(size.width - 7, 7));
    // Over a box overlay (z 0), so a boxed piece's counter stays readable.
    addChild(numberBadge_, kCounterZ);
    numberLabel_ = Label::createWithSystemFont("", "Arial", 12);
    if (numberLabel_) {
        numberLabel_->setAnchorPoint(Vec2(0.5f, 0.5f));
        numberLabel_->setPosition(Vec2(size.width - 7, 7));
        addChild(numberLabel_, kCounterZ);
    }
    setNumber(0);
    setType(type, state);
    return true;
}

std::string Candy::getSpriteName(int type, int state) {
    // Two ints of at most 11 characters each make 28 with the fixed parts, so 32 holds any name
    // and its terminator.
    char name[32];
    // A boxed piece shows its plain picture under the box: type 3 with state -2 gives "v3_0.png".
    if (type >= 1 && type <= 6 && state < 0) state = 0;
    // From state 3 on, type 35 uses the picture of 36: (35, 3) gives "v36_0.png", (35, 2) gives
    // "v35_2.png".
    if (type == 35 && state > 2) {
        type = 36;
        state = 0;
    }
    std::snprintf(name, sizeof name, "v%d_%d.png", type, state);
    return name;
}

void Candy::setType(int type, int state) {
    type_ = type;
    state_ = state;
    if (isBasicType()) {
        // The old box goes first, so a change from -2 to -1 swaps the overlay instead of stacking
        // a second one.
        removeChildByTag(kBoxTag);
        setSpriteFrame(getSpriteName(type, state));
        if (state >= -3 && state <= -1) {
            Sprite* box = spriteOrEmpty(boxOverlay(-state));
            box->setPosition(Vec2(getContentSize().width / 2, getContentSize().height / 2));
            addChild(box, 0, kBoxTag);
            sleepAni(false);
        } else {
            sleepAni(state == 1);
        }
        return;
    }
    setSpriteFrame(getSpriteName(type, state));
}

void Candy::sleepAni(bool on) {
    removeChildByTag(kSleepTag);
    if (!on) return;
    RefPtr<NodeLoaderLibrary> lib = NodeLoaderLibrary::create();
    RefPtr<LayoutReader> reader = LayoutReader::create(lib.get());
    Node* ani = reader->readNodeGraphFromFile("Vegetable.ccbi", nullptr, getContentSize());
    if (!ani) return;  // the reader has said why
    ani->setPosition(Vec2(getContentSize().width / 2, getContentSize().height / 2));
    // The tag serves as the z order too: at 200 the animation lies above the box and the counter.
    addChild(ani, kSleepTag, kSleepTag);
}

bool Candy::canMove() const {
    // Must come before the next test, which would refuse 17 along with everything else above 12.
    if (type_ == 17) return true;
    if (type_ > 12) return false;
    return state_ >= 0;
}

bool Candy::isFinalState() const {
    switch (type_) {
    case 7: return state_ >= 2;
    case 13:
    case 17:
    case 35: return state_ >= 3;
    case 11:
    case 32: return state_ >= 0;
    default: return type_ <= 6 && state_ >= 0;
    }
}

// Types 7 and 17 jump to 2 and 3 from any state, while the others are only evened out: 13 with
// state 5 becomes 3, but 13 with state 2 stays.
void Candy::setToFinalState() {
    if (type_ == 7) setType(7, 2);
    else if (type_ == 17) setType(17, 3);
    else if ((type_ == 13 || type_ == 35) && state_ > 2) setType(type_, 3);
    else if ((type_ == 11 || isBasicType()) && state_ >= 0) setType(type_, 0);
}

bool Candy::isSame(const Candy* other) const {
    if (!other) return false;
    // Basic pieces compare by type alone, so a boxed 3 equals a free 3; other kinds must agree in
    // state as well.
    if (isBasicType() && other->isBasicType()) return type_ == other->type_;
    return type_ == other->type_ && state_ == other->state_;
}

void Candy::setNumber(int n) {
    // Counting down past zero stops at 0, which also hides the badge and label.
    number_ = n > 0 ? n : 0;
    if (numberLabel_) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", number_);
        numberLabel_->setString(text);
        numberLabel_->setVisible(number_ > 0);
    }
    if (numberBadge_) numberBadge_->setVisible(number_ > 0);
}

void Candy::showNumberBig(float t) {
    if (number_ < 1 || !numberBadge_) return;
    // t covers the whole pulse: 0.4 means 0.2 seconds up and 0.2 back.
    numberBadge_->runAction(Sequence::create(ScaleTo::create(t / 2, 1.5f), ScaleTo::create(t / 2, 1.0f)));
}

void Candy::fade() { runAction(Sequence::create(FadeTo::create(0.1f, 160), DelayTime::create(0.4f), FadeTo::create(0.1f, 255))); }

// The piece stays in its parent, and isLive stays true, while the 0.3 second shrink runs; it is
// detached only afterwards.
void Candy::remove() {
    runAction(Sequence::create(Spawn::create(FadeTo::create(0.3f, 255), ScaleTo::create(0.3f, 0.0f)),
                               CallFunc::create([this] { onRemoveMe(this); })));
}

void Candy::onRemoveMe(Node* node) {
    if (node) node->removeFromParent();
}
