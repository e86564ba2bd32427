#pragma once
// One board piece: a sprite whose picture follows its type and state, with a counter badge in
// its corner. The board rules live in GameScene; the piece only answers questions about its kind.
#include <string>

#include "scene/Label.h"
#include "scene/Sprite.h"

class Candy : public engine::Sprite {
public:
    // Null when the piece atlas has no "v1_0.png" (the frame every piece starts from).
    static Candy* create(int type, int state);
    using engine::Sprite::init;
    bool init(int type, int state);
    const char* getClassName() const override { return "Candy"; }

    // True while p is the address of a piece that has not been destroyed. Looks the address up
    // without dereferencing it, so a stale pointer is safe to ask about.
    static bool isLive(const void* p);

    void setType(int type, int state);
    int getType() const { return type_; }
    int getState() const { return state_; }
    static std::string getSpriteName(int type, int state);
    void sleepAni(bool on);

    bool isBasicType() const { return type_ >= 1 && type_ <= 6; }
    bool isCanMatchType() const { return isBasicType() || type_ == 7 || type_ == 17; }
    bool canMove() const;
    bool isFinalState() const;
    void setToFinalState();
    bool isSame(const Candy* other) const;

    void setPosXY(int x, int y) {
        x_ = x;
        y_ = y;
    }
    int getX() const { return x_; }
    int getY() const { return y_; }
    int getIdx() const { return x_ * 9 + y_; }
    // Same cell, not necessarily the same piece.
    bool operator==(const Candy* other) const { return other && getIdx() == other->getIdx(); }

    void setNumber(int n);
    int getNumber() const { return number_; }
    void addNumber(int d) { setNumber(number_ + d); }
    void showNumberBig(float t);
    void fade();
    void remove();
    void onRemoveMe(engine::Node* node);

    engine::Label* getNumberLabel() const { return numberLabel_; }
    engine::Sprite* getNumberBadge() const { return numberBadge_; }

    int isMoving = 0;
    int countdown = 0;

    // Tags of the overlays.
    static constexpr int kBoxTag = 100;
    static constexpr int kSleepTag = 200;
    static constexpr int kCounterZ = 1;

protected:
    Candy();
    ~Candy() override;

private:
    int x_ = 0, y_ = 0;
    int type_ = 0;
    int state_ = 0;
    engine::Label* numberLabel_ = nullptr;  // children of the piece
    int number_ = 0;
    engine::Sprite* numberBadge_ = nullptr;
};
