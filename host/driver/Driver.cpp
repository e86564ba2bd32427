/*
 * Runs the game from text commands: each line given to handle() is carried out at once and
 * answered with one JSON object holding "ok" and either results or an "error". The constructor
 * starts the headless platform, "launch" starts the application and installs recorders, and later
 * commands touch, wait or replace scenes by running frames one at a time. What the recorders
 * gather between two dumps piles up in the driver's arrays, and "dump" hands it over with the
 * state of the screen. Store and clock commands also work before the launch; the others, dump
 * included, need it first. The destructor unhooks the recorders before the driver's own state
 * goes.
 */
#include "Driver.h"

#include <jansson.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <sstream>

#include "Analytics.h"
#include "DialogStyle.h"
#include "GameData.h"
#include "GameScene.h"
#include "HostBridge.h"
#include "LevelSnapshot.h"
#include "LsTouch.h"
#include "NativeEntry.h"
#include "Settings.h"
#include "action/ActionManager.h"
#include "app/Application.h"
#include "app/Director.h"
#include "app/PluginManager.h"
#include "app/View.h"
#include "base/Scheduler.h"
#include "event/EventDispatcher.h"
#include "io/FileUtils.h"
#include "io/HttpClient.h"
#include "io/Store.h"
#include "layout/LayoutReader.h"
#include "platform/headless/Headless.h"
#ifdef SPROUTLE_DRIVER_GL
#include "platform/sdl/SdlPlatform.h"
#endif
#include "scene/Texture.h"
#include "ui/ControlButton.h"
#include "ui/Menu.h"
#include "ui/ScrollView.h"

