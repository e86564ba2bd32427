/*
 * Owns the SDL window and its GL context, and turns SDL's events and the passing time into calls
 * on the engine's singletons. start gathers the window, the context and the input flags in one
 * State, which the other methods reach through state_ and shutdown deletes. run alternates
 * pumpEvents, which passes on touches, keys and lifecycle steps, with frame, which advances the
 * clock, draws and swaps. capture reads back a freshly drawn scene for the screenshot helper at
 * the end. Before a successful start, pumpEvents, frame and run return at once.
 */
#include "platform/sdl/SdlPlatform.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/Application.h"
#include "app/Audio.h"
#include "app/Director.h"
#include "app/View.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "event/EventDispatcher.h"
#include "platform/sdl/SdlAudio.h"
#include "render/Renderer.h"
#include "ui/ScrollView.h"

namespace engine {

namespace {
// Single touch: the mouse is finger 0.
constexpr int kMouseTouch = 0;
using SteadyClock = std::chrono::steady_clock;

double secondsSince(SteadyClock::time_point t) { return std::chrono::duration<double>(SteadyClock::now() - t).count(); }
}  // namespace

// Exists only between a successful start and shutdown, so a null state_ means not started. A
// restart resets it and carries over just the window, the context and ownsAudio.
struct SdlPlatform::State {
    SdlOptions options;
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    // True once start has installed the SDL audio engine: a restart then does not install another,
    // and shutdown knows to replace it.
    bool ownsAudio = false;
    // Set from Began until Ended or Cancelled, which keeps these phases paired for the listeners.
    bool touching = false;
    bool minimized = false;
    // Set by SDL_QUIT and cleared only by a new State, so pumpEvents goes on returning false until
    // start is called again.
    bool closed = false;
    // --fps: averaged over half a second
    SteadyClock::time_point fpsSince = SteadyClock::now();
    int fpsFrames = 0;
    double fpsWork = 0;
};

SdlPlatform& SdlPlatform::getInstance() {
    static SdlPlatform p;
    return p;
}

bool SdlPlatform::isStarted() const { return state_ && state_->window; }

// Drawable pixels, which can exceed the window's own coordinates on a high-density screen; 0
// before start.
int SdlPlatform::getWidthPixels() const {
    int w = 0, h = 0;
    if (isStarted()) SDL_GL_GetDrawableSize(state_->window, &w, &h);
    return w;
}

int SdlPlatform::getHeightPixels() const {
    int w = 0, h = 0;
    if (isStarted()) SDL_GL_GetDrawableSize(state_->window, &w, &h);
    return h;
}

// Each attempt gets a window of its own, since SDL applies the GL attributes when the window is
// made. On success both references are set and the context is current; on failure window is null
// again and error joins the reasons of all attempts.
static bool makeContext(SDL_Window*& window, SDL_GLContext& context, const SdlOptions& o, std::string& error) {
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    flags |= o.offscreen ? SDL_WINDOW_HIDDEN : SDL_WINDOW_RESIZABLE;
    // A GL ES 2.0 context first (what the renderer is written for); desktop GL 2.1 runs the
    // same calls where no ES context is offered.
    struct Attempt {
        int profile, major, minor;
        const char* name;
    };
    const Attempt attempts[] = {{SDL_GL_CONTEXT_PROFILE_ES, 2, 0, "GL ES 2.0"},
                                {SDL_GL_CONTEXT_PROFILE_COMPATIBILITY, 2, 1, "GL 2.1"}};
    std::string reasons;
    for (const Attempt& a : attempts) {
        // Clears what the attempt before has set, so that none of its values carry over into this
        // one.
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, a.profile);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, a.major);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, a.minor);
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        window = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, o.widthPixels, o.heightPixels,
                                  flags);
        if (!window) {
            reasons += std::string(a.name) + ": no window (" + SDL_GetError() + "); ";
            continue;
        }
        context = SDL_GL_CreateContext(window);
        if (context) {
            SDL_GL_MakeCurrent(window, context);
            // Below this the screens' buttons and texts would no longer be legible.
            if (!o.offscreen) SDL_SetWindowMinimumSize(window, SdlOptions::kMinWidth, SdlOptions::kMinHeight);
            return true;
        }
        reasons += std::string(a.name) + ": " + SDL_GetError() + "; ";
        SDL_DestroyWindow(window);
        window = nullptr;
    }
    error = "no GL context: " + reasons;
    return false;
}

