/*
 * Builds the root node of a screen and its plain, coloured and darkening layers, sized by default
 * from one shared visible rect. That rect has to be set before a scene or layer is made, because
 * init reads it once. Darkening takes two steps: Scene::visit searches the list of live LayerShade
 * objects and starts a renderer shade before the children draw, and LayerShade::draw ends it when
 * its turn comes. If its shade is not on by then, the layer draws black quads instead.
 */
#include "scene/Scene.h"

#include <algorithm>

#include "render/Renderer.h"
#include "scene/Sprite.h"

namespace engine {

namespace {
Rect& visibleRect() {
    // Built on first use, so it can be read while other statics are still being set up; 320 by 480
    // stands until setVisibleRect is called.
    static Rect r(0, 0, 320, 480);
    return r;
}
}  // namespace

const Rect& Scene::getVisibleRect() { return visibleRect(); }
void Scene::setVisibleRect(const Rect& r) { visibleRect() = r; }

Scene* Scene::create() { return createAutoreleased<Scene>(); }

namespace {
// The layer's transform to the top of its tree when every node up there is shown and none
// clips it (a clip would cut the black quads, which a shade cannot), and the top is `scene`.
bool shownPlainlyIn(const Node* layer, const Node* scene, AffineTransform& toScene) {
    for (const Node* n = layer; n; n = n->getParent()) {
        // The layer's own clipping is left out of the test, since it would cut the layer's
        // children and not the layer.
        if (!n->isVisible() || (n != layer && n->clipsChildren())) return false;
        if (!n->getParent()) {
            if (n != scene) return false;
            toScene = layer->getNodeToWorldTransform();
            return true;
        }
    }
    return false;
}
}  // namespace

void Scene::visit(Renderer& renderer, const AffineTransform& parentTransform, bool parentDirty) {
    if (!visible_) return;
    const LayerShade* started = nullptr;
    // A shade that is already on stays in charge, and this scene starts none of its own.
    if (!renderer.getShade()) {
        for (const LayerShade* layer : LayerShade::liveLayers()) {
            AffineTransform toScene;
            Shade shade;
            if (!shownPlainlyIn(layer, this, toScene) || !layer->shadeFor(parentTransform.concat(toScene), shade)) continue;
            if (renderer.beginShade(shade)) started = layer;
            // One try per visit: when beginShade refuses, the search still stops and the layer
            // falls back to its quads.
            break;
        }
    }
    // Runs with the shade on. LayerShade::draw, reached inside this call, turns it off at the
    // layer's place in the order.
    Node::visit(renderer, parentTransform, parentDirty);
    // A layer that was not reached must not darken the rest of the frame.
    if (started && renderer.getShade() && renderer.getShade()->owner == started) renderer.endShade();
}

bool Scene::init() {
    if (!Node::init()) return false;
    setIgnoreAnchorPointForPosition(true);
    setAnchorPoint(Vec2::ANCHOR_MIDDLE);
    setContentSize(getVisibleRect().size);
    return true;
}

Layer* Layer::create() { return createAutoreleased<Layer>(); }

bool Layer::init() {
    if (!Node::init()) return false;
    setIgnoreAnchorPointForPosition(true);
    setAnchorPoint(Vec2::ANCHOR_MIDDLE);
    setContentSize(Scene::getVisibleRect().size);
    return true;
}

LayerColor* LayerColor::create(const Color4B& color) {
    const Size s = Scene::getVisibleRect().size;
    return create(color, s.width, s.height);
}

LayerColor* LayerColor::create(const Color4B& color, float width, float height) {
    auto* l = new LayerColor();
    if (!l->initWithColor(color, width, height)) {
        delete l;
        return nullptr;
    }
    l->autorelease();
    return l;
}

bool LayerColor::initWithColor(const Color4B& color, float width, float height) {
    if (!Layer::init()) return false;
    setColor(Color3B(color.r, color.g, color.b));
    setOpacity(color.a);
    // Replaces the visible size that Layer::init has just set, so it must come after that call.
    setContentSize(Size(width, height));
    return true;
}

void LayerColor::draw(Renderer& renderer, const AffineTransform& t) {
    const uint8_t a = displayedOpacity_;
    const Color3B c = displayedColor_;
    // Colours are premultiplied by the alpha: a red of 200 at alpha 128 becomes 200 * 128 / 255 =
    // 100.
    auto vertex = [&](float x, float y, float u, float v) {
        Vec2 p = t.apply(Vec2(x, y));
        return Vertex{p.x,
                      p.y,
                      u,
                      v,
                      static_cast<uint8_t>(c.r * a / 255),
                      static_cast<uint8_t>(c.g * a / 255),
                      static_cast<uint8_t>(c.b * a / 255),
                      a};
    };
    const float w = contentSize_.width, h = contentSize_.height;
    Quad q{vertex(0, 0, 0, 1), vertex(w, 0, 1, 1), vertex(0, h, 0, 0), vertex(w, h, 1, 0)};
    renderer.drawQuads(nullptr, BlendMode::Normal, &q, 1);
}

namespace {
std::vector<LayerShade*>& shadeLayers() {
    static std::vector<LayerShade*> layers;
    return layers;
}
}  // namespace

const std::vector<LayerShade*>& LayerShade::liveLayers() { return shadeLayers(); }

// Registers a bare pointer without owning the layer. The destructor takes it out again, also when
// create deletes a layer whose init failed, so the list holds no dead layers.
LayerShade::LayerShade() { shadeLayers().push_back(this); }

LayerShade::~LayerShade() {
    auto& layers = shadeLayers();
    layers.erase(std::remove(layers.begin(), layers.end(), this), layers.end());
}

LayerShade* LayerShade::create(uint8_t opacity) {
    const Size s = Scene::getVisibleRect().size;
    return create(opacity, s.width, s.height);
}

LayerShade* LayerShade::create(uint8_t opacity, float width, float height) {
    auto* l = new LayerShade();
    if (!l->initWithOpacity(opacity, width, height)) {
        delete l;
        return nullptr;
    }
    l->autorelease();
    return l;
}

bool LayerShade::initWithOpacity(uint8_t opacity, float width, float height) {
    if (!Layer::init()) return false;
    setColor(Color3B(0, 0, 0));
    setOpacity(opacity);
    setContentSize(Size(width, height));
    return true;
}

std::vector<Rect> LayerShade::getPieces() const {
    return subtractRects(Rect(0, 0, contentSize_.width, contentSize_.height), holes_);
}

bool LayerShade::shadeFor(const AffineTransform& world, Shade& out) const {
    // A turned or skewed layer darkens a shape that is no longer a rect on screen.
    if (displayedOpacity_ == 0 || world.b != 0 || world.c != 0 || holes_.size() > Shade::kMaxHoles) return false;
    // Starts from a fresh shade, so that holes left in out by an earlier call do not pile up.
    out = Shade{};
    // Black laid over a pixel at opacity 153 leaves 1 - 153/255 = 0.4 of it.
    out.factor = 1.0f - static_cast<float>(displayedOpacity_) / 255.0f;
    out.area = world.applyRect(Rect(0, 0, contentSize_.width, contentSize_.height));
    for (const Rect& h : holes_) out.holes.push_back(world.applyRect(h));
    out.owner = this;
    return true;
}

void LayerShade::draw(Renderer& renderer, const AffineTransform& t) {
    // This layer's shade has already darkened what was drawn before it, so it ends here; drawing
    // the quads as well would darken the same pixels twice.
    if (const Shade* on = renderer.getShade(); on && on->owner == this) {
        renderer.endShade();
        return;
    }
    const uint8_t a = displayedOpacity_;
    if (a == 0) return;
    std::vector<Quad> quads;
    for (const Rect& r : getPieces()) {
        auto vertex = [&](float x, float y) {
            Vec2 p = t.apply(Vec2(x, y));
            // Premultiplied black is 0, 0, 0 at any alpha, so the alpha alone carries the
            // darkness.
            return Vertex{p.x, p.y, 0, 0, 0, 0, 0, a};
        };
        quads.push_back(Quad{vertex(r.getMinX(), r.getMinY()), vertex(r.getMaxX(), r.getMinY()), vertex(r.getMinX(), r.getMaxY()),
                             vertex(r.getMaxX(), r.getMaxY())});
    }
    renderer.drawQuads(nullptr, BlendMode::Normal, quads.data(), quads.size());
}

}  // namespace engine
