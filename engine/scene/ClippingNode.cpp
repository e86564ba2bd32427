/*
 * Clips a node's children to the shape of a separate stencil node. The stencil is held beside the
 * children, so onEnter, onExit, cleanup and visit pass it on by hand. When drawing, the stencil is
 * visited between beginStencil and endStencil, the children between endStencil and popStencil.
 */
#include "scene/ClippingNode.h"

#include "render/Renderer.h"

namespace engine {

ClippingNode* ClippingNode::create() { return createAutoreleased<ClippingNode>(); }

ClippingNode* ClippingNode::create(Node* stencil) {
    ClippingNode* c = create();
    if (c) c->setStencil(stencil);
    return c;
}

bool ClippingNode::init() { return Node::init(); }

void ClippingNode::setStencil(Node* stencil) {
    if (stencil_.get() == stencil) return;
    // Holds the old stencil until its onExit has run, as the assignment below may drop the last
    // other reference.
    RefPtr<Node> old = stencil_;
    stencil_ = stencil;
    if (running_) {
        if (old) old->onExit();
        if (stencil_) stencil_->onEnter();
    }
}

void ClippingNode::onEnter() {
    Node::onEnter();
    if (stencil_) stencil_->onEnter();
}

void ClippingNode::onExit() {
    if (stencil_) stencil_->onExit();
    Node::onExit();
}

void ClippingNode::cleanup() {
    Node::cleanup();
    if (stencil_) stencil_->cleanup();
}

void ClippingNode::visit(Renderer& renderer, const AffineTransform& parentTransform, bool parentDirty) {
    if (!visible_) return;
    if (!stencil_ || !stencil_->isVisible()) {
        // An empty clip shows nothing; its inverse shows everything.
        if (inverted_) Node::visit(renderer, parentTransform, parentDirty);
        return;
    }
    AffineTransform world = parentTransform.concat(getNodeToParentTransform());
    renderer.beginStencil(inverted_, alphaThreshold_);
    // The stencil gets this node's own transform already included, because it is not among the
    // children.
    stencil_->visit(renderer, world, true);
    renderer.endStencil();
    Node::visit(renderer, parentTransform, parentDirty);
    renderer.popStencil();
}

}  // namespace engine