// Moves the context onto the new window before the old one is destroyed, so the context and its GL
// objects survive, and a failure leaves state_ as it was.
bool SdlPlatform::replaceWindow(int widthPixels, int heightPixels, std::string& error) {
    // An offscreen window's surface keeps the size it was made with: a new window of the new
    // size takes over the context.
    SDL_Window* window = state_->window;
    // The old window's flags are passed on, so a hidden window stays hidden.
    SDL_Window* resized = SDL_CreateWindow(state_->options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                           widthPixels, heightPixels, SDL_GetWindowFlags(window));
    if (!resized || SDL_GL_MakeCurrent(resized, state_->context) != 0) {
        error = std::string("no window of the new size: ") + SDL_GetError();
        if (resized) SDL_DestroyWindow(resized);
        SDL_GL_MakeCurrent(window, state_->context);
        return false;
    }
    SDL_DestroyWindow(window);
    state_->window = resized;
    state_->options.widthPixels = widthPixels;
    state_->options.heightPixels = heightPixels;
    return true;
}

// Offscreen the size is taken exactly, by replacing the window. On a display it is a request,
// raised to the minimum: 200 x 600 is asked for as 320 x 600. The view gets the drawable size
// found afterwards, not the one asked for.
bool SdlPlatform::resizeWindow(int widthPixels, int heightPixels, std::string& error) {
    if (!isStarted()) {
        error = "no window to resize";
        return false;
    }
    // Checked before anything changes, so a refused size leaves window and view alone; 1 and 16384
    // are still accepted.
    if (widthPixels < 1 || heightPixels < 1 || widthPixels > 16384 || heightPixels > 16384) {
        error = "a window of " + std::to_string(widthPixels) + " x " + std::to_string(heightPixels) + " pixels cannot be made";
        return false;
    }
    if (state_->options.offscreen) {
        if (!replaceWindow(widthPixels, heightPixels, error)) return false;
    } else {
        // The window manager may answer later: the size-changed event then sets the view again.
        SDL_SetWindowSize(state_->window, std::max(widthPixels, SdlOptions::kMinWidth),
                          std::max(heightPixels, SdlOptions::kMinHeight));
        state_->options.widthPixels = widthPixels;
        state_->options.heightPixels = heightPixels;
    }
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(state_->window, &w, &h);
    if (w > 0 && h > 0) View::getInstance().setFrameSize(static_cast<float>(w), static_cast<float>(h));
    return true;
}

