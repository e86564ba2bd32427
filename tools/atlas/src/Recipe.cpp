/*
 * Reads JSON recipes and draws the pictures they describe. Recipes::load parses each .json file of
 * a folder, records atlases, templates and pictures, and checks that atlas names resolve.
 * Renderer::get then draws a picture on demand: runOps walks its step list and runOp acts on each
 * "op", going back through get for nested pictures and through runOps for templates. Finished
 * images are cached in done_, while stack_ holds the names in progress. The JSON helpers throw
 * Fault on bad input; parseTextStyle, loadFile and runOp turn it into an error message.
 */
#include "Recipe.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>

namespace art {

namespace {

// Carries only what is wrong; loadFile and runOp put the place in front when they catch it.
struct Fault {
    std::string msg;
};

// The pattern for the readers below: an absent key gives the default, while a present value of the
// wrong type, JSON null included, is a fault.
double num(json_t* o, const char* key, double def) {
    json_t* v = json_object_get(o, key);
    if (!v) return def;
    if (!json_is_number(v)) throw Fault{std::string("\"") + key + "\" must be a number"};
    return json_number_value(v);
}

std::string str(json_t* o, const char* key, const std::string& def = "") {
    json_t* v = json_object_get(o, key);
    if (!v) return def;
    if (!json_is_string(v)) throw Fault{std::string("\"") + key + "\" must be a string"};
    return json_string_value(v);
}

bool flag(json_t* o, const char* key, bool def) {
    json_t* v = json_object_get(o, key);
    if (!v) return def;
    if (!json_is_boolean(v)) throw Fault{std::string("\"") + key + "\" must be true or false"};
    return json_is_true(v);
}

// The parameter "what" is only the key name to show in the message.
Vec vecOf(json_t* v, const char* what) {
    if (!json_is_array(v) || json_array_size(v) != 2 || !json_is_number(json_array_get(v, 0)) ||
        !json_is_number(json_array_get(v, 1)))
        throw Fault{std::string("\"") + what + "\" must be [x, y]"};
    return {float(json_number_value(json_array_get(v, 0))), float(json_number_value(json_array_get(v, 1)))};
}

Vec vec(json_t* o, const char* key, Vec def) {
    json_t* v = json_object_get(o, key);
    return v ? vecOf(v, key) : def;
}

Color colorOf(json_t* v, const char* what) {
    Color c;
    if (!json_is_string(v) || !parseColor(json_string_value(v), c))
        throw Fault{std::string("\"") + what + "\" must be a colour like \"#rrggbb\" or \"#rrggbbaa\""};
    return c;
}

Color color(json_t* o, const char* key, Color def) {
    json_t* v = json_object_get(o, key);
    return v ? colorOf(v, key) : def;
}

// A plain colour string makes a solid paint. An object is read as "linear" first, so "radial"
// counts only when "linear" is absent.
Paint paintOf(json_t* v, const char* what) {
    Paint p;
    if (json_is_string(v)) {
        p.stops = {colorOf(v, what)};
        return p;
    }
    if (!json_is_object(v)) throw Fault{std::string("\"") + what + "\" must be a colour or a gradient"};
    json_t* stops = json_object_get(v, "linear");
    p.kind = Paint::Linear;
    if (!stops) {
        stops = json_object_get(v, "radial");
        p.kind = Paint::Radial;
    }
    // With neither key present, stops is null, which json_is_array rejects, so this also catches
    // an object without a gradient.
    if (!json_is_array(stops) || json_array_size(stops) < 2)
        throw Fault{std::string("\"") + what + "\" needs \"linear\" or \"radial\" with two or more colours"};
    p.stops.clear();
    for (size_t i = 0; i < json_array_size(stops); ++i) p.stops.push_back(colorOf(json_array_get(stops, i), what));
    // Without "from" the axis stays automatic and "to" is not read. With "from", an absent "to"
    // means the point 0, 0.
    if (p.kind == Paint::Linear && json_object_get(v, "from")) {
        p.autoAxis = false;
        p.from = vec(v, "from", {});
        p.to = vec(v, "to", {});
    }
    if (p.kind == Paint::Radial) {
        // An absent "c" means the origin, not the middle of the canvas as it does for pictures and
        // text.
        p.centre = vec(v, "c", {});
        p.radius = float(num(v, "r", 1));
    }
    return p;
}

std::vector<Vec> points(json_t* o, const char* key) {
    json_t* v = json_object_get(o, key);
    if (!json_is_array(v) || json_array_size(v) < 2)
        throw Fault{std::string("\"") + key + "\" must list two or more [x, y] points"};
    std::vector<Vec> pts;
    for (size_t i = 0; i < json_array_size(v); ++i) pts.push_back(vecOf(json_array_get(v, i), key));
    return pts;
}

// Declared early because checkKeys needs it to decide whether the common shape keys apply.
bool isShape(const std::string& k);

// Every key a step may carry; a misspelt key is a fault rather than a silent no-op.
void checkKeys(json_t* o, const std::string& kind) {
    // A new step kind, or a new key that runOp reads, has to be listed here too, or recipes using
    // it are rejected.
    static const std::map<std::string, std::string> own = {
        {"circle", "c r"},
        {"ellipse", "c rx ry"},
        {"rect", "rect r"},
        {"star", "c r inner points rotate"},
        {"poly", "points"},
        {"line", "points width"},
        {"heart", "c size"},
        {"ring", "c r width"},
        {"emoji", "text size scale stretch rotate flip c brightness saturation hue tint tintAmount opacity shadow"},
        {"picture", "name size scale stretch rotate flip c brightness saturation hue tint tintAmount opacity shadow"},
        {"text", "text size c fill outline shadow maxWidth rotate opacity"},
        {"adjust", "brightness saturation hue tint tintAmount"},
        {"use", "name"},
        {"rays", "c r count width color rotate"},
        {"scatter", "seed count within r fill opacity feather"},
        {"border", "cells rim edge inset inside bandInner bandOuter edgeColor highlight shadow shadowWidth"},
    };
    static const std::string shapeCommon = " fill stroke shadow opacity feather round cut clip band";
    auto it = own.find(kind);
    // Unknown kinds pass here because shapeOf and runOp end in their own "unknown" faults.
    if (it == own.end()) return;  // reported by the caller
    // The spaces at both ends allow whole-word matching: " r " is not found inside "rotate", and
    // the last key of a list still matches.
    std::string allowed = " op comment " + it->second + " " + (isShape(kind) ? shapeCommon : std::string()) + " ";
    const char* key;
    json_t* val;
    json_object_foreach(o, key, val) {
        if (allowed.find(" " + std::string(key) + " ") == std::string::npos)
            throw Fault{"unknown key \"" + std::string(key) + "\" in a \"" + kind + "\" step"};
    }
}

// Builds the basic shape, then applies round, cut, clip and band in that order. The order shows:
// "band" comes last, so it traces the edge left by the cut and the clip. The shapes under "cut"
// and "clip" are built by the same function and can carry modifiers of their own.
Shape shapeOf(json_t* o, const std::string& kind) {
    checkKeys(o, kind);
    Shape s;
    if (kind == "circle") {
        s = circle(vec(o, "c", {}), float(num(o, "r", 10)));
    } else if (kind == "ellipse") {
        s = ellipse(vec(o, "c", {}), float(num(o, "rx", 10)), float(num(o, "ry", 10)));
    } else if (kind == "rect") {
        json_t* r = json_object_get(o, "rect");
        if (!json_is_array(r) || json_array_size(r) != 4) throw Fault{"\"rect\" must be [x, y, w, h]"};
        float v[4];
        for (size_t i = 0; i < 4; ++i) {
            if (!json_is_number(json_array_get(r, i))) throw Fault{"\"rect\" must be [x, y, w, h]"};
            v[i] = float(json_number_value(json_array_get(r, i)));
        }
        s = roundRect(v[0], v[1], v[2], v[3], float(num(o, "r", 0)));
    } else if (kind == "star") {
        float r = float(num(o, "r", 10));
        // "inner" is a fraction of the outer radius: r 10 with 0.5 gives inner corners at 5.
        s = star(vec(o, "c", {}), r, r * float(num(o, "inner", 0.5)), int(num(o, "points", 5)), float(num(o, "rotate", 0)));
    } else if (kind == "poly") {
        s = polygon(points(o, "points"));
    } else if (kind == "line") {
        // polyline takes a radius, so the width is halved.
        s = polyline(points(o, "points"), float(num(o, "width", 2)) / 2);
    } else if (kind == "heart") {
        s = heart(vec(o, "c", {}), float(num(o, "size", 20)));
    } else if (kind == "ring") {
        // The band is centred on the circle: r 10 and width 2 cover the distances 9 to 11.
        s = circle(vec(o, "c", {}), float(num(o, "r", 10))).onion(float(num(o, "width", 2)));
    } else {
        throw Fault{"unknown shape \"" + kind + "\""};
    }
    if (json_t* e = json_object_get(o, "round")) {
        if (!json_is_number(e)) throw Fault{"\"round\" must be a number"};
        // Rounding grows the shape: a rect 20 wide with "round" 3 ends up 26 wide.
        s = s.expand(float(json_number_value(e)));
    }
    if (json_t* c = json_object_get(o, "cut")) {
        if (!json_is_object(c)) throw Fault{"\"cut\" must be a shape"};
        s = subtract(s, shapeOf(c, str(c, "op")));
    }
    if (json_t* c = json_object_get(o, "clip")) {
        if (!json_is_object(c)) throw Fault{"\"clip\" must be a shape"};
        s = intersect(s, shapeOf(c, str(c, "op")));
    }
    if (json_t* b = json_object_get(o, "band")) {
        if (!json_is_number(b)) throw Fault{"\"band\" must be a number"};
        s = s.onion(float(json_number_value(b)));
    }
    return s;
}

bool isShape(const std::string& k) {
    return k == "circle" || k == "ellipse" || k == "rect" || k == "star" || k == "poly" || k == "line" || k == "heart" ||
           k == "ring";
}

// Opacity is left at 1 on purpose, since place applies the step's "opacity" when compositing;
// reading it here as well would apply it twice.
Adjust adjustOf(json_t* o) {
    Adjust a;
    a.brightness = float(num(o, "brightness", 1));
    a.saturation = float(num(o, "saturation", 1));
    a.hue = float(num(o, "hue", 0));
    a.tint = color(o, "tint", {1, 1, 1, 1});
    // Naming a tint is enough to see it: the amount then defaults to 0.5, otherwise to 0.
    a.tintAmount = float(num(o, "tintAmount", json_object_get(o, "tint") ? 0.5 : 0));
    a.opacity = 1.f;
    return a;
}

bool hasAdjust(json_t* o) {
    return json_object_get(o, "brightness") || json_object_get(o, "saturation") || json_object_get(o, "hue") ||
           json_object_get(o, "tint");
}

// Keeps only the alpha, blurs it and fills it with one colour, which makes a silhouette for
// shadows. A radius that rounds to 0 leaves the silhouette sharp. The result has the source's
// size, so no blur is kept beyond its edges.
Image blurAlpha(const Image& src, float radius, const Color& col) {
    int R = std::max(0, int(std::lround(radius)));
    int w = src.width(), h = src.height();
    std::vector<float> a(size_t(w) * size_t(h)), t(a.size());
    for (int i = 0; i < w * h; ++i) a[size_t(i)] = src.data()[i].a;
    auto at = [&](const std::vector<float>& v, int x, int y) {
        return (x < 0 || y < 0 || x >= w || y >= h) ? 0.f : v[size_t(y) * size_t(w) + size_t(x)];
    };
    // Two rounds of a row and a column average fall off more smoothly than one box. The row result
    // goes to t and the column result back to a, ready for the next round.
    for (int pass = 0; pass < 2 && R > 0; ++pass) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float s = 0;
                for (int k = -R; k <= R; ++k) s += at(a, x + k, y);
                // The divisor stays the full window although outside pixels add 0, so alpha fades
                // towards the borders.
                t[size_t(y) * size_t(w) + size_t(x)] = s / float(2 * R + 1);
            }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float s = 0;
                for (int k = -R; k <= R; ++k) s += at(t, x, y + k);
                a[size_t(y) * size_t(w) + size_t(x)] = s / float(2 * R + 1);
            }
    }
    Image out(w, h);
    for (int i = 0; i < w * h; ++i) out.data()[i] = col.premul(a[size_t(i)]);
    return out;
}

