/*
 * Measures nodes of a scene tree in world space and returns a text message for each layout rule
 * found broken, so an empty list means nothing was found. The checks walk down from a root,
 * testing its descendants but not the root itself, and leave out a hidden node together with
 * everything beneath it. The dialog checks first derive the inner frame from the background
 * picture and report nothing when that picture is absent. Labels are mostly measured by their
 * trimmed glyph area instead of their full line height. The tree is only read, and returned node
 * pointers still belong to it.
 */
#include "TextBoxes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "scene/Label.h"
#include "scene/Sprite.h"
#include "scene/SpriteFrame.h"
#include "ui/ControlButton.h"

using namespace engine;

// Two opposite corners are converted and then put in order with min and abs, so a mirrored node
// still gets a positive size. The other two corners are not looked at, so the result is meant for
// nodes that are not slanted.
Rect screenRectOf(const Node* n) {
    const Size& s = n->getContentSize();
    Vec2 a = n->convertToWorldSpace(Vec2(0, 0));
    Vec2 b = n->convertToWorldSpace(Vec2(s.width, s.height));
    return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
}

namespace {
std::string describe(const Rect& r) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "(%.1f,%.1f %.1fx%.1f)", r.origin.x, r.origin.y, r.size.width, r.size.height);
    return buf;
}

// The glyphs' extent: the label's width, and its height less the line's gap above and below.
Rect inkRect(const Label* l) {
    Rect r = screenRectOf(l);
    // A label 40 points high loses 6 at the top and 6 at the bottom, which leaves 28.
    const float trim = r.size.height * 0.15f;
    return Rect(r.origin.x, r.origin.y + trim, r.size.width, r.size.height - 2 * trim);
}

// The inset applies to the left and right sides only. With outer running from x 0 to 100 and an
// inset of 10, inner may span 9.5 to 90.5, as half a point of slack absorbs rounding.
bool inside(const Rect& inner, const Rect& outer, float inset) {
    const float slack = 0.5f;
    return inner.getMinX() >= outer.getMinX() + inset - slack && inner.getMaxX() <= outer.getMaxX() - inset + slack &&
           inner.getMinY() >= outer.getMinY() - slack && inner.getMaxY() <= outer.getMaxY() + slack;
}

void walk(const Node* n, std::vector<std::string>& out) {
    for (const Node* c : n->getChildren()) {
        if (!c->isVisible()) continue;
        if (auto* b = dynamic_cast<const ControlButton*>(c)) {
            const Label* t = b->getTitleLabel();
            if (t && t->isVisible() && !t->getString().empty()) {
                Rect box = screenRectOf(b);
                // A quarter of the height keeps the title clear of the rounded ends: a button 40
                // high demands 10 points on each side.
                if (!inside(inkRect(t), box, box.size.height * 0.25f))
                    out.push_back("title \"" + t->getString() + "\" " + describe(inkRect(t)) + " leaves its button " +
                                  describe(box));
            }
            // A button's children are not visited, so its title is not judged a second time by the
            // label rule below.
            continue;
        }
        if (auto* l = dynamic_cast<const Label*>(c); l && !l->getString().empty()) {
            // The parent is the box only if it is a sprite; a visible sprite child of the label
            // replaces it, the last one winning. A label with neither has no box and is not
            // tested.
            const Sprite* box = dynamic_cast<const Sprite*>(n);
            for (const Node* g : c->getChildren())
                if (auto* s = dynamic_cast<const Sprite*>(g); s && s->isVisible()) box = s;
            if (box && !inside(inkRect(l), screenRectOf(box), 2))
                out.push_back("text \"" + l->getString() + "\" " + describe(inkRect(l)) + " leaves its picture " +
                              describe(screenRectOf(box)));
        }
        walk(c, out);
    }
}
}  // namespace

std::vector<std::string> textsOutOfTheirBoxes(const Node* root) {
    std::vector<std::string> out;
    if (root) walk(root, out);
    return out;
}

