// The SDL event pump: window events pushed into SDL's queue come out as the engine's touches,
// keys, typed text, screen sizes and lifecycle steps.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Application.h"
#include "app/Director.h"
#include "app/View.h"
#include "event/EventDispatcher.h"
#include "platform/headless/Headless.h"
#include "platform/sdl/SdlPlatform.h"
#include "scene/Scene.h"
#include "ui/ScrollView.h"

using namespace engine;

namespace {

// Keeps the lifecycle callbacks in the order they arrive, so a test can check both their sequence
// and that none came twice.
class RecordingApp : public Application {
public:
    std::vector<std::string> steps;
    bool applicationDidFinishLaunching() override { return true; }
    void applicationDidEnterBackground() override { steps.push_back("background"); }
    void applicationWillEnterForeground() override { steps.push_back("foreground"); }
};

class SdlEvents : public ::testing::Test {
protected:
    void SetUp() override {
        HeadlessOptions o;
        HeadlessPlatform::getInstance().start(o);
        std::string error;
        // A machine without GL skips the test body instead of failing it; TearDown still runs, so
        // the platform is shut down either way.
        if (!startOffscreenGL(640, 960, error)) GTEST_SKIP() << "no offscreen GL context here: " << error;
        // Pushed events carry the id of the window that holds the GL context, as real ones would.
        windowId_ = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
        // Opening the window may queue events of its own. They are dropped so that a test pumps
        // just what it pushed.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        scene_ = Scene::create();
        Director::getInstance().runWithScene(scene_);
    }
    void TearDown() override { HeadlessPlatform::getInstance().shutdown(); }

    // SDL_PushEvent copies the event into the queue, so a by-value parameter is enough and a
    // caller may reuse its own. It returns 1 on success, 0 when a filter dropped the event and a
    // negative number on error.
    void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
    void mouse(Uint32 type, int x, int y) {
        SDL_Event e{};
        e.type = type;
        // SDL_Event is a union, and motion and button events lay out their fields differently, so
        // the member filled has to match the type. The left button mask is set on every motion,
        // even with no press before it; a stray move is therefore not told apart by this field.
        if (type == SDL_MOUSEMOTION) {
            e.motion.windowID = windowId_;
            e.motion.x = x;
            e.motion.y = y;
            e.motion.state = SDL_BUTTON_LMASK;
        } else {
            e.button.windowID = windowId_;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = x;
            e.button.y = y;
        }
        push(e);
    }
    void key(Uint32 type, SDL_Keycode k) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = windowId_;
        e.key.keysym.sym = k;
        push(e);
    }
    void window(Uint8 event, int w = 0, int h = 0) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = windowId_;
        e.window.event = event;
        e.window.data1 = w;
        e.window.data2 = h;
        push(e);
    }

    Uint32 windowId_ = 0;
    Scene* scene_ = nullptr;
};

TEST_F(SdlEvents, MousePressDragReleaseIsOneTouchInDesignPoints) {
    std::vector<std::string> seen;
    auto* l = EventListenerTouchOneByOne::create();
    auto note = [&](const char* what, Touch* t) {
        seen.push_back(std::string(what) + " " + std::to_string(static_cast<int>(t->getLocation().x)) + "," +
                       std::to_string(static_cast<int>(t->getLocation().y)));
    };
    // Returning true claims the touch, so that its moves and its end come to this listener.
    l->onTouchBegan = [&](Touch* t, Event*) {
        note("began", t);
        return true;
    };
    l->onTouchMoved = [&](Touch* t, Event*) { note("moved", t); };
    l->onTouchEnded = [&](Touch* t, Event*) { note("ended", t); };
    EventDispatcher::getInstance().addEventListenerWithFixedPriority(l, 1);

    // 640 x 960 pixels, two per point; window y grows downwards, design y upwards.
    mouse(SDL_MOUSEMOTION, 10, 10);  // no button down: not a touch
    // Pixel (100, 900) is 50 points across and (960 - 900) / 2 = 30 points up. The release at
    // (200, 880) gives 100,40 by the same sum, and its position comes with the end, without a move
    // before it.
    mouse(SDL_MOUSEBUTTONDOWN, 100, 900);
    mouse(SDL_MOUSEMOTION, 180, 900);
    mouse(SDL_MOUSEBUTTONUP, 200, 880);
    mouse(SDL_MOUSEMOTION, 300, 300);  // after the release: nothing
    // Up to here the events have only been queued; the listener hears of them during this call.
    EXPECT_TRUE(SdlPlatform::getInstance().pumpEvents());
    EXPECT_EQ(seen, (std::vector<std::string>{"began 50,30", "moved 90,30", "ended 100,40"}));
}

