// The stuck-state hunter: random taps on the visible buttons, random drags on the board, random
// Back presses, over the title, the map, the dialogs and the levels (tutorials included). After
// every step the player must still be able to act: a tap on some button of the topmost screen or
// dialog answers, or Back changes the screen. Every forty steps the player heads for the map the
// way a player would (Back, the close and leave buttons) and must get there within a few taps.
//
// A short run in CI; SPROUTLE_HUNT="SEEDS STEPS" runs longer (for example "200 400").
#include <gtest/gtest.h>
#include <jansson.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Driver.h"

namespace {

struct Button {
    std::string layer;
    int tag = 0;
    std::string kind;
    bool enabled = true;
    double x = 0, y = 0;  // the centre
};

// What a step can see of the game: the screen, its layers (topmost last) and buttons.
struct View {
    bool ok = false, ended = false;
    std::string scene;
    std::vector<std::string> layers;
    std::vector<Button> buttons;
    std::string fingerprint;  // changes when anything the player sees or hears changes
    bool sound = false;
    bool onBoard = false;
    int level = 0;
    int cells[8][8] = {};  // piece types, 0 for none
    bool input = false;    // the board takes a move
};

View parse(const std::string& answer) {
    View v;
    json_error_t err;
    json_t* o = json_loads(answer.c_str(), 0, &err);
    if (!o) return v;
    v.ok = json_is_true(json_object_get(o, "ok"));
    v.ended = json_is_true(json_object_get(o, "ended"));
    if (const char* s = json_string_value(json_object_get(o, "scene"))) v.scene = s;
    size_t i;
    json_t* e;
    std::ostringstream fp;
    fp << v.scene << '|';
    json_array_foreach(json_object_get(o, "layers"), i, e) {
        const char* c = json_string_value(json_object_get(e, "class"));
        v.layers.push_back(c ? c : "");
        fp << v.layers.back() << ',';
    }
    json_array_foreach(json_object_get(o, "buttons"), i, e) {
        Button b;
        if (const char* l = json_string_value(json_object_get(e, "layer"))) b.layer = l;
        b.tag = static_cast<int>(json_integer_value(json_object_get(e, "tag")));
        if (const char* k = json_string_value(json_object_get(e, "kind"))) b.kind = k;
        b.enabled = json_is_true(json_object_get(e, "enabled"));
        json_t* r = json_object_get(e, "rect");
        b.x = json_number_value(json_array_get(r, 0)) + json_number_value(json_array_get(r, 2)) / 2;
        b.y = json_number_value(json_array_get(r, 1)) + json_number_value(json_array_get(r, 3)) / 2;
        v.buttons.push_back(b);
        fp << b.layer << b.tag << b.enabled << ';';
    }
    v.sound = json_array_size(json_object_get(o, "sounds")) > 0;
    fp << json_array_size(json_object_get(o, "toasts"));
    char* labels = json_dumps(json_object_get(o, "labels"), JSON_COMPACT | JSON_SORT_KEYS);
    if (labels) fp << labels;
    free(labels);
    json_t* board = json_object_get(o, "board");
    v.onBoard = json_is_object(board);
    if (v.onBoard) {
        char* flags = json_dumps(json_object_get(board, "flags"), JSON_COMPACT | JSON_SORT_KEYS);
        if (flags) fp << flags;
        free(flags);
        fp << json_integer_value(json_object_get(board, "movesLeft"));
        v.input = json_is_true(json_object_get(board, "input"));
        json_t* cells = json_object_get(board, "cells");
        for (int x = 0; x < 8; ++x)
            for (int y = 0; y < 8; ++y) {
                json_t* c = json_array_get(json_array_get(cells, static_cast<size_t>(x)), static_cast<size_t>(y));
                v.cells[x][y] = json_is_object(c) ? static_cast<int>(json_integer_value(json_object_get(c, "type"))) : 0;
            }
        v.level = static_cast<int>(json_integer_value(json_object_get(board, "level")));
    }
    v.fingerprint = fp.str();
    json_decref(o);
    return v;
}

bool isDialog(const std::string& layer) {
    static const char* dialogs[] = {"PauseLayer",       "GameBackLayer", "GameWinLayer",   "GameFailLayer",
                                    "LevelDetailLayer", "AddHeartLayer", "GetCoinsLayout", "NoCoinsLayout",
                                    "ShopLayer",        "CheckinLayer",  "EditBoxDialog",  "UpModeLockLayer"};
    for (const char* d : dialogs)
        if (layer == d) return true;
    return false;
}

// The layer whose buttons a tap can reach: the topmost dialog, or the screen itself.
std::string activeLayer(const View& v) {
    for (auto it = v.layers.rbegin(); it != v.layers.rend(); ++it)
        if (isDialog(*it)) return *it;
    return v.scene;
}

// The enabled, on-screen buttons of the active layer.
std::vector<Button> activeButtons(const View& v) {
    std::vector<Button> out;
    std::string layer = activeLayer(v);
    for (const Button& b : v.buttons)
        if (b.enabled && b.layer == layer && b.x > 0 && b.x < 320 && b.y > 0 && b.y < 480) out.push_back(b);
    return out;
}

// The swaps that line up three basic pieces, so that some levels get played to their end.
std::vector<std::string> matchingSwaps(const View& v) {
    auto basic = [](int t) { return t >= 1 && t <= 6; };
    auto lineAt = [&](int g[8][8], int x, int y) {
        int t = g[x][y];
        if (!basic(t)) return false;
        int h = 1, w = 1;
        for (int i = x - 1; i >= 0 && g[i][y] == t; --i) ++w;
        for (int i = x + 1; i < 8 && g[i][y] == t; ++i) ++w;
        for (int j = y - 1; j >= 0 && g[x][j] == t; --j) ++h;
        for (int j = y + 1; j < 8 && g[x][j] == t; ++j) ++h;
        return w >= 3 || h >= 3;
    };
    std::vector<std::string> out;
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y)
            for (int d = 0; d < 2; ++d) {
                int nx = x + (d == 0), ny = y + (d == 1);
                if (nx > 7 || ny > 7 || !basic(v.cells[x][y]) || !basic(v.cells[nx][ny])) continue;
                int g[8][8];
                for (int i = 0; i < 8; ++i)
                    for (int j = 0; j < 8; ++j) g[i][j] = v.cells[i][j];
                std::swap(g[x][y], g[nx][ny]);
                if (lineAt(g, x, y) || lineAt(g, nx, ny))
                    out.push_back("swap " + std::to_string(x) + " " + std::to_string(y) + (d == 0 ? " right" : " up"));
            }
    return out;
}