namespace {
bool endsWith(const std::string& name, const std::string& want) {
    // The size test comes first because the unsigned subtraction would wrap for a name shorter
    // than the wanted ending.
    return name.size() >= want.size() && name.compare(name.size() - want.size(), want.size(), want) == 0;
}

// The texture a sprite or a nine-slice sprite draws, or null.
const Texture2D* pictureOf(const Node* n) {
    if (auto* s = dynamic_cast<const Sprite*>(n)) return s->getTexture();
    if (auto* s9 = dynamic_cast<const Scale9Sprite*>(n))
        return s9->getSpriteFrame() ? s9->getSpriteFrame()->getTexture() : nullptr;
    return nullptr;
}

// Each match overwrites the frame, so the last visible one in depth-first order wins. Without a
// match the caller's rectangle stays as it was.
void findFrame(const Node* n, Rect& frame) {
    for (const Node* c : n->getChildren()) {
        if (!c->isVisible()) continue;
        if (const Texture2D* t = pictureOf(c); t && endsWith(t->getName(), "images/dialog_bg.png")) {
            Rect r = screenRectOf(c);
            // A 300 x 200 picture at (10,20) gives a 270 x 168 frame at (25,36).
            frame = Rect(r.origin.x + 15, r.origin.y + 16, r.size.width - 30, r.size.height - 32);
        }
        findFrame(c, frame);
    }
}

void titledButtons(const Node* n, std::vector<const ControlButton*>& out) {
    for (const Node* c : n->getChildren()) {
        if (!c->isVisible()) continue;
        if (auto* b = dynamic_cast<const ControlButton*>(c)) {
            if (b->getTitleLabel() && !b->getTitleLabel()->getString().empty()) out.push_back(b);
            continue;
        }
        titledButtons(c, out);
    }
}
}  // namespace

Rect dialogFrameOf(const Node* root) {
    Rect frame;
    if (root) findFrame(root, frame);
    return frame;
}

std::vector<std::string> emptySpaceInTheDialog(const Node* root, float most) {
    std::vector<std::string> out;
    const Rect frame = dialogFrameOf(root);
    // This also covers a null root, which yields the default rectangle, so the walk below is not
    // reached with null.
    if (frame.size.width <= 0) return out;
    // Starting at the top edge makes a frame without controls or texts count as empty over its
    // full height.
    float lowest = frame.getMaxY();
    std::function<void(const Node*)> visit = [&](const Node* n) {
        for (const Node* c : n->getChildren()) {
            if (!c->isVisible()) continue;
            const bool shown = dynamic_cast<const ControlButton*>(c) ||
                               (dynamic_cast<const Label*>(c) && !static_cast<const Label*>(c)->getString().empty());
            if (shown) {
                const Rect r = screenRectOf(c);
                // The centre decides whether an item belongs to the dialog, so controls elsewhere
                // on the screen do not hide a gap.
                if (frame.containsPoint(Vec2(r.getMidX(), r.getMidY()))) lowest = std::min(lowest, r.getMinY());
                continue;
            }
            visit(c);
        }
    };
    visit(root);
    if (lowest - frame.getMinY() > most)
        out.push_back("the dialog's frame " + describe(frame) + " is empty for " +
                      std::to_string(static_cast<int>(lowest - frame.getMinY())) + " points below its last control or text");
    return out;
}

