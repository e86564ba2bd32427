#pragma once
// The scene graph node. Children are kept sorted by z-order, then by the order they arrived.
// A node owns its children (retained); a child knows its parent without retaining it.
// Actions and timers of a node run only while it is on the stage (between onEnter and onExit).
#include <functional>
#include <string>
#include <vector>

#include "base/Color.h"
#include "base/Geometry.h"
#include "base/Ref.h"

namespace engine {

class Action;
class Renderer;
class Scene;

constexpr int kInvalidTag = -1;

class Node : public Ref {
public:
    static Node* create();
    virtual bool init();

    // Tree
    virtual void addChild(Node* child);
    virtual void addChild(Node* child, int zOrder);
    virtual void addChild(Node* child, int zOrder, int tag);
    Node* getChildByTag(int tag) const;  // first child with the tag
    Node* getChildByName(const std::string& name) const;
    // Sorted: z-order, then arrival. Adding or removing children while walking this list is
    // safe: the list walked stays as it was until the end of the frame.
    const std::vector<Node*>& getChildren() const;
    size_t getChildrenCount() const { return children_.size(); }
    Node* getParent() const { return parent_; }
    virtual void removeFromParent();  // with cleanup
    virtual void removeFromParentAndCleanup(bool cleanup);
    virtual void removeChild(Node* child, bool cleanup = true);
    virtual void removeChildByTag(int tag, bool cleanup = true);
    virtual void removeAllChildren();
    virtual void removeAllChildrenWithCleanup(bool cleanup);
    void reorderChild(Node* child, int zOrder);
    Scene* getScene() const;  // the scene this node is under, or null

    // Identity
    int getTag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    const std::string& getName() const { return name_; }
    void setName(const std::string& n) { name_ = n; }
    int getLocalZOrder() const { return zOrder_; }
    void setLocalZOrder(int z);
    // The class name used by tools (the driver's dumps): "Sprite", "Layer", or a game class name.
    virtual const char* getClassName() const { return "Node"; }

    // Geometry (points, in the parent's coordinates)
    virtual void setPosition(const Vec2& p);
    void setPosition(float x, float y) { setPosition(Vec2(x, y)); }
    const Vec2& getPosition() const { return position_; }
    float getPositionX() const { return position_.x; }
    float getPositionY() const { return position_.y; }
    void setPositionX(float x) { setPosition(Vec2(x, position_.y)); }
    void setPositionY(float y) { setPosition(Vec2(position_.x, y)); }
    virtual void setAnchorPoint(const Vec2& a);
    const Vec2& getAnchorPoint() const { return anchor_; }
    Vec2 getAnchorPointInPoints() const { return {anchor_.x * contentSize_.width, anchor_.y * contentSize_.height}; }
    // Layers and scenes place their origin at their position whatever the anchor (as a screen does).
    void setIgnoreAnchorPointForPosition(bool ignore);
    bool isIgnoreAnchorPointForPosition() const { return ignoreAnchor_; }
    virtual void setContentSize(const Size& s);
    const Size& getContentSize() const { return contentSize_; }
    virtual void setScale(float s);
    void setScale(float sx, float sy);
    virtual void setScaleX(float sx);
    virtual void setScaleY(float sy);
    float getScale() const { return scaleX_; }  // the x scale
    float getScaleX() const { return scaleX_; }
    float getScaleY() const { return scaleY_; }
    virtual void setRotation(float degrees);  // clockwise, in degrees
    float getRotation() const { return rotation_; }
    Rect getBoundingBox() const;  // in the parent's coordinates

    // How the node follows its parent's size when the screen changes shape: its position moves
    // by `follow` times the parent's change of size, its content size grows by `grow` times it
    // (so a node pinned to the parent's top edge has follow (0, 1), a full-size one grow (1, 1)).
    // Moving with the change, rather than placing anew, keeps what code added to a position.
    // Layouts set it from corners and percentages; code-made nodes may set or copy it.
    struct Placement {
        Vec2 follow;
        Vec2 grow;
    };
    void setPlacement(const Placement& p) { placement_ = p; }
    const Placement& getPlacement() const { return placement_; }
    // Called on each node of the running scene when the visible size changed, after its
    // children were placed again; a class that places nodes by code from the screen size
    // places them again here. Sizes in design points.
    virtual void onVisibleSizeChanged(const Size& before, const Size& now) {}