namespace {

using engine::Director;

// ---- small JSON helpers (jansson keeps insertion order with JSON_PRESERVE_ORDER) ----
json_t* jstr(const std::string& s) { return json_stringn(s.data(), s.size()); }
// Rounds to six decimals so that float noise stays out of the answers: 0.1f widened to double is
// 0.10000000149, and comes out as 0.1. The value must be finite, since json_real returns null for
// NaN and infinities.
json_t* jnum(double v) { return json_real(std::round(v * 1e6) / 1e6); }
// Takes over the caller's reference: obj is released here and must not be used afterwards.
// json_dumps returns a malloc'ed buffer or null, so the text is copied into the string first and
// then freed, and a null becomes a fixed error answer.
std::string dump(json_t* obj) {
    char* text = json_dumps(obj, JSON_COMPACT | JSON_PRESERVE_ORDER | JSON_REAL_PRECISION(12));
    std::string out = text ? text : "{\"ok\":false,\"error\":\"could not encode the answer\"}";
    free(text);
    json_decref(obj);
    return out;
}
// Builds the one shape every refused command answers with. Callers holding a half-built JSON
// object must release it themselves before returning this.
std::string fail(const std::string& message) {
    json_t* o = json_object();
    json_object_set_new(o, "ok", json_false());
    json_object_set_new(o, "error", jstr(message));
    return dump(o);
}

// Runs of blanks count as one separator and leading ones are ignored, so "  swap 3  4 up" gives
// four words. A blank line gives an empty vector, which handle() refuses before it looks at the
// first word.
std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// The rest of the line after the first `skip` words (for texts with spaces).
std::string restAfter(const std::string& line, size_t skip) {
    // Each round passes one run of spaces and one word, then the last loop drops the spaces before
    // the text. For "set name string a  b" with skip 3 the result is "a  b", inner spaces kept.
    // The index stops at line.size() at the latest, so too few words give an empty string, not an
    // exception from substr.
    size_t i = 0;
    for (size_t n = 0; n < skip; ++n) {
        while (i < line.size() && line[i] == ' ') ++i;
        while (i < line.size() && line[i] != ' ') ++i;
    }
    while (i < line.size() && line[i] == ' ') ++i;
    return line.substr(i);
}

// The whole text must be a number: for "1.5x" the end pointer stops at the x and the call fails.
// strtod also accepts "inf" and "nan", which isfinite turns away. The out value may be overwritten
// on failure too, so callers must check the result first.
bool parseDouble(const std::string& s, double& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtod(s.c_str(), &end);
    return end && *end == '\0' && errno != ERANGE && std::isfinite(out);
}

// Both bounds are inclusive. On overflow strtoll returns the nearest limit and sets ERANGE, so the
// errno test matters when hi is itself INT64_MAX, as for --seed: without it "9999999999999999999"
// would pass as 9223372036854775807. errno is cleared first because strtoll leaves an old value in
// place on success.
bool parseInt(const std::string& s, long long lo, long long hi, long long& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtoll(s.c_str(), &end, 10);
    return end && *end == '\0' && errno != ERANGE && out >= lo && out <= hi;
}

// Records what the game sends to the Umeng plugin.
class RecordingAnalytics : public engine::AnalyticsPlugin {
public:
    // The callback is handed the call's name and its arguments as text. launch() passes one that
    // appends to the driver's analytics array, so this object must not be called after the driver
    // is gone.
    explicit RecordingAnalytics(std::function<void(const std::string&, const std::map<std::string, std::string>&)> rec)
        : record_(std::move(rec)) {}
    // Must stay equal to the name launch() unloads and registers the plugin under.
    std::string getPluginName() const override { return "AnalyticsUmeng"; }
    void setDebugMode(bool on) override { record_("setDebugMode", {{"on", on ? "true" : "false"}}); }
    void startSession(const std::string& key) override { record_("startSession", {{"appKey", key}}); }
    void stopSession() override { record_("stopSession", {}); }
    void setCaptureExceptionEnabled(bool on) override { record_("setCaptureExceptionEnabled", {{"on", on ? "true" : "false"}}); }
    void setSessionContinueMillis(long ms) override { record_("setSessionContinueMillis", {{"ms", std::to_string(ms)}}); }
    // A null params means an event without parameters. The event name goes in after the copy, so
    // it wins over a parameter that is also called "__event__".
    void logEvent(const std::string& name, const std::map<std::string, std::string>* params) override {
        std::map<std::string, std::string> args;
        if (params) args = *params;
        args["__event__"] = name;
        record_("logEvent", args);
    }
    // An empty parameter is recorded as no arguments at all, so a script sees {} and not {"param":
    // ""}.
    void callFuncWithParam(const std::string& func, const std::string& param) override {
        record_(func,
                param.empty() ? std::map<std::string, std::string>{} : std::map<std::string, std::string>{{"param", param}});
    }
    // Answers from the loaded settings, so a settings file can stand in for the online values of
    // these two keys. Other names get an empty string, and the query itself is not recorded.
    std::string getOnlineConfig(const std::string& name) override {
        if (name == "ad_cp_freq") return Settings::get().onlineAdCpFreq;
        if (name == "showAdRemoveNew") return Settings::get().onlineShowAdRemoveNew;
        return "";
    }

private:
    std::function<void(const std::string&, const std::map<std::string, std::string>&)> record_;
};

// A node counts as a game class when it is also a MemberAssigner. The cast of a null pointer is
// null, so a null node gives false.
bool isGameLayer(engine::Node* n) { return dynamic_cast<engine::MemberAssigner*>(n) != nullptr; }

// Looks at the scene's direct children only and takes the first match in child order. Null comes
// back both for no scene and for a scene without a game class, and callers must expect it.
engine::Node* mainLayerOf(engine::Scene* scene) {
    if (!scene) return nullptr;
    for (engine::Node* c : scene->getChildren())
        if (isGameLayer(c)) return c;
    return nullptr;
}

// The nearest game class at or above a node (the class that owns a button).
std::string owningClass(engine::Node* n) {
    // The walk starts at the node itself, so the collectors pass the parent: otherwise a button
    // that is a game class would be named as its own owner. With no game class up to the root the
    // answer is an empty string.
    for (engine::Node* p = n; p; p = p->getParent())
        if (isGameLayer(p)) return p->getClassName();
    return "";
}

// The order is x, y, width, height, with the origin first. The caller owns the new array.
json_t* jrect(const engine::Rect& r) {
    json_t* a = json_array();
    json_array_append_new(a, jnum(r.origin.x));
    json_array_append_new(a, jnum(r.origin.y));
    json_array_append_new(a, jnum(r.size.width));
    json_array_append_new(a, jnum(r.size.height));
    return a;
}

// Takes the node's own box from (0, 0) to its content size and carries it into world coordinates,
// the same ones the touch command uses for its points.
json_t* rectOf(engine::Node* n) {
    return jrect(
        n->getNodeToWorldTransform().applyRect(engine::Rect(0, 0, n->getContentSize().width, n->getContentSize().height)));
}

// A level button answers touches inside its picture's box centred on the picture's anchor
// (LsTouch::containsonTouchPoint); the button node itself has no size.
json_t* levelTapRect(LsTouch* lt) {
    // Without a picture there is no box to centre, so the node's own rectangle is used. Otherwise,
    // for an 80 x 60 picture with its anchor at (40, 0), the box starts at (0, -30) and is still
    // 80 x 60: it is centred on the anchor, not on the picture.
    engine::Sprite* sprite = lt->getDisplay();
    if (!sprite) return rectOf(lt);
    const engine::Size& s = sprite->getContentSize();
    engine::Vec2 a = sprite->getAnchorPointInPoints();
    return jrect(
        sprite->getNodeToWorldTransform().applyRect(engine::Rect(a.x - s.width / 2, a.y - s.height / 2, s.width, s.height)));
}

// Searches depth first. A label that is a direct child ends the search at this level even when its
// text is empty, but an empty result from a deeper level lets the search go on with the next
// child.
std::string firstLabelText(engine::Node* n) {
    for (engine::Node* c : n->getChildren()) {
        if (auto* l = dynamic_cast<engine::Label*>(c)) return l->getString();
        std::string s = firstLabelText(c);
        if (!s.empty()) return s;
    }
    return "";
}

// Every pressable item in draw order (so the topmost layer's come last).
void collectButtons(engine::Node* n, json_t* out) {
    // A hidden node takes its whole subtree with it, so a visible button under a hidden layer is
    // not listed.
    if (!n->isVisible()) return;
    const auto& children = n->getChildren();
    size_t i = 0;
    // Children with a negative z are drawn behind their parent, so they come before it, and the
    // rest after it. With z values -1, 0 and 2 this loop stops at index 1 and the last loop goes
    // on from there. It relies on the children being sorted by z.
    for (; i < children.size() && children[i]->getLocalZOrder() < 0; ++i) collectButtons(children[i], out);
    const char* kind = nullptr;
    std::string title;
    bool enabled = true;
    // The first cast that fits decides the kind, and a node that fits none adds no entry though
    // its children are still visited.
    if (auto* b = dynamic_cast<engine::ControlButton*>(n)) {
        kind = "control";
        title = b->getTitleLabel() ? b->getTitleLabel()->getString() : b->getCurrentTitle();
        enabled = b->isEnabled();
    } else if (auto* m = dynamic_cast<engine::MenuItem*>(n)) {
        kind = "menu";
        title = firstLabelText(m);
        enabled = m->isEnabled();
        // An item inside a disabled menu does not react whatever its own flag says, so both flags
        // must be on for it to be reported as enabled.
        if (auto* menu = dynamic_cast<engine::Menu*>(m->getParent())) enabled = enabled && menu->isEnabled();
    } else if (auto* lt = dynamic_cast<LsTouch*>(n)) {
        kind = "level";
        title = firstLabelText(lt);
    }
    if (kind) {
        json_t* o = json_object();
        json_object_set_new(o, "layer", jstr(owningClass(n->getParent())));
        json_object_set_new(o, "tag", json_integer(n->getTag()));
        json_object_set_new(o, "kind", json_string(kind));
        json_object_set_new(o, "title", jstr(title));
        json_object_set_new(o, "enabled", json_boolean(enabled));
        auto* lt = dynamic_cast<LsTouch*>(n);
        // A level button has no size of its own, so its rectangle comes from its picture; the
        // other kinds use their content box.
        json_object_set_new(o, "rect", lt ? levelTapRect(lt) : rectOf(n));
        // The level it opens (the map counts its buttons from 0).
        if (lt) json_object_set_new(o, "level", json_integer(lt->getEventId() + 1));
        // The _new calls take over the reference, so the object must not be released here as well.
        json_array_append_new(out, o);
    }
    for (; i < children.size(); ++i) collectButtons(children[i], out);
}

// Every text field on screen: where it is, what it holds, whether it is being edited.
void collectFields(engine::Node* n, json_t* out) {
    // As with the buttons, a hidden parent hides the fields below it.
    if (!n->isVisible()) return;
    if (auto* f = dynamic_cast<engine::TextField*>(n)) {
        json_t* o = json_object();
        json_object_set_new(o, "layer", jstr(owningClass(n->getParent())));
        json_object_set_new(o, "text", jstr(f->getText()));
        json_object_set_new(o, "editing", json_boolean(f->isEditing()));
        json_object_set_new(o, "maxLength", json_integer(f->getMaxLength()));
        json_object_set_new(o, "cursor", json_integer(static_cast<json_int_t>(f->getCursor())));
        json_object_set_new(o, "rect", rectOf(n));
        json_array_append_new(out, o);
    }
    // The search continues below a field too, so parents are listed before their children.
    for (engine::Node* c : n->getChildren()) collectFields(c, out);
}

json_t* boardState(GameScene* gs) {
    json_t* b = json_object();
    // The loaded stage's own id is preferred; the scene's level number serves when there is no
    // stage info.
    json_object_set_new(b, "level", json_integer(gs->stageInfo ? gs->stageInfo->stageid : gs->level));
    json_object_set_new(b, "movesLeft", json_integer(gs->movesLeft));
    json_object_set_new(b, "movesUsed", json_integer(gs->movesUsed));
    json_object_set_new(b, "score", json_integer(gs->score));
    json_object_set_new(b, "removedCount", json_integer(gs->removedCount));
    json_object_set_new(b, "propsUsed", json_integer(gs->propsUsed));
    json_object_set_new(b, "input", json_boolean(gs->canHandleUserGameEvent()));
    json_t* f = json_object();
    json_object_set_new(f, "isSwapping", json_boolean(gs->isSwapping));
    json_object_set_new(f, "isBoardBusy", json_boolean(gs->isBoardBusy));
    json_object_set_new(f, "isBonusStarting", json_boolean(gs->isBonusStarting));
    json_object_set_new(f, "isBonusMode", json_boolean(gs->isBonusMode));
    json_object_set_new(f, "isFinished", json_boolean(gs->isFinished));
    json_object_set_new(f, "isInputReady", json_boolean(gs->isInputReady));
    json_object_set_new(f, "isLevelStarted", json_boolean(gs->isLevelStarted));
    json_object_set_new(f, "popping", json_boolean(gs->getIsPoping()));
    json_object_set_new(f, "activeProp", json_integer(gs->activeProp));
    json_object_set_new(b, "flags", f);
    json_t* targets = json_array();
    for (auto& slot : gs->targetSlots) {
        // Empty slots are left out, so an index in "targets" need not be the slot's index in the
        // scene.
        if (!slot) continue;
        json_t* t = json_object();
        json_object_set_new(t, "type", json_integer(slot->type));
        json_object_set_new(t, "count", json_integer(slot->count));
        json_object_set_new(t, "goal", json_integer(slot->goal));
        json_array_append_new(targets, t);
    }
    json_object_set_new(b, "targets", targets);
    json_t* cells = json_array();
    // The outer array runs over columns and the inner one over rows, so a script reads
    // cells[x][y].
    for (int x = 0; x < GameScene::kCols; ++x) {
        json_t* col = json_array();
        for (int y = 0; y < GameScene::kRows; ++y) {
            // The kinds lie in one flat array, column after column with a stride of 9: cell (2, 3)
            // is at index 2 * 9 + 3 = 21.
            int kind = gs->cellKind[x * 9 + y];
            // A null entry keeps the place of a cell without a kind, so the positions after it in
            // the column still match their y.
            if (kind <= 0) {
                json_array_append_new(col, json_null());
                continue;
            }
            json_t* c = json_object();
            json_object_set_new(c, "kind", json_integer(kind));
            // A cell that holds no candy has only its "kind", so scripts must test for "type"
            // before reading the other candy values.
            if (Candy* p = gs->candyAt(x, y)) {
                json_object_set_new(c, "type", json_integer(p->getType()));
                json_object_set_new(c, "state", json_integer(p->getState()));
                json_object_set_new(c, "number", json_integer(p->getNumber()));
                json_object_set_new(c, "moving", json_boolean(p->isMoving != 0));
            }
            json_array_append_new(col, c);
        }
        json_array_append_new(cells, col);
    }
    json_object_set_new(b, "cells", cells);
    // Where cell (0, 0)'s lower-left corner is on screen and how wide a cell is, in design
    // points, so that scripts can touch cells for real.
    engine::Node* board = gs->gameLayer ? gs->gameLayer.get() : gs->bottomLayer.get();
    if (board) {
        // xyToBoxPos gives the middle of a cell, and half a cell less in both directions gives its
        // lower-left corner.
        const float half = GameScene::kCellSize / 2.0f;
        engine::Vec2 centre = GameScene::xyToBoxPos(0, 0);
        engine::Vec2 origin = board->convertToWorldSpace(centre - engine::Vec2(half, half));
        // The width is measured between two neighbouring corners after conversion to world
        // coordinates, so any scale on the board or above it is already included.
        engine::Vec2 next = board->convertToWorldSpace(GameScene::xyToBoxPos(1, 0) - engine::Vec2(half, half));
        json_t* o = json_array();
        json_array_append_new(o, jnum(origin.x));
        json_array_append_new(o, jnum(origin.y));
        json_object_set_new(b, "cellOrigin", o);
        json_object_set_new(b, "cellSize", jnum(next.distance(origin)));
    }
    return b;
}

json_t* paramsToJson(const std::map<std::string, std::string>& m) {
    json_t* o = json_object();
    // A std::map is walked in key order, so the arguments come out sorted by key whatever order
    // the game set them in.
    for (auto& [k, v] : m) json_object_set_new(o, k.c_str(), jstr(v));
    return o;
}

}  // namespace

