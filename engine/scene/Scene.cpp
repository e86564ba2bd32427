#include "scene/Scene.h"

#include "render/Renderer.h"

namespace engine {

namespace {
Rect& visibleRect() {
    static Rect r(0, 0, 320, 480);
    return r;
}
}  // namespace

const Rect& Scene::getVisibleRect() { return visibleRect(); }
void Scene::setVisibleRect(const Rect& r) { visibleRect() = r; }

Scene* Scene::create() { return createAutoreleased<Scene>(); }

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
    setContentSize(Size(width, height));
    return true;
}

void LayerColor::draw(Renderer& renderer, const AffineTransform& t) {
    const uint8_t a = displayedOpacity_;
    const Color3B c = displayedColor_;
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

}  // namespace engine