bool atMap(const View& v) { return v.scene == "LevelLayer" && activeLayer(v) == "LevelLayer"; }

class Hunter {
public:
    Hunter(uint64_t seed, const std::string& dataDir) : seed_(seed), rng_(seed), dataDir_(dataDir) { start(); }

    std::string trace() const {
        std::string t;
        for (const std::string& s : log_) t += "  " + s + "\n";
        return t;
    }
    bool failed() const { return !failure_.empty(); }
    // The screens and dialogs the hunt stood on (play screens with their level).
    const std::set<std::string>& seen() const { return seen_; }
    const std::string& failure() const { return failure_; }

    // One random step, then the check that the player can still act.
    void step() {
        View v = look();
        if (v.ended) {
            start();
            return;
        }
        seen_.insert(activeLayer(v) + (v.onBoard ? "@" + std::to_string(level(v)) : ""));
        std::vector<Button> buttons = activeButtons(v);
        int roll = static_cast<int>(rng_() % 100);
        if (v.scene == "MainScene" && activeLayer(v) == "MainScene") roll = roll % 70;  // Back here ends the game
        // On the map, an open level is tapped often enough that the hunt gets into play.
        std::vector<Button> open;
        for (const Button& b : buttons)
            if (b.kind == "level" && b.tag < maxOpen_) open.push_back(b);
        if (!open.empty() && roll < 30) buttons = open;
        // On the board a player mostly plays: the buttons get a tap now and then.
        if (activeLayer(v) == "GameScene" && v.input && roll < 55) roll = rng_() % 8 == 0 ? roll : 60;
        if (roll < 55 && !buttons.empty()) {
            const Button& b = buttons[rng_() % buttons.size()];
            send("touch " + num(b.x) + " " + num(b.y));
        } else if ((roll < 75 || roll % 8 != 0) && v.onBoard && activeLayer(v) == "GameScene") {
            static const char* dirs[] = {"left", "right", "up", "down"};
            std::vector<std::string> good = matchingSwaps(v);
            if (!good.empty() && rng_() % 3 != 0) {
                send(good[rng_() % good.size()]);
                send("wait 2");  // the move plays out
            } else send("swap " + std::to_string(rng_() % 8) + " " + std::to_string(rng_() % 8) + " " + dirs[rng_() % 4]);
        } else if (roll < 85) {
            send("touch " + std::to_string(10 + rng_() % 300) + " " + std::to_string(10 + rng_() % 460));
        } else {
            send("key back");
        }
        send("wait " + std::string(rng_() % 3 == 0 ? "2" : "0.3"));
        checkCanAct();
    }

    // Heads for the map the player's way; false (with the failure set) when it cannot get there.
    bool reachMap() {
        for (int attempt = 0; attempt < 24; ++attempt) {
            View v = look();
            if (v.ended) start();
            v = look();
            if (atMap(v)) return true;
            std::string layer = activeLayer(v);
            if (v.scene == "MainScene" && layer == "MainScene") {
                tap(v, "MainScene", 0);
            } else if (layer == "GameScene") {
                send("key back");  // the settings dialog, then its leave button
            } else if (layer == "PauseLayer" && v.scene == "GameScene") {
                tap(v, layer, 1);
            } else if (layer == "GameBackLayer") {
                tap(v, layer, 2);  // give up
            } else {
                send("key back");
            }
            send("wait 1.5");
            if (look().fingerprint == v.fingerprint) send("settle 10");
        }
        if (!atMap(look())) failure_ = "the map could not be reached within 24 steps from " + describe(look());
        return failure_.empty();
    }

private:
    void start() {
        DriverOptions o;
        o.contentRoots = {SPROUTLE_CONTENT_DIR};
        o.clock = 1800000000;
        o.seed = seed_;
        o.dataDir = dataDir_;  // progress survives a restart, as on a phone
        driver_ = std::make_unique<Driver>(o);
        // Most seeds start from a player further on, so the later tutorials come up too.
        if (!started_ && seed_ > 1) send("set ml int " + std::to_string(1 + seed_ * 5 % 12));
        started_ = true;
        send("launch");
    }