// Without a window this does the full set-up. A window of the same kind (hidden or visible) is
// kept and its state reset; one of the other kind is shut down first. Each successful way ends
// with a new renderer and the view's frame size set.
bool SdlPlatform::start(const SdlOptions& options, std::string& error) {
    if (isStarted() && state_->options.offscreen != options.offscreen) shutdown();
    if (isStarted()) {
        // Started again (tests, the driver): the window and its context stay, the renderer is
        // new. Mesa does not free everything of a destroyed window, so one is kept for the process.
        if (state_->options.widthPixels != options.widthPixels || state_->options.heightPixels != options.heightPixels) {
            if (!replaceWindow(options.widthPixels, options.heightPixels, error)) return false;
        }
        // Saved because the reset below also clears the touch, the minimized and closed flags and
        // the fps counters.
        SDL_Window* window = state_->window;
        const bool ownsAudio = state_->ownsAudio;
        SDL_GLContext context = state_->context;
        *state_ = State{};
        state_->options = options;
        state_->window = window;
        state_->context = context;
        state_->ownsAudio = ownsAudio;
        SDL_GL_MakeCurrent(window, context);
        // Events left from the run before must not reach this one: an old SDL_QUIT would close it
        // at its first pumpEvents.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    } else {
        // Set before the video subsystem starts, which is when SDL picks its driver; the override
        // priority lets it win over the environment variable.
        if (options.offscreen) SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            error = std::string("no video: ") + SDL_GetError();
            return false;
        }
        // Without a display SDL falls back to a driver that shows nothing: a window nobody can
        // see would run for ever. Only an explicit choice of such a driver is honoured.
        const char* driver = SDL_GetCurrentVideoDriver();
        const char* asked = SDL_getenv("SDL_VIDEODRIVER");
        // With SDL_VIDEODRIVER=dummy in the environment a running dummy driver is accepted; with
        // the variable unset it is refused.
        if (!options.offscreen && driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0) &&
            !(asked && SDL_strcmp(asked, driver) == 0)) {
            error = "no display to open a window on (use --offscreen for pictures without one)";
            SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
            return false;
        }
        // Held in a local until the context exists, so a failed set-up leaves state_ null.
        auto* s = new State;
        s->options = options;
        if (!makeContext(s->window, s->context, options, error)) {
            delete s;
            SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
            return false;
        }
        state_ = s;
        // Vsync paces a window; offscreen frames run as fast as they are asked for.
        SDL_GL_SetSwapInterval(options.offscreen ? 0 : 1);
    }

    // Needs the context that was made current above. On failure the window goes too, even one kept
    // from an earlier start.
    std::unique_ptr<Renderer> renderer = createGLRenderer();
    if (!renderer) {
        error = "the GL renderer could not start";
        shutdown();
        return false;
    }
    Director::getInstance().setRenderer(std::move(renderer));
    int w = 0, h = 0;
    // The view works in drawable pixels: a 640 x 960 window on a screen of double density gives
    // 1280 x 1920.
    SDL_GL_GetDrawableSize(state_->window, &w, &h);
    View::getInstance().setFrameSize(static_cast<float>(w), static_cast<float>(h));

    if (options.audio && !state_->ownsAudio) {
        AudioEngine::install(createSdlAudioEngine());
        state_->ownsAudio = true;
    }
    return true;
}

// Does nothing when not started, so it may be called twice. The order matters: the renderer goes
// before its context, and the context before its window.
void SdlPlatform::shutdown() {
    if (!state_) return;
    // The renderer frees its GL names while its context is still current.
    Director::getInstance().setRenderer(nullptr);
    if (state_->ownsAudio) AudioEngine::install(std::make_unique<RecordingAudioEngine>());
    if (state_->context) SDL_GL_DeleteContext(state_->context);
    if (state_->window) SDL_DestroyWindow(state_->window);
    delete state_;
    state_ = nullptr;
    // The video subsystem stays up: quitting it unloads the GL driver, whose globals would then
    // show as leaks, and a later start (tests, the driver) needs it again anyway.
}