    // Transforms
    AffineTransform getNodeToParentTransform() const;
    AffineTransform getNodeToWorldTransform() const;
    AffineTransform getWorldToNodeTransform() const;
    Vec2 convertToWorldSpace(const Vec2& nodePoint) const;
    Vec2 convertToNodeSpace(const Vec2& worldPoint) const;
    Vec2 convertToWorldSpaceAR(const Vec2& nodePoint) const;  // relative to the anchor point
    Vec2 convertToNodeSpaceAR(const Vec2& worldPoint) const;

    // Look. Opacity and colour cascade to children when cascading is on (the default for all nodes).
    virtual void setVisible(bool v) { visible_ = v; }
    bool isVisible() const { return visible_; }
    bool isVisibleOnScreen() const;  // this and every ancestor visible, and on the running scene
    virtual void setOpacity(uint8_t o);
    uint8_t getOpacity() const { return opacity_; }
    uint8_t getDisplayedOpacity() const { return displayedOpacity_; }
    virtual void setColor(const Color3B& c);
    const Color3B& getColor() const { return color_; }
    const Color3B& getDisplayedColor() const { return displayedColor_; }
    void setCascadeOpacityEnabled(bool on);
    void setCascadeColorEnabled(bool on);
    virtual void updateDisplayedOpacity(uint8_t parentOpacity);
    virtual void updateDisplayedColor(const Color3B& parentColor);

    // Life on the stage
    virtual void onEnter();
    virtual void onEnterTransitionDidFinish();
    virtual void onExit();
    virtual void cleanup();  // stops actions and timers of this node and its children
    bool isRunning() const { return running_; }

    // Actions (see action/Action.h)
    Action* runAction(Action* action);
    void stopAllActions();
    void stopAction(Action* action);
    void stopActionByTag(int tag);
    void stopAllActionsByTag(int tag);
    Action* getActionByTag(int tag) const;
    size_t getNumberOfRunningActions() const;

    // Timers. Keys are per node; scheduling a key again replaces it.
    void schedule(std::function<void(float)> cb, float interval, const std::string& key);
    void schedule(std::function<void(float)> cb, float interval, unsigned repeat, float delay, const std::string& key);
    void scheduleOnce(std::function<void(float)> cb, float delay, const std::string& key);
    void unschedule(const std::string& key);
    void unscheduleAllCallbacks();
    bool isScheduled(const std::string& key) const;
    void pause();  // actions and timers
    void resume();

    // Drawing: visit sorts and recurses; draw emits this node's quads.
    virtual void visit(Renderer& renderer, const AffineTransform& parentTransform, bool parentDirty);
    virtual void draw(Renderer& renderer, const AffineTransform& transform);
    // True for nodes whose visit clips their children (stencil or scissor).
    virtual bool clipsChildren() const { return false; }

    // Free-form data the game may hang on a node.
    void setUserData(void* d) { userData_ = d; }
    void* getUserData() const { return userData_; }
    void setUserObject(Ref* o);
    Ref* getUserObject() const { return userObject_; }

    // Frees the child lists replaced during the frame (the director calls it after the frame).
    static void releaseRetiredChildLists();

protected:
    Node();
    ~Node() override;
    void sortChildrenIfNeeded() const;
    virtual void onContentSizeChanged() {}

    Node* parent_ = nullptr;
    mutable std::vector<Node*> children_;
    mutable bool childrenDirty_ = false;
    unsigned arrival_ = 0;  // order of arrival among siblings
    unsigned nextArrival_ = 0;
    int tag_ = kInvalidTag;
    std::string name_;
    int zOrder_ = 0;
    Vec2 position_;
    Vec2 anchor_;
    Size contentSize_;
    Placement placement_;
    float scaleX_ = 1, scaleY_ = 1, rotation_ = 0;
    bool ignoreAnchor_ = false;
    bool visible_ = true;
    bool running_ = false;
    uint8_t opacity_ = 255, displayedOpacity_ = 255;
    Color3B color_, displayedColor_;
    bool cascadeOpacity_ = true, cascadeColor_ = true;
    void* userData_ = nullptr;
    Ref* userObject_ = nullptr;
    mutable AffineTransform transform_;
    mutable bool transformDirty_ = true;

private:
    bool paused_ = false;  // pause() called while on the stage
    bool timersPaused() const { return !running_ || paused_; }
    void replaceChildren(std::vector<Node*>&& next) const;
    void visitChildren(Renderer& renderer, const AffineTransform& world, Node* const* kids, size_t begin, size_t end);
};

}  // namespace engine
