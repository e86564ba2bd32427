/*
 * Turns an XML layout into a tree of scene nodes. The one element below <layout> is the root;
 * buildElement makes its node, sets its attributes, binds it to the owner and then recurses, since
 * children measure percentages and corners against their parent's size. A Ctx carries the owner,
 * the element path and the fault through the recursion. Bad attribute values and missing pictures
 * are logged and the read goes on, while a structural fault ends it with null and a text in
 * lastError_. Once the tree stands, class-made nodes that listen are notified.
 */
#include "layout/LayoutReader.h"

#include <tinyxml2.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "app/Director.h"
#include "io/FileUtils.h"
#include "scene/ClippingNode.h"
#include "scene/Label.h"
#include "scene/ParticleSystem.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"
#include "scene/SpriteFrame.h"
#include "ui/ControlButton.h"
#include "ui/Menu.h"
#include "ui/ScrollView.h"

namespace engine {

// One list for the whole process, built on first use. recordMember appends to it and drops entries
// whose node or owner is gone.
std::vector<BoundMember>& boundMembers() {
    static std::vector<BoundMember> list;
    return list;
}

NodeLoaderLibrary* NodeLoaderLibrary::create() {
    auto* lib = new NodeLoaderLibrary();
    lib->autorelease();
    return lib;
}

// Registering a name again replaces its loader. A name has to be here before a layout that uses it
// is read, because makeNode fails the read on a miss.
void NodeLoaderLibrary::registerNodeLoader(const std::string& className, NodeLoader* loader) { loaders_[className] = loader; }

NodeLoader* NodeLoaderLibrary::getNodeLoader(const std::string& className) const {
    auto it = loaders_.find(className);
    return it == loaders_.end() ? nullptr : it->second.get();
}

// The library may be null: layouts without class attributes still read, but the first class
// attribute then ends the read.
LayoutReader::LayoutReader(NodeLoaderLibrary* library) : library_(library) {}
LayoutReader::~LayoutReader() = default;

LayoutReader* LayoutReader::create(NodeLoaderLibrary* library) {
    auto* r = new LayoutReader(library);
    r->autorelease();
    return r;
}

namespace {

// Bounds the recursion of buildElement. The root has depth 0 and the test is depth > 64, so 65
// nested levels pass and the next one fails the read.
constexpr int kMaxDepth = 64;

// Numbers in layouts: decimal, optionally ending in '%' (a share of the reference length).
bool parseLength(const std::string& text, float reference, float& out) {
    if (text.empty()) return false;
    std::string t = text;
    bool percent = false;
    if (t.back() == '%') {
        percent = true;
        t.pop_back();
    }
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(t.c_str(), &end);
    // The whole text has to be one finite number: "12px", "nan" and "1e400" are refused, and so is
    // a lone "%", which leaves nothing to parse. The 1e7 limit applies to the number as written,
    // before the percentage is taken.
    if (end == t.c_str() || *end != '\0' || errno == ERANGE || !std::isfinite(v) || std::fabs(v) > 1e7) return false;
    // With a reference of 480, "25%" gives 120 and "25" stays 25. A refused text leaves out
    // untouched.
    out = static_cast<float>(percent ? v * reference / 100.0 : v);
    return true;
}

bool parseNumber(const char* text, float& out) {
    // The order matters: parseLength refuses null and empty text first, so back() always has a
    // character to look at.
    return parseLength(text ? text : "", 0, out) && std::string(text).back() != '%';
}

// Spaces are dropped wherever they stand, so "50%, -20" gives "50%" and "-20". Empty items are
// kept: "" gives one empty part and "1," gives two, which lets callers detect a wrong count by
// size alone.
std::vector<std::string> splitList(const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == ',') {
            out.push_back(cur);
            cur.clear();
        } else if (c != ' ') {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

// State of one read, passed by reference through the recursion. A non-empty error means that the
// read is lost; warn logs and changes nothing.
struct Ctx {
    LayoutReader* reader;
    NodeLoaderLibrary* library;
    std::string file;
    Ref* owner = nullptr;
    std::string error;                                      // structural fault: the read fails
    std::vector<std::pair<Node*, NodeLoader*>> classNodes;  // in creation order
    std::vector<std::pair<Node*, std::string>> pendingMembers;
    // Labels from the root to the current element. buildElement pops its label only on success, so
    // after a fault where() still names the element at which the read stopped.
    std::vector<std::string> path;

    std::string where() const {
        std::string p;
        for (auto& s : path) p += (p.empty() ? "" : "/") + s;
        return p;
    }
    void warn(const std::string& what) const {
        ENGINE_LOGE("layout", "layout %s: %s: %s", file.c_str(), where().c_str(), what.c_str());
    }
};

// False means absent (silent) or malformed (logged). Percentages are taken per axis from ref: with
// 480 x 320, "50%,-20" gives (240, -20). Callers passing Size::ZERO accept plain numbers only in
// effect, as a percentage of 0 is 0.
bool attrPair(const tinyxml2::XMLElement* e, const char* name, const Size& ref, Vec2& out, const Ctx& ctx) {
    const char* a = e->Attribute(name);
    if (!a) return false;
    auto parts = splitList(a);
    if (parts.size() != 2 || !parseLength(parts[0], ref.width, out.x) || !parseLength(parts[1], ref.height, out.y)) {
        ctx.warn(std::string("bad ") + name + " \"" + a + "\"");
        return false;
    }
    return true;
}

// The share of the parent's size in a pair such as "50%,-20": (0.5, 0).
Vec2 shareOfParent(const tinyxml2::XMLElement* e, const char* name) {
    const char* a = e->Attribute(name);
    if (!a) return Vec2::ZERO;
    auto parts = splitList(a);
    if (parts.size() != 2) return Vec2::ZERO;
    // A reference of 1 turns "50%" into 0.5. A part without "%" is a fixed length and has no
    // share, hence 0.
    auto share = [](const std::string& t) {
        float v = 0;
        return !t.empty() && t.back() == '%' && parseLength(t, 1, v) ? v : 0.0f;
    };
    return Vec2(share(parts[0]), share(parts[1]));
}

bool attrFloat(const tinyxml2::XMLElement* e, const char* name, float& out, const Ctx& ctx) {
    const char* a = e->Attribute(name);
    if (!a) return false;
    if (!parseNumber(a, out)) {
        ctx.warn(std::string("bad ") + name + " \"" + a + "\"");
        return false;
    }
    return true;
}

bool attrInt(const tinyxml2::XMLElement* e, const char* name, int& out, const Ctx& ctx) {
    const char* a = e->Attribute(name);
    if (!a) return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(a, &end, 10);
    // The limit of one billion keeps the value within a 32-bit int where long has 64 bits, so the
    // cast below loses nothing.
    if (end == a || *end != '\0' || errno == ERANGE || v < -1000000000L || v > 1000000000L) {
        ctx.warn(std::string("bad ") + name + " \"" + a + "\"");
        return false;
    }
    out = static_cast<int>(v);
    return true;
}

bool attrBool(const tinyxml2::XMLElement* e, const char* name, bool& out, const Ctx& ctx) {
    const char* a = e->Attribute(name);
    if (!a) return false;
    std::string s = a;
    if (s == "true" || s == "1") out = true;
    else if (s == "false" || s == "0") out = false;
    else {
        ctx.warn(std::string("bad ") + name + " \"" + a + "\"");
        return false;
    }
    return true;
}

bool attrColor(const tinyxml2::XMLElement* e, const char* name, Color3B& out, const Ctx& ctx) {
    const char* a = e->Attribute(name);
    if (!a) return false;
    auto parts = splitList(a);
    int v[3];
    bool ok = parts.size() == 3;
    for (size_t i = 0; ok && i < 3; ++i) {
        char* end = nullptr;
        long x = std::strtol(parts[i].c_str(), &end, 10);
        // No errno test is needed here: on overflow strtol returns the largest or smallest long,
        // which the range 0 to 255 refuses anyway.
        ok = end != parts[i].c_str() && *end == '\0' && x >= 0 && x <= 255;
        v[i] = static_cast<int>(x);
    }
    if (!ok) {
        ctx.warn(std::string("bad ") + name + " \"" + a + "\"");
        return false;
    }
    out = Color3B(v[0], v[1], v[2]);
    return true;
}

std::string attrStr(const tinyxml2::XMLElement* e, const char* name) {
    const char* a = e->Attribute(name);
    return a ? a : "";
}

// A sprite-frame name if the cache knows it, else a picture file.
SpriteFrame* frameOrFile(const std::string& name) {
    if (name.empty()) return nullptr;
    if (auto* f = SpriteFrameCache::getInstance().getSpriteFrameByName(name)) return f;
    // A file becomes a frame over its whole texture, so callers handle frames and files alike.
    // Null is left for an empty name or a picture that could not be loaded.
    if (Texture2D* t = TextureCache::getInstance().addImage(name))
        return SpriteFrame::create(t, Rect(0, 0, static_cast<float>(t->getPixelsWide()), static_cast<float>(t->getPixelsHigh())));
    return nullptr;
}

Sprite* spriteFor(const std::string& name) {
    SpriteFrame* f = frameOrFile(name);
    return f ? Sprite::createWithSpriteFrame(f) : nullptr;
}

// Serves two uses: with the parent's size it gives a point, with Size(1, 1) the share of the
// parent at that corner, such as (0.5, 1) for "top". An unknown name gives the origin and clears
// ok.
Vec2 cornerPoint(const std::string& corner, const Size& s, bool& ok) {
    ok = true;
    if (corner.empty() || corner == "bottomLeft") return {0, 0};
    if (corner == "bottom") return {s.width / 2, 0};
    if (corner == "bottomRight") return {s.width, 0};
    if (corner == "left") return {0, s.height / 2};
    if (corner == "center") return {s.width / 2, s.height / 2};
    if (corner == "right") return {s.width, s.height / 2};
    if (corner == "topLeft") return {0, s.height};
    if (corner == "top") return {s.width / 2, s.height};
    if (corner == "topRight") return {s.width, s.height};
    ok = false;
    return {0, 0};
}

TextHAlignment hAlign(const std::string& s) {
    if (s == "center") return TextHAlignment::CENTER;
    if (s == "right") return TextHAlignment::RIGHT;
    return TextHAlignment::LEFT;
}
TextVAlignment vAlign(const std::string& s) {
    if (s == "center") return TextVAlignment::CENTER;
    if (s == "bottom") return TextVAlignment::BOTTOM;
    return TextVAlignment::TOP;
}

// Kinds that get a (0.5, 0.5) anchor when the layout names none. The test is on the element's
// name, so it also holds for a node made by a class loader; other kinds keep the anchor they were
// created with.
bool centredKind(const std::string& kind) {
    return kind == "Sprite" || kind == "Scale9Sprite" || kind == "Label" || kind == "LabelBMFont" || kind == "LabelAtlas" ||
           kind == "MenuItemImage" || kind == "ControlButton" || kind == "ParticleSystem" || kind == "ProgressTimer";
}

Node* buildElement(const tinyxml2::XMLElement* e, Node* parent, const Size& parentSize, Ctx& ctx, int depth);

// Makes the node of an element: by its class loader when it names one, else by its kind.
Node* makeNode(const tinyxml2::XMLElement* e, Node* parent, Ctx& ctx, NodeLoader*& loaderOut) {
    std::string kind = e->Name();
    loaderOut = nullptr;
    // With a class attribute the element's name is not checked against the known kinds. It still
    // counts later, for the default anchor, the size of a Menu and the LayerColor exceptions.
    if (const char* cls = e->Attribute("class")) {
        NodeLoader* loader = ctx.library ? ctx.library->getNodeLoader(cls) : nullptr;
        if (!loader) {
            ctx.error = std::string("no loader registered for class \"") + cls + "\"";
            return nullptr;
        }
        Node* n = loader->createNode(parent);
        if (!n) {
            ctx.error = std::string("loader for class \"") + cls + "\" made nothing";
            return nullptr;
        }
        loaderOut = loader;
        return n;
    }
    if (kind == "Node") return Node::create();
    if (kind == "Layer") return Layer::create();
    if (kind == "LayerColor") {
        Color3B c(0, 0, 0);
        attrColor(e, "color", c, ctx);
        int op = 255;
        attrInt(e, "opacity", op, ctx);
        // The value is clamped before the cast, since 300 would otherwise wrap to 44 as a uint8_t;
        // here it becomes 255.
        return LayerColor::create(Color4B(c, static_cast<uint8_t>(std::clamp(op, 0, 255))));
    }
    if (kind == "Sprite") {
        std::string name = e->Attribute("frame") ? attrStr(e, "frame") : attrStr(e, "image");
        Sprite* s = name.empty() ? Sprite::create() : spriteFor(name);
        if (!s) {
            ctx.warn("picture \"" + name + "\" not found; drawn as nothing");
            // An empty sprite stands in for the missing picture, so the element keeps its
            // position, children and member binding and the read goes on.
            s = Sprite::create();
        }
        return s;
    }
    if (kind == "Scale9Sprite") {
        std::string name = e->Attribute("frame") ? attrStr(e, "frame") : attrStr(e, "image");
        Rect insets;
        if (const char* a = e->Attribute("insets")) {
            auto p = splitList(a);
            float v[4];
            bool ok = p.size() == 4;
            // Stops at the first bad part; insets is set only when all four parsed, so a bad list
            // leaves the default Rect.
            for (size_t i = 0; ok && i < 4; ++i) ok = parseLength(p[i], 0, v[i]);
            if (ok) insets = Rect(v[0], v[1], v[2], v[3]);
            else ctx.warn(std::string("bad insets \"") + a + "\"");
        }
        SpriteFrame* f = frameOrFile(name);
        if (!f) {
            ctx.warn("picture \"" + name + "\" not found; drawn as nothing");
            // A plain Node takes the place here. Common attributes and children still apply to it,
            // but code that expects a Scale9Sprite will not get one.
            return Node::create();
        }
        return Scale9Sprite::createWithSpriteFrame(f, insets);
    }
    if (kind == "Label") {
        float size = 12;
        attrFloat(e, "fontSize", size, ctx);
        Vec2 dim;
        attrPair(e, "dimensions", Size::ZERO, dim, ctx);
        std::string font = e->Attribute("font") ? attrStr(e, "font") : "Arial";
        return Label::createWithSystemFont(attrStr(e, "text"), font, size, Size(dim.x, dim.y), hAlign(attrStr(e, "hAlign")),
                                           vAlign(attrStr(e, "vAlign")));
    }
    if (kind == "LabelBMFont")
        return Label::createWithBMFont(attrStr(e, "fnt"), attrStr(e, "text"), hAlign(attrStr(e, "hAlign")));
    if (kind == "LabelAtlas") {
        int w = 0, h = 0;
        attrInt(e, "itemWidth", w, ctx);
        attrInt(e, "itemHeight", h, ctx);
        std::string start = attrStr(e, "startChar");
        // The cast to unsigned char comes first because a plain char above 127 may be negative and
        // would give a wrong start code.
        Label* l =
            Label::createWithCharMap(attrStr(e, "charMap"), w, h, start.empty() ? '0' : static_cast<unsigned char>(start[0]));
        if (l) l->setString(attrStr(e, "text"));
        return l;
    }
    if (kind == "Menu") return Menu::create();
    if (kind == "MenuItemImage")
        return MenuItemImage::create(attrStr(e, "normal"), attrStr(e, "selected"), attrStr(e, "disabled"), nullptr);
    if (kind == "ControlButton") return ControlButton::create();
    if (kind == "ScrollView") {
        Vec2 vs;
        attrPair(e, "viewSize", Size::ZERO, vs, ctx);
        return ScrollView::create(Size(vs.x, vs.y));
    }
    if (kind == "ParticleSystem") {
        ParticleSystem* p = ParticleSystem::create(attrStr(e, "file"));
        if (!p) {
            ctx.warn("particle file \"" + attrStr(e, "file") + "\" unreadable; drawn as nothing");
            return Node::create();
        }
        return p;
    }
    if (kind == "ProgressTimer") {
        std::string name = e->Attribute("frame") ? attrStr(e, "frame") : attrStr(e, "image");
        Sprite* s = spriteFor(name);
        if (!s) {
            ctx.warn("picture \"" + name + "\" not found; drawn as nothing");
            s = Sprite::create();
        }
        return ProgressTimer::create(s);
    }
    if (kind == "ClippingNode") return ClippingNode::create();
    ctx.error = "unknown element <" + kind + ">";
    return nullptr;
}

// Chooses by the node's real type, not by the element's name, so a class-made node derived from
// one of these types gets its attributes too. Each local is left unset and read only after its
// attr function returned true.
void applyKindAttributes(const tinyxml2::XMLElement* e, Node* n, Ctx& ctx) {
    std::string kind = e->Name();
    if (auto* s = dynamic_cast<Sprite*>(n)) {
        bool b;
        if (attrBool(e, "flipX", b, ctx)) s->setFlippedX(b);
        if (attrBool(e, "flipY", b, ctx)) s->setFlippedY(b);
        if (attrStr(e, "blend") == "additive") s->setBlendMode(BlendMode::Additive);
    }
    if (auto* item = dynamic_cast<MenuItem*>(n)) {
        bool b;
        if (attrBool(e, "enabled", b, ctx)) item->setEnabled(b);
    }
    if (auto* btn = dynamic_cast<ControlButton*>(n)) {
        using S = ControlButton::State;
        btn->setTitleForState(attrStr(e, "title"), S::NORMAL);
        // Either attribute is enough to enter; the other one then falls back to "Arial" or 14. The
        // same font goes to all three states.
        if (e->Attribute("font") || e->Attribute("fontSize")) {
            float size = 14;
            attrFloat(e, "fontSize", size, ctx);
            std::string font = e->Attribute("font") ? attrStr(e, "font") : "Arial";
            for (S s : {S::NORMAL, S::HIGHLIGHTED, S::DISABLED}) {
                btn->setTitleTTFForState(font, s);
                btn->setTitleTTFSizeForState(size, s);
            }
        }
        if (e->Attribute("fnt"))
            for (S s : {S::NORMAL, S::HIGHLIGHTED, S::DISABLED}) btn->setTitleBMFontForState(attrStr(e, "fnt"), s);
        Color3B c;
        if (attrColor(e, "titleColor", c, ctx))
            for (S s : {S::NORMAL, S::HIGHLIGHTED, S::DISABLED}) btn->setTitleColorForState(c, s);
        struct {
            const char* attr;
            S state;
        } bgs[] = {{"background", S::NORMAL}, {"backgroundHighlighted", S::HIGHLIGHTED}, {"backgroundDisabled", S::DISABLED}};
        for (auto& bg : bgs) {
            if (!e->Attribute(bg.attr)) continue;
            // A picture that is not found leaves this state's background as it was and does not
            // stop the other states.
            if (SpriteFrame* f = frameOrFile(attrStr(e, bg.attr))) btn->setBackgroundSpriteFrameForState(f, bg.state);
            else ctx.warn(std::string("picture \"") + attrStr(e, bg.attr) + "\" not found");
        }
        Vec2 ps;
        if (attrPair(e, "preferredSize", Size::ZERO, ps, ctx)) btn->setPreferredSize(Size(ps.x, ps.y));
        bool b;
        if (attrBool(e, "zoomOnTouchDown", b, ctx)) btn->setZoomOnTouchDown(b);
        if (attrBool(e, "enabled", b, ctx)) btn->setEnabled(b);
    }
    if (auto* sv = dynamic_cast<ScrollView*>(n)) {
        std::string d = attrStr(e, "direction");
        if (d == "horizontal") sv->setDirection(ScrollView::Direction::HORIZONTAL);
        else if (d == "vertical") sv->setDirection(ScrollView::Direction::VERTICAL);
        bool b;
        if (attrBool(e, "touchEnabled", b, ctx)) sv->setTouchEnabled(b);
        if (attrBool(e, "bounce", b, ctx)) sv->setBounceable(b);
    }
    if (auto* p = dynamic_cast<ParticleSystem*>(n)) {
        bool b;
        if (attrBool(e, "autoRemove", b, ctx)) p->setAutoRemoveOnFinish(b);
    }
    if (auto* pt = dynamic_cast<ProgressTimer*>(n)) {
        Vec2 v;
        if (attrPair(e, "midpoint", Size::ZERO, v, ctx)) pt->setMidpoint(v);
        if (attrPair(e, "rate", Size::ZERO, v, ctx)) pt->setBarChangeRate(v);
        float f;
        if (attrFloat(e, "percentage", f, ctx)) pt->setPercentage(f);
    }
    if (auto* cn = dynamic_cast<ClippingNode*>(n)) {
        bool b;
        if (attrBool(e, "inverted", b, ctx)) cn->setInverted(b);
        float f;
        if (attrFloat(e, "alphaThreshold", f, ctx)) cn->setAlphaThreshold(f);
    }
    if (kind == "LayerColor" && e->Attribute("opacity")) {
        // LayerColor took its opacity at creation; nothing more here.
    }
}

// Runs before the children are built, because the content size set here is the reference for their
// percentages and corners.
void applyCommonAttributes(const tinyxml2::XMLElement* e, Node* n, const Size& parentSize, Ctx& ctx) {
    std::string kind = e->Name();
    int i;
    if (attrInt(e, "tag", i, ctx)) n->setTag(i);
    if (e->Attribute("name")) n->setName(attrStr(e, "name"));
    bool b;
    if (attrBool(e, "visible", b, ctx)) n->setVisible(b);
    // makeNode already used color and opacity to create a LayerColor, so both are left out here
    // for that kind.
    if (kind != "LayerColor" && attrInt(e, "opacity", i, ctx)) n->setOpacity(static_cast<uint8_t>(std::clamp(i, 0, 255)));
    Color3B c;
    if (kind != "LayerColor" && attrColor(e, "color", c, ctx)) n->setColor(c);
    Vec2 v;
    // The reference of 1 makes "50%,50%" and "0.5,0.5" the same anchor.
    if (attrPair(e, "anchor", Size(1, 1), v, ctx)) n->setAnchorPoint(v);
    else if (centredKind(kind)) n->setAnchorPoint(Vec2(0.5f, 0.5f));
    // What a new screen size does to the node: the placement keeps the corner and the shares.
    Node::Placement placement;
    if (attrPair(e, "size", parentSize, v, ctx)) {
        n->setContentSize(Size(v.x, v.y));
        // Only percentages follow the parent: "50%,40" gives grow (0.5, 0), so the width scales
        // with it and the height stays 40.
        placement.grow = shareOfParent(e, "size");
    } else if (kind == "Menu") {
        n->setContentSize(parentSize);  // items are placed within the menu's parent area
        placement.grow = Vec2(1, 1);
    }
    if (const char* s = e->Attribute("scale")) {
        auto parts = splitList(s);
        float sx, sy;
        // One part scales both axes, two parts scale x and y apart. Any other count, or a bad
        // number, leaves the scale as it was.
        if (parts.size() == 1 && parseLength(parts[0], 0, sx)) n->setScale(sx);
        else if (parts.size() == 2 && parseLength(parts[0], 0, sx) && parseLength(parts[1], 0, sy)) n->setScale(sx, sy);
        else ctx.warn(std::string("bad scale \"") + s + "\"");
    }
    float f;
    if (auto* label = dynamic_cast<Label*>(n); label && attrFloat(e, "fitWidth", f, ctx)) label->setFitWidth(f);
    if (attrFloat(e, "rotation", f, ctx)) n->setRotation(f);
    bool ok = true;
    // For a 480 x 320 parent, corner "topRight" and position "-10%,-20": the base is (480, 320),
    // the offset (-48, -20), and the node lands at (432, 300).
    Vec2 base = cornerPoint(attrStr(e, "corner"), parentSize, ok);
    if (!ok) ctx.warn("bad corner \"" + attrStr(e, "corner") + "\"");
    Vec2 offset;
    attrPair(e, "position", parentSize, offset, ctx);
    if (e->Attribute("position") || e->Attribute("corner")) {
        n->setPosition(base + offset);
        // The same example gives follow = (1, 1) + (-0.1, 0) = (0.9, 1): x keeps 90% of the
        // parent's width and y stays 20 below its top. After an unknown corner follow keeps its
        // default.
        if (ok) placement.follow = cornerPoint(attrStr(e, "corner"), Size(1, 1), ok) + shareOfParent(e, "position");
    }
    n->setPlacement(placement);
}

void recordMember(Ref* owner, Node* node, const char* name) {
    auto& list = boundMembers();
    // Dead entries are swept on each call, even when the owner turns out not to be a Node and
    // nothing is added, so the list does not pile up over many reads.
    std::erase_if(list, [](const BoundMember& m) { return m.node.expired() || m.owner.expired(); });
    auto* ownerNode = dynamic_cast<Node*>(owner);
    if (!ownerNode) return;
    list.push_back({ownerNode, node, ownerNode->getClassName(), name});
}

// Refusals here are warnings only: the node stays in the tree, but without its member or its
// callback. An owner that lacks the needed interface counts as a refusal.
void bindRoles(const tinyxml2::XMLElement* e, Node* n, Ctx& ctx) {
    if (const char* member = e->Attribute("member")) {
        auto* assigner = dynamic_cast<MemberAssigner*>(ctx.owner);
        // At this point the node has its attributes but neither children nor a place in its
        // parent. An owner that needs the finished subtree has to wait for onNodeLoaded.
        if (!assigner || !assigner->onAssignMember(ctx.owner, member, n))
            ctx.warn(std::string("member \"") + member + "\" refused");
        else recordMember(ctx.owner, n, member);
    }
    if (const char* sel = e->Attribute("selector")) {
        // Menu items and control buttons go through different resolver methods, since their
        // callbacks are attached in different ways. An empty callback counts as a refusal and is
        // not attached.
        auto* resolver = dynamic_cast<SelectorResolver*>(ctx.owner);
        bool bound = false;
        if (auto* item = dynamic_cast<MenuItem*>(n)) {
            if (resolver) {
                auto cb = resolver->onResolveMenuSelector(ctx.owner, sel);
                if (cb) {
                    item->setCallback(cb);
                    bound = true;
                }
            }
        } else if (auto* btn = dynamic_cast<ControlButton*>(n)) {
            if (resolver) {
                auto cb = resolver->onResolveControlSelector(ctx.owner, sel);
                if (cb) {
                    btn->addTargetWithActionForControlEvents(cb, ControlButton::EventType::TOUCH_UP_INSIDE);
                    bound = true;
                }
            }
        } else {
            ctx.warn(std::string("selector \"") + sel + "\" on a node that is not a button");
            return;
        }
        if (!bound) ctx.warn(std::string("selector \"") + sel + "\" refused");
    }
}

// Returns null with ctx.error set on a structural fault, and each caller up the recursion passes
// that null on, so one bad element discards the whole tree.
Node* buildElement(const tinyxml2::XMLElement* e, Node* parent, const Size& parentSize, Ctx& ctx, int depth) {
    if (depth > kMaxDepth) {
        ctx.error = "nesting deeper than " + std::to_string(kMaxDepth);
        return nullptr;
    }
    // Gives log paths such as "Layer/Menu/MenuItemImage[playItem]". The member name wins over the
    // class name when both are there.
    std::string label = e->Name();
    if (e->Attribute("member")) label += "[" + attrStr(e, "member") + "]";
    else if (e->Attribute("class")) label += "[" + attrStr(e, "class") + "]";
    ctx.path.push_back(label);
    NodeLoader* loader = nullptr;
    // The RefPtr keeps the node alive while its children are built and lets go of it on every
    // early return.
    RefPtr<Node> node = makeNode(e, parent, ctx, loader);
    if (!node) {
        // makeNode may return null without a text, when a create function failed; this gives the
        // error message something to say.
        if (ctx.error.empty()) ctx.error = "could not make the node";
        return nullptr;
    }
    // Without an owner from the caller the root takes that part. This has to come before
    // bindRoles, so that even the root's own member and selector are resolved on it.
    if (depth == 0 && !ctx.owner) ctx.owner = node.get();
    if (loader) ctx.classNodes.push_back({node.get(), loader});
    applyCommonAttributes(e, node.get(), parentSize, ctx);
    applyKindAttributes(e, node.get(), ctx);
    bindRoles(e, node.get(), ctx);

    // Read only now, after both attribute passes, since "size" changes it. For a Menu without a
    // size it equals the parent's size.
    Size mySize = node->getContentSize();
    bool firstChild = true;
    for (const tinyxml2::XMLElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
        if (std::string(c->Name()) == "stencil") {
            auto* clip = dynamic_cast<ClippingNode*>(node.get());
            const tinyxml2::XMLElement* se = c->FirstChildElement();
            if (!clip || !se) {
                ctx.error = "<stencil> needs a ClippingNode parent and one node element";
                return nullptr;
            }
            // The stencil is measured against the clipping node like a child, but goes to
            // setStencil and not to addChild, so its "z" is not read. It does not count as the
            // first child either.
            Node* stencil = buildElement(se, node.get(), mySize, ctx, depth + 1);
            if (!stencil) return nullptr;
            clip->setStencil(stencil);
            continue;
        }
        Node* child = buildElement(c, node.get(), mySize, ctx, depth + 1);
        if (!child) return nullptr;
        int z = 0;
        // The order belongs to the child's element but is needed by the parent's addChild, so it
        // is read here and not with the common attributes.
        attrInt(c, "z", z, ctx);
        // The first child of a scroll view becomes its container and its z has no effect; later
        // children are added to the view itself.
        if (auto* sv = dynamic_cast<ScrollView*>(node.get()); sv && firstChild) {
            sv->setContainer(child);
        } else {
            node->addChild(child, z);
        }
        firstChild = false;
    }
    ctx.path.pop_back();
    return node.get();  // still autoreleased from its creation: the parent (or caller) takes it
}

}  // namespace

Node* LayoutReader::readNodeGraphFromFile(const std::string& file, Ref* owner, const Size& parentSize) {
    auto text = FileUtils::getInstance().getStringFromFile(file);
    if (!text) {
        lastError_ = "layout " + file + ": file not found";
        ENGINE_LOGE("layout", "%s", lastError_.c_str());
        return nullptr;
    }
    return readNodeGraphFromString(*text, file, owner, parentSize);
}

Node* LayoutReader::readNodeGraphFromString(const std::string& xml, const std::string& file, Ref* owner,
                                            const Size& parentSizeIn) {
    // Cleared at the start, so after a successful read the text is empty and not left over from an
    // earlier failure.
    lastError_.clear();
    tinyxml2::XMLDocument doc;
    if (doc.Parse(xml.c_str(), xml.size()) != tinyxml2::XML_SUCCESS) {
        lastError_ = "layout " + file + ": not well-formed XML (line " + std::to_string(doc.ErrorLineNum()) + ": " +
                     (doc.ErrorStr() ? doc.ErrorStr() : "") + ")";
        ENGINE_LOGE("layout", "%s", lastError_.c_str());
        return nullptr;
    }
    const tinyxml2::XMLElement* root = doc.RootElement();
    // Two node elements side by side are refused because the read returns a single root; comments
    // and text do not count as elements.
    if (!root || std::string(root->Name()) != "layout" || !root->FirstChildElement() ||
        root->FirstChildElement()->NextSiblingElement()) {
        lastError_ = "layout " + file + ": expected <layout> with exactly one node element";
        ENGINE_LOGE("layout", "%s", lastError_.c_str());
        return nullptr;
    }
    Size parentSize = parentSizeIn;
    // A negative width is the caller's way to ask for the visible screen size as the root's
    // reference.
    if (parentSize.width < 0) parentSize = Director::getInstance().getVisibleSize();
    Ctx ctx;
    ctx.reader = this;
    ctx.library = library_.get();
    ctx.file = file;
    ctx.owner = owner;
    Node* node = buildElement(root->FirstChildElement(), nullptr, parentSize, ctx, 0);
    if (!node) {
        // The context still holds the path of the failing element, so the message reads file,
        // path, fault.
        lastError_ = "layout " + file + ": " + ctx.where() + ": " + ctx.error;
        ENGINE_LOGE("layout", "%s", lastError_.c_str());
        return nullptr;
    }
    // Made only after the tree is complete, so a failed read leaves the previous manager in place,
    // and set before the listeners below are called.
    animationManager_ = new LayoutAnimationManager();
    animationManager_->release();  // the RefPtr holds the only count
    animationManager_->root_ = node;
    animationManager_->file_ = file;
    // Children before parents: the owner's load step sees every member bound.
    for (auto it = ctx.classNodes.rbegin(); it != ctx.classNodes.rend(); ++it) {
        if (auto* listener = dynamic_cast<LoadListener*>(it->first)) listener->onNodeLoaded(it->first, it->second);
    }
    return node;
}

}  // namespace engine