// Empties SDL's queue and passes events on as they come, so listeners run inside this loop. They
// must not call shutdown from there, because s refers to the state it deletes. A quit does not cut
// the loop short: the rest of the queue is still handled.
bool SdlPlatform::pumpEvents() {
    if (!state_) return false;
    State& s = *state_;
    auto& events = EventDispatcher::getInstance();
    auto toDesign = [&](int x, int y) {
        // Window coordinates are not drawable pixels on high-density screens.
        int ww = 1, wh = 1, pw = 1, ph = 1;
        SDL_GetWindowSize(s.window, &ww, &wh);
        SDL_GL_GetDrawableSize(s.window, &pw, &ph);
        // A window 640 wide with 1280 drawable pixels gives fx = 2, so a click at x = 100 becomes
        // pixel 200. A window size of zero falls back to a factor of 1 instead of being divided
        // by.
        const float fx = ww > 0 ? static_cast<float>(pw) / static_cast<float>(ww) : 1.0f;
        const float fy = wh > 0 ? static_cast<float>(ph) / static_cast<float>(wh) : 1.0f;
        return View::getInstance().pixelsToDesign(static_cast<float>(x) * fx, static_cast<float>(y) * fy);
    };
    Application* app = Application::getInstance();

    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT:
            s.closed = true;
            Director::getInstance().end();
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
            case SDL_WINDOWEVENT_SIZE_CHANGED: {
                int w = 0, h = 0;
                SDL_GL_GetDrawableSize(s.window, &w, &h);
                if (w > 0 && h > 0) View::getInstance().setFrameSize(static_cast<float>(w), static_cast<float>(h));
                break;
            }
            case SDL_WINDOWEVENT_MINIMIZED:
                if (!s.minimized) {
                    s.minimized = true;
                    // The release may not arrive once the window is minimised, so the touch is
                    // cancelled here, before the application is told. A late release then finds no
                    // open touch and is ignored.
                    if (s.touching) {
                        events.dispatchTouch(TouchPhase::Cancelled, kMouseTouch, Vec2::ZERO);
                        s.touching = false;
                    }
                    if (app) app->applicationDidEnterBackground();
                }
                break;
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_MAXIMIZED:
            case SDL_WINDOWEVENT_SHOWN:
                // Several of these events can follow one minimise, and SHOWN also comes without
                // one; only the first after a minimise brings the application back.
                if (s.minimized) {
                    s.minimized = false;
                    if (app) app->applicationWillEnterForeground();
                }
                break;
            default: break;
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button == SDL_BUTTON_LEFT && !s.touching) {
                s.touching = true;
                events.dispatchTouch(TouchPhase::Began, kMouseTouch, toDesign(e.button.x, e.button.y));
            }
            break;
        case SDL_MOUSEMOTION:
            // Motion without the button held is hovering, which touch has no phase for, so it is
            // dropped.
            if (s.touching) events.dispatchTouch(TouchPhase::Moved, kMouseTouch, toDesign(e.motion.x, e.motion.y));
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_LEFT && s.touching) {
                s.touching = false;
                events.dispatchTouch(TouchPhase::Ended, kMouseTouch, toDesign(e.button.x, e.button.y));
            }
            break;
        case SDL_KEYDOWN: {
            const SDL_Keycode k = e.key.keysym.sym;
            // Tested before the text field, so Back works while editing too. Repeats of a held key
            // are dropped for Back, while a held Backspace goes on deleting.
            if (k == SDLK_ESCAPE || k == SDLK_AC_BACK) {
                if (!e.key.repeat) events.dispatchKey(KeyCode::BACK, true);
            } else if (TextField* field = TextField::getFocused()) {
                if (k == SDLK_BACKSPACE) field->deleteBackward();
                else if (k == SDLK_DELETE) field->deleteForward();
                else if (k == SDLK_LEFT) field->moveCursor(-1);
                else if (k == SDLK_RIGHT) field->moveCursor(1);
                else if (k == SDLK_HOME) field->setCursor(0);
                else if (k == SDLK_END) field->setCursor(field->getText().size());
                else if (k == SDLK_RETURN || k == SDLK_KP_ENTER) field->returnPressed();
            } else if (k == SDLK_RETURN || k == SDLK_KP_ENTER) {
                if (!e.key.repeat) events.dispatchKey(KeyCode::ENTER, true);
            }
            break;
        }
        case SDL_KEYUP: {
            const SDL_Keycode k = e.key.keysym.sym;
            if (k == SDLK_ESCAPE || k == SDLK_AC_BACK) events.dispatchKey(KeyCode::BACK, false);
            else if ((k == SDLK_RETURN || k == SDLK_KP_ENTER) && !TextField::getFocused())
                events.dispatchKey(KeyCode::ENTER, false);
            break;
        }
        // Typed characters arrive here as UTF-8 with the keyboard layout applied. The key-down
        // case handles only editing keys, so no letter goes in twice.
        case SDL_TEXTINPUT:
            if (TextField* field = TextField::getFocused()) field->insertText(e.text.text);
            break;
        default: break;
        }
    }
    return !s.closed;
}

// The clock moves first, so what mainLoop runs sees this frame's time. If the director was not
// animating beforehand, nothing is swapped.
void SdlPlatform::frame(double dt) {
    if (!state_) return;
    Director& d = Director::getInstance();
    const auto start = SteadyClock::now();
    Clock::get().advance(dt);
    const bool drawn = d.isAnimating();
    d.mainLoop(static_cast<float>(dt));
    if (!drawn) return;
    // Taken before the swap, whose wait for vsync would otherwise count as work.
    if (state_->options.showFps) updateTitle(secondsSince(start));
    SDL_GL_SwapWindow(state_->window);
}