// Scales, turns, recolours and places a picture centred on "c".
void place(Image& dst, const Image& src, json_t* o) {
    float size = float(num(o, "size", 0));
    float scale = float(num(o, "scale", 1));
    int w = src.width(), h = src.height();
    // A positive "size" replaces "scale" and sets the longer side: a 136 x 128 picture at size 68
    // is scaled by 0.5 to 68 x 64.
    if (size > 0) scale = size / float(std::max(w, h));
    int nw = std::max(1, int(std::lround(w * scale))), nh = std::max(1, int(std::lround(h * scale)));
    if (json_object_get(o, "stretch")) {
        Vec s = vec(o, "stretch", {1, 1});
        // The stretch multiplies the scaled size, so a stretched side can end up longer than
        // "size".
        nw = std::max(1, int(std::lround(nw * s.x)));
        nh = std::max(1, int(std::lround(nh * s.y)));
    }
    Image img = (nw == w && nh == h) ? src : resize(src, nw, nh);
    float rot = float(num(o, "rotate", 0));
    if (rot != 0) {
        // rotate keeps the canvas size, so the picture first moves to a square as wide as its
        // diagonal: 30 x 40 needs 50, plus 2 spare pixels.
        int side = int(std::ceil(std::sqrt(float(nw * nw + nh * nh)))) + 2;
        Image padded(side, side);
        composite(padded, img, (side - nw) / 2, (side - nh) / 2);
        img = rotate(padded, rot);
    }
    // Mirrors after the turn, so a flipped picture leans the opposite way to its "rotate" value.
    if (flag(o, "flip", false)) img = flipX(img);
    if (hasAdjust(o)) applyAdjust(img, adjustOf(o));
    Vec c = vec(o, "c", {dst.width() / 2.f, dst.height() / 2.f});
    // Uses the size after padding, so that the middle of a turned picture still lands on "c".
    int x = int(std::lround(c.x - img.width() / 2.f)), y = int(std::lround(c.y - img.height() / 2.f));
    if (json_t* sh = json_object_get(o, "shadow")) {
        if (!json_is_object(sh)) throw Fault{"\"shadow\" must be an object"};
        // Made from the finished picture, so it follows the turn and the flip. It is composited at
        // its own colour's alpha; the step's "opacity" acts only on the picture.
        Image s = blurAlpha(img, float(num(sh, "blur", 2)), color(sh, "color", {0, 0, 0, 0.35f}));
        composite(dst, s, x + int(num(sh, "dx", 0)), y + int(num(sh, "dy", 2)));
    }
    composite(dst, img, x, y, float(num(o, "opacity", 1)));
}