// Holds the whole state of a driver. The three arrays are filled by callbacks that capture this
// object, so it must stay at one address and outlive those callbacks.
struct Driver::Impl {
    DriverOptions options;
    std::string tempDir;
    bool launched = false;
    json_t* host = json_array();  // since the last dump
    json_t* analytics = json_array();
    json_t* toasts = json_array();
    LevelSnapshot held;  // the "snapshot" command's, for "restore"
    // Set once a snapshot has succeeded and not cleared afterwards, so "restore" can be repeated
    // from the same held snapshot.
    bool holding = false;

    ~Impl() {
        json_decref(host);
        json_decref(analytics);
        json_decref(toasts);
    }

    engine::HeadlessPlatform& platform() { return engine::HeadlessPlatform::getInstance(); }
    // One frame; then, so that a run does not depend on how fast the network is, wait (in real
    // time, bounded) for requests in flight to finish: their replies land in the next frame.
    void frame() {
        // The platform frame comes first, because it is what may send new requests. A hosted
        // driver returns straight after it and does not block its host.
        platform().frame();
        if (options.hosted) return;
        auto& http = engine::HttpClient::getInstance();
        // The bound is 30000 sleeps of one millisecond, about 30 seconds of real time. The loop
        // ends as soon as every pending request has its reply waiting.
        for (int i = 0; i < 30000 && http.pendingRequests() > http.repliesWaiting(); ++i) usleep(1000);
    }

    // Null when no scene runs or when the main layer is some other class. A scene that is found
    // may still be setting up, so commands that read the board also check isSetupDone().
    GameScene* playScene() { return dynamic_cast<GameScene*>(mainLayerOf(Director::getInstance().getRunningScene())); }

