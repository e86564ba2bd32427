#pragma once
// Menus: a menu claims a touch that begins on one of its enabled, visible items; the item is
// activated when the touch ends on it. The item is the sender of its callback.
#include <functional>
#include <string>

#include "scene/Label.h"
#include "scene/Node.h"
#include "scene/Sprite.h"

namespace engine {

class EventListenerTouchOneByOne;

class MenuItem : public Node {
public:
    using Callback = std::function<void(Ref* sender)>;
    static MenuItem* create(Callback cb);
    const char* getClassName() const override { return "MenuItem"; }
    void setCallback(Callback cb) { cb_ = std::move(cb); }
    virtual void activate();
    virtual void selected();
    virtual void unselected();
    virtual void setEnabled(bool e) { enabled_ = e; }
    bool isEnabled() const { return enabled_; }
    bool isSelected() const { return selected_; }
    Rect rect() const;  // in the parent's coordinates

protected:
    Callback cb_;
    bool enabled_ = true, selected_ = false;
};

// Shows one of three images (sprite frame names or picture files) by state.
class MenuItemImage : public MenuItem {
public:
    static MenuItemImage* create(const std::string& normal, const std::string& selected, const std::string& disabled,
                                 Callback cb);
    const char* getClassName() const override { return "MenuItemImage"; }
    void setNormalImage(Node* n);
    void setSelectedImage(Node* n);
    void setDisabledImage(Node* n);
    Node* getNormalImage() const { return normal_; }
    void selected() override;
    void unselected() override;
    void setEnabled(bool e) override;

private:
    void updateImages();
    Node* normal_ = nullptr;
    Node* selectedImage_ = nullptr;
    Node* disabled_ = nullptr;
};

class MenuItemLabel : public MenuItem {
public:
    static MenuItemLabel* create(Label* label, Callback cb);
    const char* getClassName() const override { return "MenuItemLabel"; }
    Label* getLabel() const { return label_; }

private:
    Label* label_ = nullptr;
};

class Menu : public Node {
public:
    static Menu* create();
    bool init() override;
    const char* getClassName() const override { return "Menu"; }
    void setEnabled(bool e) { enabled_ = e; }
    bool isEnabled() const { return enabled_; }
    void alignItemsVertically(float padding = 5);
    void alignItemsHorizontally(float padding = 5);
    void onEnter() override;
    void onExit() override;

private:
    MenuItem* itemForTouch(const Vec2& worldPoint) const;
    bool enabled_ = true;
    MenuItem* selectedItem_ = nullptr;
    RefPtr<EventListenerTouchOneByOne> listener_;
};

}  // namespace engine