TextStyle styleOf(json_t* o) {
    TextStyle st;
    st.fill = json_object_get(o, "fill") ? paintOf(json_object_get(o, "fill"), "fill") : Paint{};
    // Text without a fill is white, whereas a default Paint would be black.
    if (!json_object_get(o, "fill")) st.fill.stops = {Color{1, 1, 1, 1}};
    if (json_t* ol = json_object_get(o, "outline")) {
        if (!json_is_object(ol)) throw Fault{"\"outline\" must be an object"};
        st.outlineWidth = float(num(ol, "width", 2));
        st.outline = color(ol, "color", {0, 0, 0, 1});
    }
    // Without this object the shadow colour keeps alpha 0, and styleMask then skips the shadow. An
    // empty object is enough to turn it on with these defaults.
    if (json_t* sh = json_object_get(o, "shadow")) {
        if (!json_is_object(sh)) throw Fault{"\"shadow\" must be an object"};
        st.shadowDx = float(num(sh, "dx", 0));
        st.shadowDy = float(num(sh, "dy", 2));
        st.shadowBlur = float(num(sh, "blur", 1));
        st.shadow = color(sh, "color", {0, 0, 0, 0.4f});
    }
    return st;
}

// Board border piece: the four cells around a grid corner (bit 1 top-left, 2 top-right,
// 4 bottom-left, 8 bottom-right) and a rim drawn outside their union. The rim only depends
// on these four cells, so neighbouring pieces meet seamlessly.
void drawBorder(Image& img, json_t* o, int cells) {
    // Half the width serves as the corner position on both axes, so the drawing is centred only on
    // a square picture.
    float T = float(img.width());
    float c = T / 2;
    // The cells reach far past the canvas, so their outer edges never affect a distance: at T = 64
    // the left ones run from -224 to 32.
    float big = T * 4;
    std::vector<Shape> on, off;
    const Shape quads[4] = {roundRect(c - big, c - big, big, big, 0), roundRect(c, c - big, big, big, 0),
                            roundRect(c - big, c, big, big, 0), roundRect(c, c, big, big, 0)};
    // Example: cells 5 has bits 1 and 4 set, so the two left cells are on and the rim runs down
    // the right of them.
    for (int i = 0; i < 4; ++i) (cells & (1 << i) ? on : off).push_back(quads[i]);
    if (on.empty()) return;
    // exact on both sides of the outline: distance to the cells outside, to the cells inside
    auto boardDist = [&](float x, float y) {
        for (auto& q : on)
            if (q.dist(x, y) <= 0) {
                // Depth is measured to the nearest absent cell, so the seam between two present
                // cells is no edge. With all four present d stays at 1e9, which puts every pixel
                // deep inside and draws no rim.
                float d = 1e9f;
                for (auto& o : off) d = std::min(d, o.dist(x, y));
                return -d;
            }
        float d = 1e9f;
        for (auto& q : on) d = std::min(d, q.dist(x, y));
        return d;
    };
    float rim = float(num(o, "rim", 12)), edge = float(num(o, "edge", 3)), inset = float(num(o, "inset", 3));
    Color inside = color(o, "inside", {0, 0, 0, 0});
    Color bandIn = color(o, "bandInner", {0.95f, 0.8f, 0.5f, 1});
    Color bandOut = color(o, "bandOuter", {0.75f, 0.5f, 0.25f, 1});
    Color edgeCol = color(o, "edgeColor", {0.35f, 0.2f, 0.1f, 1});
    Color hi = color(o, "highlight", {1, 1, 1, 0.5f});
    Color shadow = color(o, "shadow", {0, 0, 0, 0.25f});
    float shadowW = float(num(o, "shadowWidth", 5));
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            // Negative inside the cells, 0 on their outline, positive outside; the half pixel
            // measures from the pixel's centre.
            float d = boardDist(x + 0.5f, y + 0.5f);
            // Turns a signed distance into coverage over one pixel: -0.5 gives 1, 0 gives 0.5, and
            // 0.5 gives 0.
            auto cov = [&](float dd) { return std::clamp(0.5f - dd, 0.f, 1.f); };
            // soft shadow beyond the rim
            if (shadow.a > 0 && d > rim - 1) {
                // Runs from 1 at the rim to 0 at shadowW beyond it, then is squared for a softer
                // tail: rim 12 and width 5 at d = 14.5 give 0.5, so a quarter of the alpha.
                // Starting one pixel early puts shadow under the rim's soft edge.
                float t = std::clamp(1.f - (d - rim) / shadowW, 0.f, 1.f);
                img.blend(x, y, shadow.premul(t * t));
            }
            // the rim: inset a little under the cells, out to rim
            float band = std::max(d - rim, -inset - d);
            // The value is negative only for d between -inset and rim. With inset 3 and rim 12, d
            // = -5 gives 2, so no coverage.
            float cb = cov(band);
            if (cb > 0) {
                // Blends from bandInner at -inset to bandOuter at the rim: with the defaults, d =
                // 4.5 is 7.5 of 15, halfway.
                float t = std::clamp((d + inset) / (rim + inset), 0.f, 1.f);
                Color k{bandIn.r + (bandOut.r - bandIn.r) * t, bandIn.g + (bandOut.g - bandIn.g) * t,
                        bandIn.b + (bandOut.b - bandIn.b) * t, bandIn.a + (bandOut.a - bandIn.a) * t};
                img.blend(x, y, k.premul(cb));
            }
            // A line lying wholly within the rim, its outer side on the rim's edge: rim 12 and
            // edge 3 cover 9 to 12.
            float ce = cov(std::fabs(d - rim + edge / 2) - edge / 2);
            if (ce > 0) img.blend(x, y, edgeCol.premul(ce));
            // A highlight two pixels wide, 35% of the way out: rim 12 puts it at 3.2 to 5.2.
            float ch = cov(std::fabs(d - rim * 0.35f) - 1.0f);
            if (ch > 0) img.blend(x, y, hi.premul(ch));
            if (inside.a > 0) {
                // Covers what lies deeper than the inset, so it meets the band's inner edge
                // without hiding it.
                float ci = cov(d + inset);
                if (ci > 0) img.blend(x, y, inside.premul(ci));
            }
        }
}

}  // namespace