    // Takes over the reference to extra. The update shares its values with the answer by adding
    // references, so releasing extra afterwards leaves them alive. A key named "ok" in extra would
    // replace the true set here.
    std::string ok(json_t* extra = nullptr) {
        json_t* o = json_object();
        json_object_set_new(o, "ok", json_true());
        if (extra) {
            json_object_update(o, extra);
            json_decref(extra);
        }
        return dump(o);
    }

    // At rest: no scene waiting to take over (a scene may replace itself as it enters, as a
    // refused level does), no finite action and no one-shot timer.
    bool settled() {
        // This has to come first: the running scene can be quite still while its successor waits
        // to take over.
        if (Director::getInstance().hasPendingScene()) return false;
        engine::Scene* scene = Director::getInstance().getRunningScene();
        // Actions are counted below the running scene only, timers over the whole scheduler.
        // Endless actions and repeating timers do not count, or a screen with a looping animation
        // would never be at rest.
        size_t actions = scene ? engine::ActionManager::getInstance().runningFiniteActionsUnder(scene) : 0;
        return actions == 0 && engine::Scheduler::getInstance().pendingFiniteTimers() == 0;
    }

    // Needs at least one point. The whole path is checked before the first event goes out, so a
    // refused path leaves no finger down; points exactly on the edge are allowed.
    std::string touchAt(const std::vector<engine::Vec2>& path) {
        engine::Size vs = Director::getInstance().getVisibleSize();
        for (auto& p : path)
            if (p.x < 0 || p.y < 0 || p.x > vs.width || p.y > vs.height)
                return fail("point (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ") is off the screen (" +
                            std::to_string(vs.width) + " x " + std::to_string(vs.height) + " points)");
        auto& d = engine::EventDispatcher::getInstance();
        // One finger, always id 1, plays the gesture, and each event gets its own frame so that
        // the game reacts to it before the next. A path of one point is Began and Ended, two
        // frames; a path of nine points takes ten: Began, eight times Moved, and Ended at the last
        // point.
        d.dispatchTouch(engine::TouchPhase::Began, 1, path.front());
        frame();
        for (size_t i = 1; i + 1 < path.size(); ++i) {
            d.dispatchTouch(engine::TouchPhase::Moved, 1, path[i]);
            frame();
        }
        if (path.size() > 1) {
            d.dispatchTouch(engine::TouchPhase::Moved, 1, path.back());
            frame();
        }
        d.dispatchTouch(engine::TouchPhase::Ended, 1, path.back());
        frame();
        return ok();
    }

    std::string launch() {
        if (launched) return fail("already launched");
        // Has to run before the application is asked for, since the check below treats a null
        // instance as a failure of this entry.
        sproutle_native_init(nullptr);
        auto* app = engine::Application::getInstance();
        if (!app) return fail("the native entry made no application");
        // The language is set before the launch step, so the first screen already uses it.
        // Anything other than "zh" means English.
        if (options.lang == "zh") app->setCurrentLanguage(engine::LanguageType::CHINESE, "zh");
        else app->setCurrentLanguage(engine::LanguageType::ENGLISH, "en");
        // A message that parses is stored as structured JSON. json_loads without flags accepts
        // only an object or an array at the top, so a bare number or broken text is kept as a
        // string instead. The lambda reads the host member at each call, so it goes on working
        // after a dump has put in a new array.
        setHostTransport([this](const std::string& json) {
            json_error_t err;
            json_t* v = json_loads(json.c_str(), 0, &err);
            json_array_append_new(host, v ? v : jstr(json));
        });
        // The old plugin goes first so that the name is free for the recorder. Both steps stand
        // before applicationDidFinishLaunching, or analytics calls made during the launch would
        // not be recorded.
        engine::PluginManager::getInstance().unloadPlugin("AnalyticsUmeng");
        engine::PluginManager::getInstance().registerPlugin("AnalyticsUmeng", [this] {
            return std::make_unique<RecordingAnalytics>(
                [this](const std::string& call, const std::map<std::string, std::string>& args) {
                    json_t* o = json_object();
                    json_object_set_new(o, "sdk", json_string("umeng"));
                    json_object_set_new(o, "call", jstr(call));
                    json_object_set_new(o, "args", paramsToJson(args));
                    json_array_append_new(analytics, o);
                });
        });
        setToastObserver([this](const std::string& text, float) { json_array_append_new(toasts, jstr(text)); });
        // These calls go into the same array as the Umeng ones, so their order across the two is
        // kept; "sdk" tells them apart.
        setTalkingDataSink(
            [this](const std::string& sdk, const std::string& call, const std::map<std::string, std::string>& args) {
                json_t* o = json_object();
                json_object_set_new(o, "sdk", jstr(sdk));
                json_object_set_new(o, "call", jstr(call));
                json_object_set_new(o, "args", paramsToJson(args));
                json_array_append_new(analytics, o);
            });
        if (!app->applicationDidFinishLaunching()) return fail("the launch step failed");
        // Set only after the launch step succeeded, as the other commands take this flag to mean
        // that the game is running.
        launched = true;
        frame();
        return ok();
    }