std::vector<std::string> emptyBandsInTheDialog(const Node* root, float most) {
    std::vector<std::string> out;
    const Rect frame = dialogFrameOf(root);
    if (frame.size.width <= 0) return out;
    // What shows, as spans of height: controls, texts, and pictures other than the frame.
    std::vector<std::pair<float, float>> spans;
    std::function<void(const Node*)> visit = [&](const Node* n) {
        for (const Node* c : n->getChildren()) {
            if (!c->isVisible()) continue;
            Rect r;
            bool shown = false;
            if (dynamic_cast<const ControlButton*>(c)) {
                r = screenRectOf(c);
                shown = true;
            } else if (auto* l = dynamic_cast<const Label*>(c)) {
                shown = !l->getString().empty();
                if (shown) r = inkRect(l);
            } else if (const Texture2D* t = pictureOf(c); t && !endsWith(t->getName(), "images/dialog_bg.png")) {
                r = screenRectOf(c);
                // Adding 30 restores the picture's full width from the frame's two 15 point
                // margins; anything as wide as the dialog itself is not content.
                shown = r.size.width < frame.size.width + 30;  // not a backdrop across the screen
            }
            // Whatever reaches into the frame counts there (a ribbon stands on its top edge).
            if (shown && r.intersectsRect(frame))
                spans.emplace_back(std::max(r.getMinY(), frame.getMinY()), std::min(r.getMaxY(), frame.getMaxY()));
            // Labels and pictures are descended into even when they were counted, since they may
            // carry further content.
            if (!dynamic_cast<const ControlButton*>(c)) visit(c);
        }
    };
    visit(root);
    // The sweep below needs the spans ordered by their upper edge, highest first.
    std::sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    float edge = frame.getMaxY();  // walking down: the lowest point shown so far
    auto band = [&](float below) {
        if (edge - below > most)
            out.push_back("the dialog's frame " + describe(frame) + " shows nothing for " +
                          std::to_string(static_cast<int>(edge - below)) + " points from y " +
                          std::to_string(static_cast<int>(edge)) + " down");
    };
    // With a frame from 300 down to 0, spans 250-290 and 100-200 and a limit of 40, the gaps are
    // 10, 50 and 100; the last two are reported.
    for (const auto& [low, high] : spans) {
        if (high < edge) band(high);
        // A span may lie wholly beside a taller one already passed, so the edge must not move back
        // up.
        edge = std::min(edge, low);
    }
    // The last gap runs to the frame's bottom; with no spans at all it is the whole height.
    band(frame.getMinY());
    return out;
}

std::vector<std::string> buttonsAcrossTheDialogFrame(const Node* root) {
    std::vector<std::string> out;
    Rect frame;
    if (!root) return out;
    findFrame(root, frame);
    if (frame.size.width <= 0) return out;
    std::vector<const ControlButton*> buttons;
    titledButtons(root, buttons);
    for (const ControlButton* b : buttons)
        if (!inside(screenRectOf(b), frame, 0))
            out.push_back("button \"" + b->getTitleLabel()->getString() + "\" " + describe(screenRectOf(b)) +
                          " crosses the dialog's frame " + describe(frame));
    return out;
}

namespace {
void findSprites(const Node* n, const std::string& want, std::vector<const Node*>& out) {
    for (const Node* c : n->getChildren()) {
        if (!c->isVisible()) continue;
        if (const Texture2D* t = pictureOf(c); t && endsWith(t->getName(), want)) out.push_back(c);
        findSprites(c, want, out);
    }
}
// Unlike titledButtons, this walk enters buttons too, so visible labels beneath them are collected
// as well.
void labels(const Node* n, std::vector<const Label*>& out) {
    for (const Node* c : n->getChildren()) {
        if (!c->isVisible()) continue;
        if (auto* l = dynamic_cast<const Label*>(c); l && !l->getString().empty()) out.push_back(l);
        labels(c, out);
    }
}
}  // namespace

std::vector<std::string> titlesOffTheirRibbon(const Node* root) {
    std::vector<std::string> out;
    if (!root) return out;
    std::vector<const Node*> ribbons;
    findSprites(root, "images/dialog_title.png", ribbons);
    std::vector<const Label*> all;
    labels(root, all);
    for (const Node* ribbon : ribbons) {
        const Rect r = screenRectOf(ribbon);
        // The plate is the middle 380 of the picture's 460 pixels; the tails are not for text.
        const float tail = r.size.width * 40 / 460;
        const Rect plate(r.origin.x + tail, r.origin.y, r.size.width - 2 * tail, r.size.height);
        for (const Label* l : all) {
            const Rect t = inkRect(l);
            // The whole ribbon, tails included, decides which labels belong to it, so a title that
            // slid onto a tail is still tested.
            if (!r.containsPoint(Vec2(t.getMidX(), t.getMidY()))) continue;
            if (!inside(t, plate, 4))
                out.push_back("title \"" + l->getString() + "\" " + describe(t) + " runs off its ribbon " + describe(plate));
        }
    }
    return out;
}

std::vector<const Node*> spritesShowing(const Node* root, const std::string& picture) {
    std::vector<const Node*> found;
    if (root) findSprites(root, picture, found);
    return found;
}