bool parseTextStyle(json_t* obj, TextStyle& out, std::string& error) {
    try {
        // styleOf finishes before the assignment, so a fault leaves out as it was.
        out = styleOf(obj);
    } catch (const Fault& f) {
        error = f.msg;
        return false;
    }
    return true;
}

// templates_ and the draw lists of the pictures hold borrowed pointers into these documents, so
// the documents must live as long as the recipes are in use.
Recipes::~Recipes() {
    for (auto d : docs_) json_decref(d);
}

// index_ stores positions instead of addresses, so it stays right while pictures_ grows. An
// unknown name gives null.
const PictureDef* Recipes::find(const std::string& name) const {
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : &pictures_[it->second];
}

json_t* Recipes::tmpl(const std::string& name) const {
    auto it = templates_.find(name);
    return it == templates_.end() ? nullptr : it->second;
}

bool Recipes::load(const std::string& dir, std::string& error) {
    std::vector<std::string> files;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().extension() == ".json") files.push_back(e.path().string());
    if (ec) {
        error = "cannot read recipe folder " + dir + ": " + ec.message();
        return false;
    }
    // Directory order is unspecified. Sorting fixes which file is reported for a duplicate picture
    // and which one wins when two define the same template.
    std::sort(files.begin(), files.end());
    for (auto& f : files)
        if (!loadFile(f, error)) return false;
    // every atlas a picture names must be declared
    for (auto& p : pictures_) {
        // An empty atlas means the picture belongs to none. The check waits until each file is
        // read, so a picture may name an atlas declared in a later file.
        if (p.atlas.empty()) continue;
        bool ok = std::any_of(atlases_.begin(), atlases_.end(), [&](const AtlasDef& a) { return a.plist == p.atlas; });
        if (!ok) {
            error = p.recipe + ": picture \"" + p.name + "\": atlas \"" + p.atlas + "\" is not declared";
            return false;
        }
    }
    return true;
}