    std::string dumpState() {
        Director& dir = Director::getInstance();
        engine::Scene* scene = dir.getRunningScene();
        // The same layer serves three times below: for the scene's name, for the second level of
        // layers and for the board.
        engine::Node* main = mainLayerOf(scene);
        json_t* o = json_object();
        json_object_set_new(o, "ok", json_true());
        json_object_set_new(o, "time", jnum(engine::Clock::get().gameTime()));
        json_object_set_new(o, "clock", json_integer(engine::Clock::get().now()));
        json_object_set_new(o, "ended", json_boolean(dir.isEnded()));
        // A scene without a game class is reported as plain "Scene", and an empty string means
        // that no scene is running.
        json_object_set_new(o, "scene", jstr(main ? main->getClassName() : (scene ? "Scene" : "")));
        json_t* layers = json_array();
        auto addLayer = [&](engine::Node* n) {
            if (!dynamic_cast<engine::Layer*>(n)) return;
            json_t* l = json_object();
            json_object_set_new(l, "class", jstr(n->getClassName()));
            json_object_set_new(l, "z", json_integer(n->getLocalZOrder()));
            json_array_append_new(layers, l);
        };
        if (scene) {
            // Lists the scene's direct layers and, right after the main layer, the layers directly
            // inside it. Anything nested deeper is left out.
            for (engine::Node* c : scene->getChildren()) {
                addLayer(c);
                if (c == main)
                    for (engine::Node* cc : c->getChildren()) addLayer(cc);
            }
        }
        json_object_set_new(o, "layers", layers);
        json_t* buttons = json_array();
        if (scene) collectButtons(scene, buttons);
        json_object_set_new(o, "buttons", buttons);
        json_t* fields = json_array();
        if (scene) collectFields(scene, fields);
        json_object_set_new(o, "fields", fields);
        json_t* labels = json_object();
        for (auto& m : engine::boundMembers()) {
            // Either pointer can be null, and the binding may be to something other than a label.
            // The isRunning test keeps out the labels of owners that are not on the running
            // screen.
            engine::Node* owner = m.owner.get();
            auto* label = dynamic_cast<engine::Label*>(m.node.get());
            if (!owner || !label || !owner->isRunning()) continue;
            // The key is the class and member name, so when two running instances of a class bind
            // the same member, the later one replaces the earlier.
            json_object_set_new(labels, (m.ownerClass + "." + m.name).c_str(), jstr(label->getString()));
        }
        json_object_set_new(o, "labels", labels);
        // The answer takes over the reference and dump() will release it, so a new array must take
        // its place at once; otherwise the next toast would be appended to freed memory. It also
        // means that each entry is reported in one dump only. The same holds for host and
        // analytics.
        json_object_set_new(o, "toasts", toasts);
        toasts = json_array();
        json_object_set_new(o, "host", host);
        host = json_array();
        json_object_set_new(o, "analytics", analytics);
        analytics = json_array();
        json_t* sounds = json_array();
        for (auto& e : platform().audio().takeEffects()) json_array_append_new(sounds, jstr(e.file));
        json_object_set_new(o, "sounds", sounds);
        auto& audio = platform().audio();
        json_object_set_new(o, "music", audio.isBackgroundMusicPlaying() ? jstr(audio.currentMusic()) : json_null());
        json_t* store = json_object();
        for (auto& e : engine::Store::get().entries()) {
            json_t* v = nullptr;
            // The store lists its values as text with a kind; this turns them back into JSON
            // booleans and integers, so a script compares with true or 5 and not "true" or "5".
            // Kinds other than Bool and Int stay strings.
            switch (e.kind) {
            case engine::Store::Entry::Kind::Bool: v = json_boolean(e.value == "true"); break;
            case engine::Store::Entry::Kind::Int: v = json_integer(std::strtoll(e.value.c_str(), nullptr, 10)); break;
            default: v = jstr(e.value); break;
            }
            json_object_set_new(store, e.key.c_str(), v);
        }
        json_object_set_new(o, "store", store);
        GameScene* gs = dynamic_cast<GameScene*>(main);
        // Null stands for "not in play": another screen, or a play scene whose setup is not done
        // and whose board must not be read yet.
        json_object_set_new(o, "board", gs && gs->isSetupDone() ? boardState(gs) : json_null());
        return dump(o);
    }

    std::string storeCommand(const std::vector<std::string>& w, const std::string& line) {
        bool isSet = w[0] == "set";
        // A "set" needs four words and a "get" three, which is what makes w[1], w[2] and, for
        // "set", w[3] valid below.
        if (w.size() < (isSet ? 4u : 3u)) return fail(w[0] + " needs KEY bool|int|string" + (isSet ? " VALUE" : ""));
        const std::string& key = w[1];
        const std::string& kind = w[2];
        engine::Store& s = engine::Store::get();
        if (kind != "bool" && kind != "int" && kind != "string")
            return fail("kind must be bool, int or string, not \"" + kind + "\"");
        // Owned here until ok() takes it over, so each early return below has to release it.
        json_t* r = json_object();
        if (isSet) {
            // A string is the rest of the line, so "set name string two words" stores "two words".
            // The other kinds read one word and ignore what follows.
            std::string value = kind == "string" ? restAfter(line, 3) : w[3];
            bool written = true;
            if (kind == "bool") {
                if (value != "true" && value != "false" && value != "1" && value != "0") {
                    json_decref(r);
                    return fail("a bool is true or false, not \"" + value + "\"");
                }
                written = s.setBool(key, value == "true" || value == "1");
            } else if (kind == "int") {
                long long v;
                // The range is that of a 32-bit int, so the cast for setInt below cannot change
                // the value.
                if (!parseInt(value, INT32_MIN, INT32_MAX, v)) {
                    json_decref(r);
                    return fail("not a 32-bit integer: \"" + value + "\"");
                }
                written = s.setInt(key, static_cast<int>(v));
            } else {
                written = s.setString(key, value);
            }
            if (!written) {
                json_decref(r);
                return fail("the store could not write \"" + key + "\"");
            }
            return ok(r);
        }
        if (kind == "bool") json_object_set_new(r, "value", json_boolean(s.getBool(key, false)));
        else if (kind == "int") json_object_set_new(r, "value", json_integer(s.getInt(key, 0)));
        else json_object_set_new(r, "value", jstr(s.getString(key, "")));
        // Tells a stored false, 0 or empty string from a key that does not exist, since "value"
        // shows the same default for both.
        json_object_set_new(r, "present", json_boolean(s.has(key)));
        return ok(r);
    }

    std::string hostCommand(const std::vector<std::string>& w, const std::string& line) {
        if (w.size() < 2) return fail("host needs an entry name");
        const std::string& name = w[1];
        long long a = 0, b = 0, c = 0;
        // The arguments of all entries are checked before anything is called, so a bad line
        // changes nothing in the game. The word counts checked here also make the later w[2]
        // valid.
        if (name == "addCoins" && (w.size() != 3 || !parseInt(w[2], INT32_MIN, INT32_MAX, a)))
            return fail("usage: host addCoins N");
        if (name == "awardApkCoins" && (w.size() != 4 || !parseInt(w[3], INT32_MIN, INT32_MAX, a)))
            return fail("usage: host awardApkCoins KEY N");
        if (name == "onShareComplete" &&
            (w.size() < 4 || !parseInt(w[2], INT32_MIN, INT32_MAX, b) || !parseInt(w[3], INT32_MIN, INT32_MAX, c)))
            return fail("usage: host onShareComplete PLATFORM CODE TEXT");
        json_t* r = json_object();
        if (name == "addCoins") {
            // The Java entry points are called as ordinary functions: the first two arguments,
            // which JNI would fill, are null, and text is passed as a C string.
            Java_org_quillon_game_MainActivity_addCoins(nullptr, nullptr, static_cast<int>(a));
        } else if (name == "awardApkCoins") {
            Java_org_quillon_game_MainActivity_awardApkCoins(nullptr, nullptr, w[2].c_str(), static_cast<int>(a));
        } else if (name == "onShareStart") {
            Java_org_quillon_game_MainActivity_onShareStart(nullptr, nullptr);
        } else if (name == "onShareComplete") {
            // The text starts after four words and may be absent. "host onShareComplete 2 200 well
            // done" calls the entry with 2, 200 and "well done".
            std::string text = restAfter(line, 4);
            Java_org_quillon_game_MainActivity_onShareComplete(nullptr, nullptr, static_cast<int>(b), static_cast<int>(c),
                                                               text.c_str());
        } else if (name == "isAdRemoved") {
            json_object_set_new(r, "result", json_boolean(Java_org_quillon_game_MainActivity_isAdRemoved(nullptr, nullptr) != 0));
        } else if (name == "onActCreate") {
            Java_org_quillon_game_MainActivity_onActCreate(nullptr, nullptr);
        } else if (name == "getMaxLevel") {
            json_object_set_new(r, "result", json_integer(Java_org_quillon_game_MainActivity_getMaxLevel(nullptr, nullptr)));
        } else if (name == "showTopDialog") {
            std::string text = restAfter(line, 2);
            Java_org_quillon_game_MainActivity_showTopDialog(nullptr, nullptr, text.c_str());
        } else {
            json_decref(r);
            return fail("unknown host entry \"" + name + "\"");
        }
        frame();  // entries that hand work to the game thread take effect now
        return ok(r);
    }

