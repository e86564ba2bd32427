/*
 * Builds a level target, autoreleased, so a lasting holder must retain it.
 */
#include "SlotItem.h"

SlotItem* SlotItem::create(int type, int count, int goal) {
    auto* s = new SlotItem();
    s->type = type;
    s->count = count;
    s->goal = goal;
    s->autorelease();
    return s;
}