bool Recipes::loadFile(const std::string& path, std::string& error) {
    json_error_t je;
    json_t* doc = json_load_file(path.c_str(), 0, &je);
    if (!doc) {
        error = path + ":" + std::to_string(je.line) + ": " + je.text;
        return false;
    }
    // Stored before any check, so the destructor releases the document even when the recipe turns
    // out bad.
    docs_.push_back(doc);
    // Moved on to each entry as it is read, so the catch at the end can say where the fault lies.
    std::string where = path;
    try {
        if (!json_is_object(doc)) throw Fault{"the recipe must be a JSON object"};
        const char* key;
        json_t* val;
        json_object_foreach(doc, key, val) {
            std::string k = key;
            if (k != "atlases" && k != "templates" && k != "pictures" && k != "series" && k != "comment")
                throw Fault{"unknown section \"" + k + "\""};
        }
        auto onlyKeys = [](json_t* o, const std::string& allowed) {
            const char* k;
            json_t* v;
            json_object_foreach(o, k, v) {
                if ((" " + allowed + " ").find(" " + std::string(k) + " ") == std::string::npos)
                    throw Fault{"unknown key \"" + std::string(k) + "\""};
            }
        };
        json_t* atl = json_object_get(doc, "atlases");
        for (size_t i = 0; atl && i < json_array_size(atl); ++i) {
            json_t* a = json_array_get(atl, i);
            where = path + ": atlases[" + std::to_string(i) + "]";
            if (!json_is_object(a)) throw Fault{"must be an object"};
            onlyKeys(a, "plist texture padding maxSize trim comment");
            AtlasDef d;
            d.plist = str(a, "plist");
            d.texture = str(a, "texture");
            d.padding = int(num(a, "padding", 4));
            d.maxSize = int(num(a, "maxSize", 2048));
            d.trim = flag(a, "trim", false);
            d.recipe = path;
            if (d.plist.empty() || d.texture.empty()) throw Fault{"an atlas needs \"plist\" and \"texture\""};
            if (!isSafeContentPath(d.plist) || !isSafeContentPath(d.texture))
                throw Fault{"\"plist\" and \"texture\" must be plain paths inside the content folder"};
            atlases_.push_back(d);
        }
        json_t* tm = json_object_get(doc, "templates");
        if (tm) {
            json_object_foreach(tm, key, val) {
                if (!json_is_array(val)) throw Fault{std::string("template \"") + key + "\" must be a list of steps"};
                // Not copied: the pointer borrows from the document held in docs_. A later
                // template of the same name replaces this one.
                templates_[key] = val;
            }
        }
        // Shared by "pictures" and "series". It checks one entry and records it, and throws before
        // changing index_ or pictures_ if anything is wrong.
        auto addPicture = [&](json_t* p, const std::string& name) {
            where = path + ": picture \"" + name + "\"";
            onlyKeys(p, "name size atlas file preview trim draw comment from to");
            PictureDef d;
            d.name = name;
            json_t* size = json_object_get(p, "size");
            Vec s = size ? vecOf(size, "size") : Vec{0, 0};
            d.w = int(s.x);
            d.h = int(s.y);
            // An absent size becomes 0 x 0 above and is caught here; fractions have already been
            // cut off.
            if (d.w < 1 || d.h < 1 || d.w > 4096 || d.h > 4096) throw Fault{"\"size\" must be [w, h] between 1 and 4096 pixels"};
            d.atlas = str(p, "atlas");
            d.preview = flag(p, "preview", false);
            // Pictures without an atlas are written as files by default, those in an atlas only on
            // request; a preview is not marked as a file even if "file" is true.
            d.file = !d.preview && flag(p, "file", d.atlas.empty());
            if (d.preview && !d.atlas.empty()) throw Fault{"a preview cannot be in an atlas"};
            // Set only when the key is present; otherwise the field keeps its default, so a recipe
            // that is silent differs from one that says false.
            if (json_object_get(p, "trim")) {
                if (d.atlas.empty()) throw Fault{"\"trim\" is for frames of an atlas"};
                d.trim = flag(p, "trim", false) ? 1 : 0;
            }
            // Only here does the name double as a path; names used just for lookup are not
            // restricted.
            if (d.file && !isSafeContentPath(name))
                throw Fault{"a picture written as a file needs a plain path inside the content folder"};
            d.draw = json_object_get(p, "draw");
            if (!json_is_array(d.draw)) throw Fault{"\"draw\" must be a list of steps"};
            d.recipe = path;
            // index_ covers all files loaded so far, so a name must be unique across the folder.
            // The position is taken before the push, when size() is the index of the new entry.
            if (index_.count(name)) throw Fault{"defined twice"};
            index_[name] = pictures_.size();
            pictures_.push_back(d);
        };
        json_t* pics = json_object_get(doc, "pictures");
        for (size_t i = 0; pics && i < json_array_size(pics); ++i) {
            json_t* p = json_array_get(pics, i);
            where = path + ": pictures[" + std::to_string(i) + "]";
            if (!json_is_object(p)) throw Fault{"must be an object"};
            std::string name = str(p, "name");
            if (name.empty()) throw Fault{"a picture needs a \"name\""};
            addPicture(p, name);
        }
        // a numbered run of pictures sharing one recipe; "%d" in the name takes the number
        json_t* ser = json_object_get(doc, "series");
        for (size_t i = 0; ser && i < json_array_size(ser); ++i) {
            json_t* p = json_array_get(ser, i);
            where = path + ": series[" + std::to_string(i) + "]";
            std::string pattern = str(p, "name");
            if (pattern.find("%d") == std::string::npos) throw Fault{"a series name needs \"%d\""};
            int from = int(num(p, "from", 1)), to = int(num(p, "to", 1));
            // Both ends are included, so a series holds at most 1001 pictures.
            if (to < from || to - from > 1000) throw Fault{"bad \"from\"/\"to\" range"};
            for (int n = from; n <= to; ++n) {
                char buf[512];
                std::snprintf(buf, sizeof buf, pattern.c_str(), n);
                addPicture(p, buf);
                // Set after addPicture, which has just put this picture at the back. A "border"
                // step uses the number as its default "cells".
                pictures_.back().number = n;
            }
        }
    } catch (const Fault& f) {
        error = where + ": " + f.msg;
        return false;
    }
    return true;
}