    bool snapshot(LevelSnapshot& out, std::string& error) {
        // Before the launch the scene is not even looked up, so both cases end in the same error.
        GameScene* gs = launched ? playScene() : nullptr;
        if (!gs) {
            error = "the play scene is not running";
            return false;
        }
        return gs->takeSnapshot(out, error);
    }

    bool restore(const LevelSnapshot& s, std::string& error) {
        if (!launched) {
            error = "launch first";
            return false;
        }
        // The new scene is built completely before the running one is touched. If it cannot be
        // built, the error is already filled in and the current scene goes on.
        engine::Scene* scene = GameScene::sceneFrom(s, error);
        if (!scene) return false;
        Director& dir = Director::getInstance();
        dir.replaceScene(scene);
        // Carries out the replacement now, so the frame that follows already belongs to the
        // restored scene.
        dir.applyPendingScene();
        frame();
        return true;
    }

    // The order of the checks matters. "dump" stands before the ended check so that the final
    // state can still be read, and set, get and clock stand before the launch check so that a
    // script can prepare them first. An unknown name is reported as such even when the game has
    // not been launched.
    std::string handle(const std::string& line) {
        std::vector<std::string> w = splitWords(line);
        if (w.empty()) return fail("empty command");
        const std::string& cmd = w[0];
        Director& dir = Director::getInstance();
        if (cmd == "dump") {
            if (!launched) return fail("launch first");
            return dumpState();
        }
        if (dir.isEnded()) return fail("the game has ended; only dump is answered");
        if (cmd == "set" || cmd == "get") return storeCommand(w, line);
        if (cmd == "clock") {
            // The size test guarantees a sign and at least one more character, so w[1][0] and
            // substr(1) have something to read.
            if (w.size() != 2 || w[1].size() < 2 || (w[1][0] != '+' && w[1][0] != '='))
                return fail("usage: clock +SECONDS or clock =EPOCH");
            long long v;
            // The lower bound of 0 also refuses "+-5", so the + form cannot turn the clock back;
            // the = form can, by naming an earlier time. "clock +3600" moves it one hour on.
            if (!parseInt(w[1].substr(1), 0, 4102444800LL, v)) return fail("not a number of seconds: \"" + w[1].substr(1) + "\"");
            if (w[1][0] == '+') platform().clock().moveWall(v);
            else platform().clock().setWall(v);
            return ok();
        }
        if (cmd == "launch") return launch();
        // A new command needs its name here as well as a branch below: a name that is not in this
        // list is refused before the branches are reached.
        static const char* known[] = {"play",       "wait",       "settle", "touch",      "drag",     "swap",    "key",
                                      "background", "foreground", "host",   "screenshot", "snapshot", "restore", "resize"};
        bool isKnown = false;
        for (const char* k : known) isKnown = isKnown || cmd == k;
        if (!isKnown) return fail("unknown command \"" + cmd + "\"");
        if (!launched) return fail("launch first");

        if (cmd == "play") {
            long long n;
            // The upper limit comes from the loaded catalogue, so this test must stay behind the
            // launch check.
            if (w.size() != 2 || !parseInt(w[1], 1, GameData::getInstance()->getLevelCount(), n))
                return fail("usage: play N with N from 1 to " + std::to_string(GameData::getInstance()->getLevelCount()));
            if (!GameData::getInstance()->getStageInfo(static_cast<int>(n)))
                return fail("level " + std::to_string(n) + " is not in the loaded catalogue");
            // Has to happen before GameScene::scene(), which takes no level number as an argument.
            GameData::getInstance()->setCurrentLevel(static_cast<int>(n));
            dir.replaceScene(GameScene::scene());
            dir.applyPendingScene();
            frame();
            return ok();
        }
        if (cmd == "snapshot" || cmd == "restore") {
            if (w.size() != 1) return fail("usage: " + cmd);
            std::string error;
            if (cmd == "snapshot") {
                // Taken into a local first: if it fails partway, the snapshot held from earlier is
                // still whole and "restore" still works.
                LevelSnapshot s;
                if (!snapshot(s, error)) return fail("snapshot: " + error);
                held = s;
                holding = true;
                return ok();
            }
            if (!holding) return fail("restore: no snapshot taken");
            if (!restore(held, error)) return fail("restore: " + error);
            return ok();
        }
        if (cmd == "wait") {
            double s;
            if (w.size() != 2 || !parseDouble(w[1], s) || s < 0 || s > 86400) return fail("usage: wait SECONDS (0 to 86400)");
            // Game time runs at 60 frames a second, so "wait 1.5" is 90 frames. The count is
            // rounded: 0.01 seconds is 0.6 and gives one frame, while 0 gives none. The loop stops
            // early when the game ends.
            long frames = std::lround(s * 60);
            for (long i = 0; i < frames && !dir.isEnded(); ++i) frame();
            return ok();
        }
        if (cmd == "settle") {
            double max = 30;
            if (w.size() > 2 || (w.size() == 2 && (!parseDouble(w[1], max) || max < 0 || max > 86400)))
                return fail("usage: settle [MAX SECONDS]");
            // The default of 30 seconds makes a limit of 1800 frames.
            long frames = 0, limit = std::lround(max * 60);
            // The state is tested before each frame, so a game already at rest runs no frame and
            // reports 0 seconds.
            while (frames < limit && !settled() && !dir.isEnded()) {
                frame();
                ++frames;
            }
            json_t* r = json_object();
            json_object_set_new(r, "seconds", jnum(frames / 60.0));
            // Asked again because the loop may also have stopped at the limit or at the end of the
            // game. Running out of time is not an error: "ok" stays true and scripts must read
            // "settled".
            json_object_set_new(r, "settled", json_boolean(settled()));
            return ok(r);
        }
        if (cmd == "touch") {
            double x, y;
            if (w.size() != 3 || !parseDouble(w[1], x) || !parseDouble(w[2], y)) return fail("usage: touch X Y");
            return touchAt({engine::Vec2(static_cast<float>(x), static_cast<float>(y))});
        }
        if (cmd == "drag") {
            double v[4];
            long long steps = 8;
            if (w.size() < 5 || w.size() > 6) return fail("usage: drag X1 Y1 X2 Y2 [STEPS]");
            for (int i = 0; i < 4; ++i)
                if (!parseDouble(w[1 + i], v[i])) return fail("not a number: \"" + w[1 + i] + "\"");
            if (w.size() == 6 && !parseInt(w[5], 1, 1000, steps)) return fail("STEPS must be 1 to 1000");
            std::vector<engine::Vec2> path;
            // STEPS counts the stretches, so there is one point more than that: from 0 to 100 in 4
            // steps gives 0, 25, 50, 75 and 100. The last t is exactly 1, so the drag ends on the
            // target, and the minimum of 1 step rules out a division by zero.
            for (long long i = 0; i <= steps; ++i) {
                double t = static_cast<double>(i) / steps;
                path.emplace_back(static_cast<float>(v[0] + (v[2] - v[0]) * t), static_cast<float>(v[1] + (v[3] - v[1]) * t));
            }
            return touchAt(path);
        }
        if (cmd == "swap") {
            GameScene* gs = playScene();
            // The board layers are read below, so the scene's setup must be finished.
            if (!gs || !gs->isSetupDone()) return fail("swap works on the play scene only");
            long long x, y;
            if (w.size() != 4 || !parseInt(w[1], 0, 7, x) || !parseInt(w[2], 0, 7, y))
                return fail("usage: swap X Y left|right|up|down with X and Y from 0 to 7");
            engine::Vec2 d;
            // A stroke of 45 points in world coordinates, where y grows upwards, so "up" is
            // positive.
            if (w[3] == "left") d = {-45, 0};
            else if (w[3] == "right") d = {45, 0};
            else if (w[3] == "up") d = {0, 45};
            else if (w[3] == "down") d = {0, -45};
            else return fail("direction must be left, right, up or down");
            engine::Node* board = gs->gameLayer ? gs->gameLayer.get() : gs->bottomLayer.get();
            if (!board) return fail("the play scene has no board");
            engine::Vec2 from = board->convertToWorldSpace(GameScene::xyToBoxPos(static_cast<int>(x), static_cast<int>(y)));
            std::vector<engine::Vec2> path;
            // Nine points from the cell's middle, 5.625 points apart, so the game sees a finger
            // sliding and not a jump. The swap goes through touchAt like any touch: "ok" means
            // that the touch was delivered, not that the game accepted the move.
            for (int i = 0; i <= 8; ++i) path.push_back(from + d * (i / 8.0f));
            return touchAt(path);
        }
        if (cmd == "key") {
            if (w.size() != 2 || w[1] != "back") return fail("usage: key back");
            // Press and release both go out before the frame, so the game sees a complete key
            // stroke in one frame.
            engine::EventDispatcher::getInstance().dispatchKey(engine::KeyCode::BACK, true);
            engine::EventDispatcher::getInstance().dispatchKey(engine::KeyCode::BACK, false);
            frame();
            return ok();
        }
        if (cmd == "background") {
            // No frame is run while going to the background; "foreground" runs one after coming
            // back.
            engine::Application::getInstance()->applicationDidEnterBackground();
            return ok();
        }
        if (cmd == "foreground") {
            engine::Application::getInstance()->applicationWillEnterForeground();
            frame();
            return ok();
        }
        if (cmd == "host") return hostCommand(w, line);
        if (cmd == "screenshot") return screenshot(w);
        if (cmd == "resize") return resize(w);
        // Each name in the known list has a branch above, so this line answers only for a name
        // that is added to the list without one.
        return fail("unknown command \"" + cmd + "\"");
    }