// Adds up frames until half a second has passed, then shows the averages and starts over. With 30
// frames in 0.5 s and 0.15 s of work, the title reads 60 fps and 5.00 ms. Draw calls and overdraw
// are those of the last frame alone.
void SdlPlatform::updateTitle(double frameSeconds) {
    State& s = *state_;
    ++s.fpsFrames;
    s.fpsWork += frameSeconds;
    const double elapsed = secondsSince(s.fpsSince);
    if (elapsed < 0.5) return;
    char title[200];
    const FrameCounters& c = Director::getInstance().getRenderer().lastFrame();
    std::snprintf(title, sizeof title, "%s  %.0f fps  %.2f ms  %u draw calls  overdraw %.2f", s.options.title.c_str(),
                  s.fpsFrames / elapsed, 1000.0 * s.fpsWork / s.fpsFrames, c.drawCalls, c.overdraw);
    SDL_SetWindowTitle(s.window, title);
    s.fpsSince = SteadyClock::now();
    s.fpsFrames = 0;
    s.fpsWork = 0;
}

// dt runs from the start of one frame to the start of the next, so it covers the drawing, the swap
// and the sleep.
void SdlPlatform::run() {
    if (!state_) return;
    Director& d = Director::getInstance();
    auto last = SteadyClock::now();
    while (pumpEvents() && !d.isEnded()) {
        // Given no event structure, SDL_WaitEventTimeout leaves the event in the queue, where
        // pumpEvents then finds it.
        if (!d.isAnimating()) {
            // In the background: wait for the window to come back without spinning.
            SDL_WaitEventTimeout(nullptr, 100);
            // Moved along so that the time in the background does not show up in the first dt
            // afterwards.
            last = SteadyClock::now();
            continue;
        }
        const auto start = SteadyClock::now();
        // A long stall (a debugger, a dragged window) must not fast-forward the game.
        const double dt = std::clamp(std::chrono::duration<double>(start - last).count(), 0.0, 0.25);
        // Takes the real time, not the clamped one: after a 2 s stall the game moves on by 0.25 s
        // and the other 1.75 s are dropped, not made up later.
        last = start;
        frame(dt);
        // With an interval of 1/60 s and 4 ms spent, about 12.7 ms are slept. Under vsync the swap
        // may already have waited inside frame, which leaves little or nothing.
        const double rest = d.getAnimationInterval() - secondsSince(start);
        if (rest > 0.001) std::this_thread::sleep_for(std::chrono::duration<double>(rest));
    }
}

// Draws the scene again instead of reading the last frame, because the back buffer's contents are
// undefined after a swap.
bool SdlPlatform::capture(std::vector<uint8_t>& rgba, int& width, int& height) {
    Renderer& r = Director::getInstance().getRenderer();
    if (r.isNull()) return false;
    Director::getInstance().drawScene();
    std::vector<uint8_t> bottomUp = r.readPixels(width, height);
    if (bottomUp.empty()) return false;
    const size_t row = static_cast<size_t>(width) * 4u;
    rgba.resize(bottomUp.size());
    // GL counts rows from the bottom: with a height of 3, output row 0 comes from row 2 and output
    // row 2 from row 0.
    for (int y = 0; y < height; ++y)
        std::copy_n(&bottomUp[static_cast<size_t>(height - 1 - y) * row], row, &rgba[static_cast<size_t>(y) * row]);
    return true;
}

// Goes through start, so a second call with another size swaps the hidden window and keeps its
// context.
bool startOffscreenGL(int widthPixels, int heightPixels, std::string& error) {
    SdlOptions o;
    o.widthPixels = widthPixels;
    o.heightPixels = heightPixels;
    o.offscreen = true;
    o.audio = false;
    return SdlPlatform::getInstance().start(o, error);
}

void stopOffscreenGL() { SdlPlatform::getInstance().shutdown(); }

bool saveScreenshotPNG(const std::string& path, std::string& error) {
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    if (!SdlPlatform::getInstance().capture(rgba, w, h)) {
        error = "no GL frame to take a screenshot of";
        return false;
    }
    // Alpha is every fourth byte, at 3, 7, 11 and so on. Blending can leave it below 255, which
    // would make parts of the picture see-through.
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    return writePNG(path, rgba, w, h, error);
}

}  // namespace engine