    std::string send(const std::string& command) {
        log_.push_back(command);
        if (log_.size() > 60) log_.erase(log_.begin());
        std::string answer = driver_->handle(command);
        if (answer.find("\"ok\":false") != std::string::npos && answer.find("has ended") == std::string::npos &&
            command.rfind("swap", 0) != 0)
            failure_ = "`" + command + "` was refused: " + answer.substr(0, 300);
        return answer;
    }
    View look() {
        std::string answer = driver_->handle("dump");
        // The newest open level, from the store the dump shows ("ml").
        size_t at = answer.find("\"ml\":");
        maxOpen_ = at == std::string::npos ? 1 : std::atoi(answer.c_str() + at + 5);
        return parse(answer);
    }

    void tap(const View& v, const std::string& layer, int tag) {
        for (const Button& b : v.buttons)
            if (b.layer == layer && b.tag == tag && b.enabled) {
                send("touch " + num(b.x) + " " + num(b.y));
                return;
            }
        send("key back");
    }

    // Some button of the topmost layer answers a tap (a click, a change on screen), or Back
    // changes the screen. Each probe is an ordinary player action.
    void checkCanAct() {
        View before = look();
        if (before.ended) return;
        // A board that takes a move is a screen the player can act on (the moves are the steps' business).
        if (activeLayer(before) == "GameScene" && before.input && !matchingSwaps(before).empty()) return;
        std::vector<Button> buttons = activeButtons(before);
        for (int probe = 0; probe < 3 && !buttons.empty(); ++probe) {
            const Button& b = buttons[rng_() % buttons.size()];
            send("touch " + num(b.x) + " " + num(b.y));
            View after = look();
            if (after.sound || after.fingerprint != before.fingerprint || after.ended) return;
            before = after;
        }
        if (before.scene == "MainScene" && activeLayer(before) == "MainScene") return;  // Back ends the game
        send("key back");
        View after = look();
        if (after.fingerprint != before.fingerprint || after.ended) return;
        send("wait 3");  // a banner or an animation may hold the screen for a moment
        send("key back");
        after = look();
        if (after.fingerprint != before.fingerprint || after.ended) return;
        failure_ = "stuck: no button answers and Back changes nothing on " + describe(before);
    }

    static int level(const View& v) { return v.level; }
    static std::string describe(const View& v) {
        std::string d = v.scene + " [";
        for (const std::string& l : v.layers) d += l + " ";
        d += "] buttons of " + activeLayer(v) + ": " + std::to_string(activeButtons(v).size());
        return d;
    }
    static std::string num(double v) {
        std::ostringstream s;
        s << v;
        return s.str();
    }

    uint64_t seed_;
    std::mt19937_64 rng_;
    std::string dataDir_;
    std::unique_ptr<Driver> driver_;
    std::vector<std::string> log_;
    std::string failure_;
    int maxOpen_ = 1;
    bool started_ = false;
    std::set<std::string> seen_;
};

void huntSettings(int& seeds, int& steps) {
    seeds = 4;
    steps = 80;
    if (const char* env = std::getenv("SPROUTLE_HUNT")) {
        std::istringstream in(env);
        in >> seeds >> steps;
        if (seeds < 1) seeds = 1;
        if (steps < 1) steps = 1;
    }
}

}  // namespace

TEST(StuckHunter, ThePlayerCanAlwaysActAndReachTheMap) {
    int seeds = 0, steps = 0;
    huntSettings(seeds, steps);
    for (int seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::filesystem::path data =
            std::filesystem::temp_directory_path() / ("sproutle-hunt-" + std::to_string(::getpid()) + "-" + std::to_string(seed));
        std::filesystem::remove_all(data);
        {
            Hunter h(static_cast<uint64_t>(seed), data.string());
            for (int i = 0; i < steps && !h.failed(); ++i) {
                h.step();
                if (!h.failed() && i % 40 == 39) h.reachMap();
            }
            if (!h.failed()) h.reachMap();
            EXPECT_FALSE(h.failed()) << h.failure() << "\nlast commands:\n" << h.trace();
            std::cout << "seed " << seed << " stood on:";
            for (const std::string& s : h.seen()) std::cout << ' ' << s;
            std::cout << '\n';
        }
        std::filesystem::remove_all(data);
    }
}