    std::string screenshot(const std::vector<std::string>& w);
    std::string resize(const std::vector<std::string>& w);
};

// The window takes a new size, as a player dragging its edge makes it: the running screen is
// laid out again at once.
std::string Driver::Impl::resize(const std::vector<std::string>& w) {
    long long width = 0, height = 0;
    if (w.size() != 3 || !parseInt(w[1], 1, 8192, width) || !parseInt(w[2], 1, 8192, height))
        return fail("usage: resize WIDTH HEIGHT (pixels, 1 to 8192)");
    if (options.gl) {
#ifdef SPROUTLE_DRIVER_GL
        std::string error;
        if (!engine::SdlPlatform::getInstance().resizeWindow(static_cast<int>(width), static_cast<int>(height), error))
            return fail("resize: " + error);
#endif
    } else {
        // Without a window the frame size is set on the view directly, in pixels.
        engine::View::getInstance().setFrameSize(static_cast<float>(width), static_cast<float>(height));
    }
    // One frame with the new size, before the visible size is read for the answer.
    frame();
    json_t* r = json_object();
    const engine::Size visible = Director::getInstance().getVisibleSize();
    // The command takes pixels, but touches are checked against the visible size in points, so the
    // answer gives the new limits. The floats are passed as doubles, which is what "f" expects.
    json_object_set_new(r, "visible", json_pack("[f,f]", visible.width, visible.height));
    return ok(r);
}

std::string Driver::Impl::screenshot(const std::vector<std::string>& w) {
    // The file name is a single word, so a path with spaces is refused here.
    if (w.size() != 2) return fail("usage: screenshot FILE");
    if (!options.gl) return fail("screenshot needs the driver started with --gl");
#ifdef SPROUTLE_DRIVER_GL
    std::string error;
    if (!engine::saveScreenshotPNG(w[1], error)) return fail("screenshot: " + error);
    return ok();
#else
    return fail("screenshot: this driver draws on its page; take the picture there");
#endif
}