TEST_F(SdlEvents, EscapeIsBackAndTypingGoesToTheFocusedField) {
    std::vector<std::string> keys;
    auto* kl = EventListenerKeyboard::create();
    kl->onKeyPressed = [&](KeyCode k, Event*) { keys.push_back("down " + std::to_string(static_cast<int>(k))); };
    kl->onKeyReleased = [&](KeyCode k, Event*) { keys.push_back("up " + std::to_string(static_cast<int>(k))); };
    EventDispatcher::getInstance().addEventListenerWithFixedPriority(kl, 1);
    key(SDL_KEYDOWN, SDLK_ESCAPE);
    key(SDL_KEYUP, SDLK_ESCAPE);
    SdlPlatform::getInstance().pumpEvents();
    // Escape comes out as the engine's key code 6, one press and one release.
    EXPECT_EQ(keys, (std::vector<std::string>{"down 6", "up 6"}));

    TextField* field = TextField::create(Size(200, 30));
    scene_->addChild(field);
    // Typed text goes to the field being edited, so editing must begin before the text event is
    // pumped.
    field->beginEditing();
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = windowId_;
    std::snprintf(text.text.text, sizeof text.text.text, "%s", "AB7");
    push(text);
    // Takes back the last character typed: AB7 becomes AB.
    key(SDL_KEYDOWN, SDLK_BACKSPACE);
    SdlPlatform::getInstance().pumpEvents();
    EXPECT_EQ(field->getText(), "AB");
    // The caret keys move where typing goes.
    key(SDL_KEYDOWN, SDLK_LEFT);
    // With | as the caret, AB| goes to A|B on left, AX|B on X, |AXB on home, |XB on delete and XB|
    // on end. Right has nowhere to go at the end, so Z gives XBZ. All of it is pumped in one go,
    // so the queue's order has to hold between keys and text.
    std::snprintf(text.text.text, sizeof text.text.text, "%s", "X");
    push(text);
    key(SDL_KEYDOWN, SDLK_HOME);
    key(SDL_KEYDOWN, SDLK_DELETE);
    key(SDL_KEYDOWN, SDLK_END);
    key(SDL_KEYDOWN, SDLK_RIGHT);
    std::snprintf(text.text.text, sizeof text.text.text, "%s", "Z");
    push(text);
    SdlPlatform::getInstance().pumpEvents();
    EXPECT_EQ(field->getText(), "XBZ");
    field->endEditing();
}

TEST_F(SdlEvents, MinimiseRestoreRunTheLifecycleStepsOnceAndCloseEnds) {
    // Not handed to the pump anywhere: constructing the application is enough for the callbacks to
    // reach it.
    RecordingApp app;
    // Each event is doubled on purpose. Pausing twice or resuming twice would show up as extra
    // steps.
    window(SDL_WINDOWEVENT_MINIMIZED);
    window(SDL_WINDOWEVENT_MINIMIZED);
    window(SDL_WINDOWEVENT_RESTORED);
    window(SDL_WINDOWEVENT_RESTORED);  // not minimised any more: nothing
    EXPECT_TRUE(SdlPlatform::getInstance().pumpEvents());
    EXPECT_EQ(app.steps, (std::vector<std::string>{"background", "foreground"}));

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    push(quit);
    // A false return tells the caller to stop its loop, and the director is ended by the same
    // event.
    EXPECT_FALSE(SdlPlatform::getInstance().pumpEvents());
    EXPECT_TRUE(Director::getInstance().isEnded());
}

TEST_F(SdlEvents, AResizedWindowKeeps320PointsAcross) {
    // SDL queues the size event itself here, so none is pushed by hand. The width stays 320
    // points, at 480 / 320 = 1.5 pixels a point, which makes the height 960 / 1.5 = 640 points.
    SDL_SetWindowSize(SDL_GL_GetCurrentWindow(), 480, 960);
    SdlPlatform::getInstance().pumpEvents();
    EXPECT_EQ(View::getInstance().getFrameSize().width, 480);
    const Size visible = Director::getInstance().getVisibleSize();
    EXPECT_FLOAT_EQ(visible.width, 320);
    EXPECT_FLOAT_EQ(visible.height, 640);
}

TEST_F(SdlEvents, StartingAgainAtAnotherSizeResizesTheFrame) {
    // The fixture has already started at 640 x 960, so the first round shrinks the frame and the
    // second enlarges it.
    for (auto [w, h] : {std::pair{320, 480}, std::pair{720, 1280}}) {
        std::string error;
        ASSERT_TRUE(startOffscreenGL(w, h, error)) << error;
        // The coloured layer takes its size when it is made, so each round builds a new one after
        // the start.
        scene_->removeAllChildren();
        scene_->addChild(LayerColor::create(Color4B(255, 0, 0, 255)));
        std::vector<uint8_t> px;
        int cw = 0, ch = 0;
        ASSERT_TRUE(SdlPlatform::getInstance().capture(px, cw, ch));
        EXPECT_EQ(cw, w);
        EXPECT_EQ(ch, h);
        EXPECT_EQ(View::getInstance().getFrameSize().height, h);
        // The whole frame is drawn, corner to corner.
        for (size_t i : {size_t{0}, px.size() - 4}) {
            // Four bytes a pixel: byte 0 begins the first pixel of the capture and size - 4 the
            // last, which are opposite corners. A frame left at its old size would miss one of
            // them.
            EXPECT_EQ(px[i], 255) << w << " x " << h << " at byte " << i;
            EXPECT_EQ(px[i + 1], 0);
        }
    }
}