// Returns the cached image or draws it now. Only successes are cached, so a failed picture is
// tried again on the next request.
const Image* Renderer::get(const std::string& name, std::string& error) {
    auto it = done_.find(name);
    if (it != done_.end()) return &it->second;
    const PictureDef* def = recipes_.find(name);
    if (!def) {
        error = "no picture named \"" + name + "\"";
        return nullptr;
    }
    // An unfinished picture is on stack_ but not yet in done_: if A uses B and B uses A, the
    // second request for A finds it here instead of recursing forever.
    if (std::find(stack_.begin(), stack_.end(), name) != stack_.end()) {
        error = def->recipe + ": picture \"" + name + "\" uses itself";
        return nullptr;
    }
    // runOp reads the top of this stack to learn which picture it draws. The pop must follow on
    // success and on failure, or later pictures would see a stale name.
    stack_.push_back(name);
    Image img(def->w, def->h);
    std::string where = def->recipe + ": picture \"" + name + "\"";
    bool ok = runOps(img, def->draw, where, 0, error);
    stack_.pop_back();
    if (!ok) return nullptr;
    return &(done_[name] = std::move(img));
}

bool Renderer::runOps(Image& img, json_t* ops, const std::string& where, int depth, std::string& error) {
    // Stops a template that uses itself. The depth counts templates only and starts at 0 again for
    // each picture.
    if (depth > 16) {
        error = where + ": templates nest too deeply";
        return false;
    }
    for (size_t i = 0; i < json_array_size(ops); ++i)
        if (!runOp(img, json_array_get(ops, i), where + ": draw[" + std::to_string(i) + "]", depth, error)) return false;
    return true;
}

