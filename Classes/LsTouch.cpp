/*
 * Picks the button a touch lands on and reports it to the owner. sendTouchMessage passes each
 * listed item through selfCheck, compares the hits pairwise with getPriorityTouch, and hands the
 * winner, or null when nothing was hit, to touchEventAction. The list holds references, so a
 * listed item stays alive until it is removed.
 */
#include "LsTouch.h"

#include <algorithm>

LsTouch* LsTouch::create() { return engine::createAutoreleased<LsTouch>(); }

void LsTouch::setDisplay(engine::Sprite* sprite) {
    // Clearing the tag first leaves at most one display child for getDisplay to find; passing null
    // just removes the picture.
    removeChildByTag(kDisplayTag, true);
    if (sprite) addChild(sprite, 0, kDisplayTag);
}

engine::Sprite* LsTouch::getDisplay() const { return dynamic_cast<engine::Sprite*>(getChildByTag(kDisplayTag)); }

bool LsTouch::containsonTouchPoint(engine::Touch* touch) const {
    engine::Sprite* sprite = getDisplay();
    if (!sprite || !touch) return false;
    engine::Vec2 p = sprite->convertToNodeSpaceAR(touch->getLocation());
    const engine::Size& s = sprite->getContentSize();
    // Zero is the anchor point here: a 100 by 60 sprite accepts x from -50 to 50 and y from -30 to
    // 30, edges included.
    return p.x >= -s.width / 2 && p.x <= s.width / 2 && p.y >= -s.height / 2 && p.y <= s.height / 2;
}

bool LsTouch::selfCheck(engine::Touch* touch, LsTouchEvent*) const {
    return containsonTouchPoint(touch) && isRunning() && isVisible();
}

void LsTouchEvent::addLsTouch(LsTouch* item, int id) {
    if (!item) return;
    item->setEventId(id);
    // Duplicates are not filtered: an item added twice is listed twice, and removeLsTouch drops
    // both entries.
    items_.emplace_back(item);
}

void LsTouchEvent::removeLsTouch(LsTouch* item) {
    std::erase_if(items_, [item](const engine::RefPtr<LsTouch>& p) { return p.get() == item; });
}

void LsTouchEvent::sendTouchMessage(engine::Touch* touch, int type) {
    LsTouch* hit = nullptr;
    // A copy: the owner may add or remove items while it handles the touch.
    auto items = items_;
    for (auto& item : items) {
        if (!item->selfCheck(touch, this)) continue;
        hit = hit ? getPriorityTouch(hit, item.get()) : item.get();
    }
    touchEventAction(hit, type);
}

LsTouch* LsTouchEvent::getPriorityTouch(LsTouch* a, LsTouch* b) {
    if (!a) return b;
    if (!b || a == b) return a;
    auto chain = [](engine::Node* n) {
        std::vector<engine::Node*> c;
        for (; n; n = n->getParent()) c.push_back(n);
        std::reverse(c.begin(), c.end());  // root first
        return c;
    };
    std::vector<engine::Node*> ca = chain(a), cb = chain(b);
    if (ca.front() != cb.front()) return a;  // different trees: nothing to compare
    size_t i = 0;
    while (i < ca.size() && i < cb.size() && ca[i] == cb[i]) ++i;
    // One inside the other: the inner one is drawn over the outer one.
    if (i == ca.size()) return b;
    if (i == cb.size()) return a;
    // The roots match and neither chain has ended, so i is at least 1 and ca[i - 1] is the nearest
    // common parent.
    engine::Node* branchA = ca[i];
    engine::Node* branchB = cb[i];
    if (branchA->getLocalZOrder() != branchB->getLocalZOrder())
        return branchA->getLocalZOrder() > branchB->getLocalZOrder() ? a : b;
    const auto& siblings = ca[i - 1]->getChildren();
    auto posA = std::find(siblings.begin(), siblings.end(), branchA);
    auto posB = std::find(siblings.begin(), siblings.end(), branchB);
    // With equal z-orders the later child wins: positions 2 and 5 give the item at 5.
    return posB > posA ? b : a;
}