TEST_F(SdlEvents, AWindowOutsideThePortraitRangeShowsTheGameBetweenBlackBands) {
    // At 320 points across, the game accepts shapes from 320 x 480 to 320 x 700; a wider or taller
    // window gets bands.
    View::getInstance().setVisibleHeightRange(480, 700);
    // A red screen made at 640 x 960; each resize must lay it out to the new visible area.
    scene_->addChild(LayerColor::create(Color4B(255, 0, 0, 255)));
    struct Case {
        int w, h;
        Rect game;  // pixels, from the bottom left
    };
    // 1200 x 700 is too wide, so 480 points fill the height: 320 * 700 / 480 = 466 pixels across,
    // starting at (1200 - 466) / 2 = 367. 360 x 800 would be 711 points tall, so it is held at
    // 700: 700 * 1.125 = 787 pixels, starting at 6. 640 x 1136 is 568 points tall and fits without
    // bands.
    const Case cases[] = {{1200, 700, Rect(367, 0, 466, 700)},
                          {360, 800, Rect(0, 6, 360, 787)},
                          {640, 1136, Rect(0, 0, 640, 1136)},
                          {900, 900, Rect(150, 0, 600, 900)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        std::string error;
        ASSERT_TRUE(SdlPlatform::getInstance().resizeWindow(c.w, c.h, error)) << error;
        std::vector<uint8_t> px;
        int cw = 0, ch = 0;
        ASSERT_TRUE(SdlPlatform::getInstance().capture(px, cw, ch));
        ASSERT_EQ(cw, c.w);
        ASSERT_EQ(ch, c.h);
        auto red = [&](int x, int y) {  // y from the bottom
            // The capture's first row is the top one, so y is turned over: in a 700 high frame y =
            // 0 reads row 699. The result is 1 for red, 0 for pure black and -1 for anything else,
            // such as a blended edge.
            const size_t i = (static_cast<size_t>(ch - 1 - y) * static_cast<size_t>(cw) + static_cast<size_t>(x)) * 4;
            return px[i] > 200 && px[i + 1] < 50 ? 1 : (px[i] == 0 && px[i + 1] == 0 && px[i + 2] == 0 ? 0 : -1);
        };
        // The far edges of a Rect lie one past its last pixel: 367 + 466 - 1 = 832 is the last red
        // column.
        const int x0 = static_cast<int>(c.game.getMinX()), x1 = static_cast<int>(c.game.getMaxX()) - 1;
        const int y0 = static_cast<int>(c.game.getMinY()), y1 = static_cast<int>(c.game.getMaxY()) - 1;
        // The game fills its viewport to the edge pixels...
        for (auto [x, y] : {std::pair{x0, y0}, std::pair{x1, y1}, std::pair{(x0 + x1) / 2, (y0 + y1) / 2}})
            EXPECT_EQ(red(x, y), 1) << "at " << x << ", " << y;
        // ... and the bands beside it are plain black.
        if (x0 > 0) {
            // Each band is read at the window's border and right beside the game, so a band that
            // is too narrow or a game that spills over is caught.
            EXPECT_EQ(red(0, c.h / 2), 0);
            EXPECT_EQ(red(x0 - 1, c.h / 2), 0);
            EXPECT_EQ(red(x1 + 1, c.h / 2), 0);
            EXPECT_EQ(red(c.w - 1, c.h / 2), 0);
        }
        if (y0 > 0) {
            EXPECT_EQ(red(c.w / 2, 0), 0);
            EXPECT_EQ(red(c.w / 2, y0 - 1), 0);
            EXPECT_EQ(red(c.w / 2, y1 + 1), 0);
            EXPECT_EQ(red(c.w / 2, c.h - 1), 0);
        }
    }
}

TEST_F(SdlEvents, TheFrameLoopDrawsAndStopsWhenTheGameEnds) {
    int frames = 0;
    Director& d = Director::getInstance();
    // Queued before the loop starts. The count of 1 shows that a queued function runs once, not
    // every frame; the second one ends the game, without which run() would not return.
    d.runOnGameThread([&] { ++frames; });
    d.runOnGameThread([&] { d.end(); });
    SdlPlatform::getInstance().run();
    EXPECT_EQ(frames, 1);
    EXPECT_TRUE(d.isEnded());
}

}  // namespace