// Draws one step onto img. A step that fails partway may leave marks on it, but get then discards
// the image.
bool Renderer::runOp(Image& img, json_t* o, const std::string& where, int depth, std::string& error) {
    try {
        if (!json_is_object(o)) throw Fault{"a step must be an object"};
        std::string op = str(o, "op");
        // Comes before any drawing, so a misspelt key fails the step before it leaves a mark.
        checkKeys(o, op);
        // the picture's number in its series, for steps that depend on it
        const PictureDef* def = recipes_.find(stack_.empty() ? "" : stack_.back());
        if (isShape(op)) {
            Shape s = shapeOf(o, op);
            float opacity = float(num(o, "opacity", 1)), feather = float(num(o, "feather", 1));
            if (json_t* sh = json_object_get(o, "shadow")) {
                if (!json_is_object(sh)) throw Fault{"\"shadow\" must be an object"};
                Paint p;
                p.stops = {color(sh, "color", {0, 0, 0, 0.3f})};
                // Painted first, so stroke and fill cover it. The blur is passed as the feather,
                // at least 1 to keep the edge anti-aliased; the step's "opacity" is not applied to
                // it.
                fill(img, s.offset(float(num(sh, "dx", 0)), float(num(sh, "dy", 3))), p, 1.f,
                     std::max(1.f, float(num(sh, "blur", 3))));
            }
            if (json_t* st = json_object_get(o, "stroke")) {
                if (!json_is_object(st)) throw Fault{"\"stroke\" must be an object"};
                Paint p;
                p.stops = {color(st, "color", {0, 0, 0, 1})};
                // The stroke is the whole shape grown by the width, and the fill then covers all
                // but the outer band. Without a "fill" the stroke colour shows across the whole
                // shape.
                fill(img, s.expand(float(num(st, "width", 2))), p, opacity, feather);
            }
            json_t* f = json_object_get(o, "fill");
            if (f) fill(img, s, paintOf(f, "fill"), opacity, feather);
        } else if (op == "emoji") {
            auto cps = decodeUtf8(str(o, "text"));
            if (cps.empty()) throw Fault{"\"text\" must hold one emoji"};
            // Only the first code point is drawn, so a variation selector or joined sequence after
            // it has no effect.
            const Image* e = emoji_.render(cps[0]);
            if (!e) throw Fault{"the emoji font has no picture for \"" + str(o, "text") + "\""};
            place(img, *e, o);
        } else if (op == "picture") {
            std::string name = str(o, "name");
            const Image* p = get(name, error);
            if (!p) {
                // Puts this step in front of the nested message, so the error reads as a trail
                // from the outer picture to the inner one.
                error = where + ": " + error;
                return false;
            }
            place(img, *p, o);
        } else if (op == "text") {
            std::string text = str(o, "text");
            int size = int(num(o, "size", 24));
            TextStyle st = styleOf(o);
            int baseline = 0;
            Mask m = fonts_.renderLine(text, size, baseline);
            float maxW = float(num(o, "maxWidth", 0));
            if (maxW > 0 && m.w > maxW) {
                // Shrinks in proportion and renders again: size 40 at 200 wide with maxWidth 150
                // gives 30. It does not go below 6, so very long text can stay wider, and outline
                // and shadow are not counted.
                size = std::max(6, int(size * maxW / float(m.w)));
                m = fonts_.renderLine(text, size, baseline);
            }
            Image t = styleMask(m, st);
            float rot = float(num(o, "rotate", 0));
            if (rot != 0) {
                // Padded to the diagonal before turning, as in place, so that no corner is cut
                // off.
                int side = int(std::ceil(std::hypot(t.width(), t.height()))) + 2;
                Image padded(side, side);
                composite(padded, t, (side - t.width()) / 2, (side - t.height()) / 2);
                t = rotate(padded, rot);
            }
            Vec c = vec(o, "c", {img.width() / 2.f, img.height() / 2.f});
            composite(img, t, int(std::lround(c.x - t.width() / 2.f)), int(std::lround(c.y - t.height() / 2.f)),
                      float(num(o, "opacity", 1)));
        } else if (op == "adjust") {
            // Recolours what the earlier steps have drawn; later steps are not affected.
            applyAdjust(img, adjustOf(o));
        } else if (op == "use") {
            std::string name = str(o, "name");
            json_t* t = recipes_.tmpl(name);
            if (!t) throw Fault{"no template named \"" + name + "\""};
            // Template steps draw on the same image, and stack_ is left alone, so a "border"
            // inside a template still sees the number of the picture using it.
            return runOps(img, t, where + " (template " + name + ")", depth + 1, error);
        } else if (op == "rays") {
            rays(img, vec(o, "c", {img.width() / 2.f, img.height() / 2.f}), float(num(o, "r", 50)), int(num(o, "count", 12)),
                 float(num(o, "width", 0.4)), color(o, "color", {1, 1, 1, 0.6f}), float(num(o, "rotate", 0)));
        } else if (op == "scatter") {
            json_t* within = json_object_get(o, "within");
            if (!json_is_object(within)) throw Fault{"\"within\" must be a shape"};
            Shape area = shapeOf(within, str(within, "op"));
            std::vector<Color> cols;
            json_t* f = json_object_get(o, "fill");
            // "fill" may be a list of colours or a single one; an empty list is caught below,
            // before the modulo by cols.size().
            if (json_is_array(f))
                for (size_t i = 0; i < json_array_size(f); ++i) cols.push_back(colorOf(json_array_get(f, i), "fill"));
            else cols.push_back(color(o, "fill", {1, 1, 1, 1}));
            if (cols.empty()) throw Fault{"\"fill\" needs a colour"};
            Vec r = vec(o, "r", {2, 4});
            // The seed fixes the sequence, so the same recipe gives the same layout on each run
            // with a given standard library.
            std::mt19937 rng(unsigned(num(o, "seed", 1)));
            std::uniform_real_distribution<float> ux(area.bounds.x0, area.bounds.x1), uy(area.bounds.y0, area.bounds.y1),
                ur(r.x, r.y);
            int count = int(num(o, "count", 10)), placed = 0;
            // Candidates come from the bounding box and many may miss the shape, so the tries are
            // capped at 50 per dot wanted. A thin area can therefore end up with fewer than
            // "count".
            for (int tries = 0; placed < count && tries < count * 50; ++tries) {
                // Three numbers are drawn per try, even a rejected one. Changing their order or
                // number would rearrange existing pictures.
                float x = ux(rng), y = uy(rng), rad = ur(rng);
                // The centre must lie at least half a radius inside: a dot of radius 4 needs a
                // distance of -2 or less, and may overhang the edge by up to 2.
                if (area.dist(x, y) > -rad * 0.5f) continue;
                Paint p;
                // Colours rotate by dots placed, not by tries: with three colours, dots 0 and 3
                // share one.
                p.stops = {cols[size_t(placed) % cols.size()]};
                fill(img, circle({x, y}, rad), p, float(num(o, "opacity", 1)), float(num(o, "feather", 1)));
                ++placed;
            }
        } else if (op == "border") {
            // The default is the series number, so a series from 0 to 15 with a single border step
            // draws each combination of cells.
            int cells = int(num(o, "cells", def ? def->number : 0));
            if (cells < 0 || cells > 15) throw Fault{"\"cells\" must be 0 to 15"};
            drawBorder(img, o, cells);
        } else {
            throw Fault{"unknown step \"" + op + "\""};
        }
    } catch (const Fault& f) {
        error = where + ": " + f.msg;
        return false;
    }
    return true;
}

}  // namespace art
