#pragma once
// The layout reader: builds a node tree from our XML layout format (see layout/FORMAT.md).
// A node element may name a class registered in the loader library; the document's owner (its
// root node unless given) receives members (assigner), button handlers (resolver) and a load
// call once the tree is complete (listener).
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/Log.h"
#include "base/Ref.h"
#include "ui/ControlButton.h"
#include "ui/Menu.h"

namespace engine {

class NodeLoader : public Ref {
public:
    // Creates the node for a class element; null fails the read of that element.
    virtual Node* createNode(Node* parent) = 0;
    // The engine kind the class extends ("Layer", "Node", "Sprite"); attributes of that kind apply.
    virtual const char* baseKind() const { return "Layer"; }
};

// A loader for a game layer class: the only thing it does is create the class.
template <class T>
class LayerLoaderOf : public NodeLoader {
public:
    static LayerLoaderOf* loader() {
        auto* l = new LayerLoaderOf();
        l->autorelease();
        return l;
    }
    Node* createNode(Node*) override { return createAutoreleased<T>(); }
};

class NodeLoaderLibrary : public Ref {
public:
    static NodeLoaderLibrary* create();  // with the engine's default loaders (every node kind)
    void registerNodeLoader(const std::string& className, NodeLoader* loader);
    NodeLoader* getNodeLoader(const std::string& className) const;

private:
    std::map<std::string, RefPtr<NodeLoader>> loaders_;
};

class MemberAssigner {
public:
    virtual ~MemberAssigner() = default;
    // true when the member name is known (even if the node had the wrong kind).
    virtual bool onAssignMember(Ref* target, const char* memberName, Node* node) = 0;
};

class SelectorResolver {
public:
    virtual ~SelectorResolver() = default;
    // Empty functions when the name is unknown.
    virtual MenuItem::Callback onResolveMenuSelector(Ref* target, const char* selectorName) { return {}; }
    virtual ControlButton::Callback onResolveControlSelector(Ref* target, const char* selectorName) { return {}; }
};

class LoadListener {
public:
    virtual ~LoadListener() = default;
    virtual void onNodeLoaded(Node* node, NodeLoader* loader) = 0;
};

// Holds what a read produced besides the tree (for classes that keep it).
class LayoutAnimationManager : public Ref {
public:
    Node* getRootNode() const { return root_.get(); }
    const std::string& getDocumentFile() const { return file_; }
    WeakPtr<Node> root_;  // weak: the root usually keeps this manager alive
    std::string file_;
};

// Every member a layout handed to its owner (for tools: the automation driver reports bound
// labels). Entries whose node or owner has been destroyed read as empty and are pruned.
struct BoundMember {
    WeakPtr<Node> owner;
    WeakPtr<Node> node;
    std::string ownerClass;
    std::string name;
};
std::vector<BoundMember>& boundMembers();

class LayoutReader : public Ref {
public:
    explicit LayoutReader(NodeLoaderLibrary* library);
    static LayoutReader* create(NodeLoaderLibrary* library);
    // Reads a layout through FileUtils (".ccbi" names map through the lookup dictionary).
    // parentSize: what percentages and corner positions of the root refer to (default: the visible size).
    // Returns the root node (autoreleased) or null, with one log line naming the file and fault.
    Node* readNodeGraphFromFile(const std::string& file, Ref* owner = nullptr, const Size& parentSize = Size(-1, -1));
    Node* readNodeGraphFromString(const std::string& xml, const std::string& fileNameForErrors, Ref* owner = nullptr,
                                  const Size& parentSize = Size(-1, -1));
    LayoutAnimationManager* getAnimationManager() const { return animationManager_.get(); }
    const std::string& getLastError() const { return lastError_; }

private:
    ~LayoutReader() override;
    RefPtr<NodeLoaderLibrary> library_;
    RefPtr<LayoutAnimationManager> animationManager_;
    std::string lastError_;
};

// Member binding for the game's assigners: takes a counted reference when the node has the
// member's kind; otherwise leaves it empty and writes the assertion line.
template <class T>
bool bindMember(Node* node, RefPtr<T>& member, const char* file, const char* function, int line) {
    T* typed = dynamic_cast<T*>(node);
    if (!typed) {
        member = nullptr;
        ::engine::log(::engine::LogLevel::Error, "layout", "%s function:%s line:%d", file, function, line);
        return true;
    }
    if (member.get() != typed) member = typed;
    return true;
}

}  // namespace engine

// Inside onAssignMember: ENGINE_BIND_MEMBER("lbCoins", lbCoins) returns true when the name matched.
#define ENGINE_BIND_MEMBER(NAME, MEMBER)                                                                                         \
    if (std::strcmp(memberName, NAME) == 0) return ::engine::bindMember(node, MEMBER, __FILE__, __func__, __LINE__)
