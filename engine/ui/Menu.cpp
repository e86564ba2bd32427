/*
 * Turns touches into activated menu items and lays items out in a column or row. The menu's
 * listener finds the item under the finger with itemForTouch, keeps it in selectedItem_ while the
 * touch lasts, and calls selected, unselected and activate on it. Items react by changing their
 * picture and running their callback. The listener lives from onEnter to onExit, because its
 * handlers hold a plain pointer to the menu.
 */
#include "ui/Menu.h"

#include "event/EventDispatcher.h"
#include "scene/SpriteFrame.h"

namespace engine {

namespace {
// A loaded sprite frame wins over a picture file of the same name. An empty name gives null, which
// the image setters take as "no picture".
Node* imageNode(const std::string& name) {
    if (name.empty()) return nullptr;
    if (SpriteFrame* f = SpriteFrameCache::getInstance().getSpriteFrameByName(name)) return Sprite::createWithSpriteFrame(f);
    return Sprite::create(name);
}
}  // namespace

MenuItem* MenuItem::create(Callback cb) {
    auto* item = new MenuItem();
    item->init();
    item->setAnchorPoint(Vec2(0.5f, 0.5f));
    item->cb_ = std::move(cb);
    item->autorelease();
    return item;
}

void MenuItem::activate() {
    if (!enabled_ || !cb_) return;
    RefPtr<MenuItem> keep(this);  // the callback may remove the menu
    // Calls a copy, because the callback may replace cb_ through setCallback while it is running.
    auto cb = cb_;
    cb(this);
}

void MenuItem::selected() { selected_ = true; }
void MenuItem::unselected() { selected_ = false; }

// Ignores scale and rotation. Position (100, 50), size 80 x 40 and anchor 0.5 give the origin (60,
// 30).
Rect MenuItem::rect() const {
    return Rect(position_.x - contentSize_.width * anchor_.x, position_.y - contentSize_.height * anchor_.y, contentSize_.width,
                contentSize_.height);
}

MenuItemImage* MenuItemImage::create(const std::string& normal, const std::string& selected, const std::string& disabled,
                                     Callback cb) {
    auto* item = new MenuItemImage();
    item->init();
    item->setAnchorPoint(Vec2(0.5f, 0.5f));
    item->cb_ = std::move(cb);
    item->setNormalImage(imageNode(normal));
    item->setSelectedImage(imageNode(selected));
    item->setDisabledImage(imageNode(disabled));
    item->autorelease();
    return item;
}

// The normal picture alone sets the item's content size, and with it the touch area; the other
// pictures are placed at the same corner without changing it. Null removes the picture and keeps
// the old size.
void MenuItemImage::setNormalImage(Node* n) {
    if (normal_) removeChild(normal_, true);
    normal_ = n;
    if (n) {
        n->setAnchorPoint(Vec2(0, 0));
        n->setPosition(0, 0);
        addChild(n);
        setContentSize(n->getContentSize());
    }
    updateImages();
}

void MenuItemImage::setSelectedImage(Node* n) {
    if (selectedImage_) removeChild(selectedImage_, true);
    selectedImage_ = n;
    if (n) {
        n->setAnchorPoint(Vec2(0, 0));
        n->setPosition(0, 0);
        addChild(n);
    }
    updateImages();
}

void MenuItemImage::setDisabledImage(Node* n) {
    if (disabled_) removeChild(disabled_, true);
    disabled_ = n;
    if (n) {
        n->setAnchorPoint(Vec2(0, 0));
        n->setPosition(0, 0);
        addChild(n);
    }
    updateImages();
}

void MenuItemImage::updateImages() {
    Node* shown = normal_;
    // Disabled beats pressed, but only if there is a disabled picture; otherwise the choice falls
    // to the pressed or normal one.
    if (!enabled_ && disabled_) shown = disabled_;
    else if (selected_ && selectedImage_) shown = selectedImage_;
    for (Node* n : {normal_, selectedImage_, disabled_})
        if (n) n->setVisible(n == shown);
    // Without a pressed picture, a pressed item darkens a little.
    if (normal_ && shown == normal_) normal_->setColor(selected_ && !selectedImage_ ? Color3B(200, 200, 200) : Color3B::WHITE);
}

void MenuItemImage::selected() {
    MenuItem::selected();
    updateImages();
}
void MenuItemImage::unselected() {
    MenuItem::unselected();
    updateImages();
}
void MenuItemImage::setEnabled(bool e) {
    MenuItem::setEnabled(e);
    updateImages();
}

MenuItemLabel* MenuItemLabel::create(Label* label, Callback cb) {
    auto* item = new MenuItemLabel();
    item->init();
    item->setAnchorPoint(Vec2(0.5f, 0.5f));
    item->cb_ = std::move(cb);
    item->label_ = label;
    if (label) {
        label->setAnchorPoint(Vec2(0, 0));
        label->setPosition(0, 0);
        item->addChild(label);
        item->setContentSize(label->getContentSize());
    }
    item->autorelease();
    return item;
}

Menu* Menu::create() {
    auto* m = new Menu();
    if (!m->init()) {
        delete m;
        return nullptr;
    }
    m->autorelease();
    return m;
}

bool Menu::init() {
    if (!Node::init()) return false;
    setIgnoreAnchorPointForPosition(true);
    return true;
}

// Searches from the last child back, so where items overlap the later one gets the touch. Children
// that are not menu items are skipped.
MenuItem* Menu::itemForTouch(const Vec2& world) const {
    const auto& children = getChildren();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        auto* item = dynamic_cast<MenuItem*>(*it);
        if (!item || !item->isVisible() || !item->isEnabled()) continue;
        // Testing in the item's own space takes its scale and rotation into account, which rect()
        // does not.
        Vec2 local = item->convertToNodeSpace(world);
        Rect r(0, 0, item->getContentSize().width, item->getContentSize().height);
        if (r.containsPoint(local)) return item;
    }
    return nullptr;
}