// Failures are reported through startError_ and end the constructor early. impl_ exists by then in
// every case, so the destructor can run after a failed start as well.
Driver::Driver(const DriverOptions& options) : impl_(new Impl()) {
    impl_->options = options;
    std::string data = options.dataDir;
    if (data.empty() && !options.hosted) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/sproutle-driver-XXXXXX";
        // mkdtemp replaces the X's in the string itself, which is why it gets the writable data();
        // afterwards pattern is the real path of the new directory.
        if (!mkdtemp(pattern.data())) {
            startError_ = "could not make a temporary data directory in " + pattern.substr(0, pattern.rfind('/'));
            return;
        }
        // Filled only for a directory made here, which marks it for removal in the destructor. A
        // directory named in the options is kept.
        impl_->tempDir = data = pattern;
    } else {
        std::error_code ec;
        // An existing directory is not an error. The error_code form reports a failure through ec
        // and does not throw.
        std::filesystem::create_directories(data, ec);
        if (ec) {
            startError_ = "could not make the data directory " + data + ": " + ec.message();
            return;
        }
    }
    engine::HeadlessOptions ho;
    // A fixed clock together with a fixed seed lets a run be repeated; without the option the game
    // starts at the present time.
    ho.epoch = options.clock ? *options.clock : static_cast<int64_t>(std::time(nullptr));
    ho.contentRoots = options.contentRoots;
    ho.dataDir = data;
    ho.seed = options.seed;
    // The option is in points and the platform takes pixels, two to a point: 500 becomes 1000.
    ho.frameHeightPixels = static_cast<float>(options.height) * 2;
    impl_->platform().start(ho);
    // Asked after the platform has started. A store that is in use elsewhere stops the driver
    // here, before any settings are read or commands run.
    if (engine::Store::lastOpen().state == engine::Store::OpenState::InUse) {
        startError_ = engine::Store::lastOpen().message;
        return;
    }
    if (options.hosted) {
        // The page installs its renderer and frame size after this.
    } else if (options.gl) {
#ifdef SPROUTLE_DRIVER_GL
        std::string error;
        // The size is read back from the view after the platform start, so the drawing surface
        // matches the frame that the height option led to.
        const engine::Size frame = engine::View::getInstance().getFrameSize();
        if (!engine::startOffscreenGL(static_cast<int>(frame.width), static_cast<int>(frame.height), error)) {
            startError_ = "--gl: " + error;
            return;
        }
#else
        startError_ = "--gl: this driver has no offscreen GL";
        return;
#endif
    } else {
        // Nothing looks at the frames: skip drawing them, and decode pictures only if asked to.
        Director::getInstance().setDrawEnabled(false);
        engine::TextureCache::getInstance().setDecodeLazily(true);
    }
    // A file named in the options wins; otherwise settings.plist is looked up through the content
    // roots, which needs the platform started. If neither gives a path, the settings keep the
    // values they have.
    std::string settings = options.settingsFile;
    if (settings.empty()) settings = engine::FileUtils::getInstance().fullPathForFilename("settings.plist");
    if (!settings.empty()) Settings::get().loadFromFile(settings);
}

Driver::~Driver() {
    // The recorders point into this driver: nothing may call them once it is gone.
    setHostTransport(nullptr);
    setTalkingDataSink(nullptr);
    setToastObserver(nullptr);
    // The global is cleared before the plugins are removed, so that it does not go on pointing at
    // the recorder.
    g_pAnalytics = nullptr;
    engine::PluginManager::getInstance().unregisterAll();
    // A hosted platform is left running, since it belongs to the host.
    if (!impl_->options.hosted) impl_->platform().shutdown();
    // The texture cache is shared by the whole process, so the setting made in the constructor is
    // undone for whoever uses it next.
    engine::TextureCache::getInstance().setDecodeLazily(false);
    // The offscreen GL context stays for the process: a later driver reuses it.
    if (!impl_->tempDir.empty()) {
        // Removed after the platform has shut down, when the game no longer writes there. With the
        // error_code a failed removal is ignored and does not throw out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(impl_->tempDir, ec);
    }
    // Last of all, since the steps above still read its options and its temporary path.
    delete impl_;
}

std::string Driver::handle(const std::string& line) { return impl_->handle(line); }

// Gives the same object as "board" in a dump, but without draining the recorded arrays. The caller
// owns the reference and must release it; null means that no board is in play.
json_t* Driver::board() {
    if (!impl_->launched) return nullptr;
    GameScene* gs = impl_->playScene();
    return gs && gs->isSetupDone() ? boardState(gs) : nullptr;
}

bool Driver::snapshot(LevelSnapshot& out, std::string& error) { return impl_->snapshot(out, error); }

bool Driver::restore(const LevelSnapshot& snapshot, std::string& error) { return impl_->restore(snapshot, error); }

// Stops at the first bad argument with a message in error. The options read before it are already
// stored in out, so out is to be used only after a true result.
bool parseDriverOptions(int argc, char** argv, DriverOptions& out, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument and moves i past it, so the loop does not read it as an option.
        // It is taken as it is, even when it begins with dashes.
        auto value = [&](std::string& v) {
            if (i + 1 >= argc) {
                error = a + " needs a value";
                return false;
            }
            v = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--content") {
            if (!value(v)) return false;
            // The option may be given several times, and the roots keep the order of the command
            // line.
            out.contentRoots.push_back(v);
        } else if (a == "--data") {
            if (!value(out.dataDir)) return false;
        } else if (a == "--clock") {
            long long t;
            if (!value(v)) return false;
            if (!parseInt(v, 0, 4102444800LL, t)) {
                error = "--clock takes seconds since 1970, not \"" + v + "\"";
                return false;
            }
            out.clock = t;
        } else if (a == "--seed") {
            long long s;
            if (!value(v)) return false;
            // Parsed as a signed number, so seeds go up to INT64_MAX and the cast to unsigned
            // keeps the value.
            if (!parseInt(v, 0, INT64_MAX, s)) {
                error = "--seed takes a non-negative integer, not \"" + v + "\"";
                return false;
            }
            out.seed = static_cast<uint64_t>(s);
        } else if (a == "--lang") {
            if (!value(out.lang)) return false;
            if (out.lang != "en" && out.lang != "zh") {
                error = "--lang is en or zh";
                return false;
            }
        } else if (a == "--settings") {
            if (!value(out.settingsFile)) return false;
        } else if (a == "--gl") {
            out.gl = true;
        } else if (a == "--height") {
            long long h;
            if (!value(v)) return false;
            if (!parseInt(v, 400, 1000, h)) {
                error = "--height takes points from 400 to 1000, not \"" + v + "\"";
                return false;
            }
            out.height = static_cast<int>(h);
        } else {
            error = "unknown option " + a;
            return false;
        }
    }
    // The default applies only when no --content was given; it is not added to roots that were
    // named.
    if (out.contentRoots.empty()) {
        // The built content sits next to the programs' folder: build/bin -> build/content.
        char exe[4096];
        // readlink does not terminate the text, so one byte is kept back for the zero written
        // below. If the link cannot be read, the roots stay empty and parsing still succeeds.
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0) {
            exe[n] = '\0';
            // The first parent_path drops the program's name and the second its folder.
            out.contentRoots.push_back((std::filesystem::path(exe).parent_path().parent_path() / "content").string());
        }
    }
    return true;
}