void Menu::onEnter() {
    Node::onEnter();
    if (listener_) return;
    listener_ = EventListenerTouchOneByOne::create();
    listener_->setSwallowTouches(true);
    listener_->onTouchBegan = [this](Touch* t, Event*) {
        if (!enabled_ || !isVisibleOnScreen()) return false;
        selectedItem_ = itemForTouch(t->getLocation());
        // Refusing the touch here leaves it to other listeners when no item was hit.
        if (!selectedItem_) return false;
        selectedItem_->selected();
        return true;
    };
    listener_->onTouchMoved = [this](Touch* t, Event*) {
        MenuItem* now = itemForTouch(t->getLocation());
        // The selection follows the finger: sliding to another item selects that one, and sliding
        // off all items leaves null while the touch stays with the menu.
        if (now == selectedItem_) return;
        if (selectedItem_) selectedItem_->unselected();
        selectedItem_ = now;
        if (selectedItem_) selectedItem_->selected();
    };
    listener_->onTouchEnded = [this](Touch* t, Event*) {
        RefPtr<Menu> keep(this);
        MenuItem* item = selectedItem_;
        // Cleared before the callback runs, so a callback that takes the menu off the scene finds
        // no selection left for onExit to undo.
        selectedItem_ = nullptr;
        if (item) {
            item->unselected();
            // Tests again at the end, since the item may have been hidden, disabled or moved after
            // the last move event.
            if (itemForTouch(t->getLocation()) == item) item->activate();
        }
    };
    listener_->onTouchCancelled = [this](Touch*, Event*) {
        if (selectedItem_) selectedItem_->unselected();
        selectedItem_ = nullptr;
    };
    EventDispatcher::getInstance().addEventListenerWithSceneGraphPriority(listener_.get(), this);
}

void Menu::onExit() {
    if (listener_) {
        EventDispatcher::getInstance().removeEventListener(listener_.get());
        listener_ = nullptr;
    }
    // Leaving in the middle of a touch must not keep an item looking pressed.
    if (selectedItem_) selectedItem_->unselected();
    selectedItem_ = nullptr;
    Node::onExit();
}

void Menu::alignItemsVertically(float padding) {
    // Starts at -padding because n items have n - 1 gaps. Heights 40 and 20 with padding 5 give
    // 65, so y starts at 32.5 and the centres land at 12.5 and -22.5. The spacing relies on items
    // anchored at their centre, as the create functions make them.
    float height = -padding;
    for (Node* c : getChildren()) height += c->getContentSize().height * c->getScaleY() + padding;
    float y = height / 2;
    for (Node* c : getChildren()) {
        float h = c->getContentSize().height * c->getScaleY();
        c->setPosition(0, y - h / 2);
        y -= h + padding;
    }
}

void Menu::alignItemsHorizontally(float padding) {
    // Same scheme from left to right: widths 100 and 60 with padding 10 give 170, so the centres
    // land at -35 and 55.
    float width = -padding;
    for (Node* c : getChildren()) width += c->getContentSize().width * c->getScaleX() + padding;
    float x = -width / 2;
    for (Node* c : getChildren()) {
        float w = c->getContentSize().width * c->getScaleX();
        c->setPosition(x + w / 2, 0);
        x += w + padding;
    }
}

}  // namespace engine
