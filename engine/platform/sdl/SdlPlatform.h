#pragma once
// The SDL2 back end: a window with a GL context and the GL renderer, the event pump (mouse as
// one touch, Escape as Back, typed text to the focused text field, minimise and restore as the
// application's background and foreground steps), SDL2_mixer sound and the frame loop.
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

struct SdlOptions {
    // The window's size; a window on a display cannot be made smaller than the minimum.
    int widthPixels = 640, heightPixels = 960;
    static constexpr int kMinWidth = 320, kMinHeight = 480;
    bool offscreen = false;  // SDL's offscreen video driver: a real GL context, no display
    bool showFps = false;    // frame time and draw calls in the title
    bool audio = true;       // false: silent without trying a device
    std::string title = "Sproutle";
};

class SdlPlatform {
public:
    static SdlPlatform& getInstance();
    // Video, window, GL context, the GL renderer on the director, the screen size on the view
    // and (when asked) sound. False with the reason when no window or GL context can be made.
    bool start(const SdlOptions& options, std::string& error);
    void shutdown();
    bool isStarted() const;

    // Handles the pending window events; false once the window was closed.
    bool pumpEvents();
    // One frame of dt seconds: the clock, the director's frame, the buffer swap.
    void frame(double dt);
    // Frames at the director's animation interval until the game ends or the window closes.
    void run();
    // Resizes the window as a player dragging its edge would (offscreen: a new surface of that
    // size); the view gets the new frame size and the running scene is laid out again. False
    // with the reason when the size is refused or no window of it can be made.
    bool resizeWindow(int widthPixels, int heightPixels, std::string& error);

    // The pixels of the running scene drawn now, top row first; false without a GL renderer.
    bool capture(std::vector<uint8_t>& rgba, int& width, int& height);
    int getWidthPixels() const;
    int getHeightPixels() const;

private:
    SdlPlatform() = default;
    void updateTitle(double frameSeconds);
    bool replaceWindow(int widthPixels, int heightPixels, std::string& error);
    struct State;
    State* state_ = nullptr;
};

// For tools that draw without a window of their own (screenshot tests, the automation driver):
// the offscreen video driver, a hidden window of the given size with a GL context, the GL
// renderer installed on the director and the view's frame size set. False with the reason.
bool startOffscreenGL(int widthPixels, int heightPixels, std::string& error);
void stopOffscreenGL();

// PNG files. rgba holds width * height pixels, top row first; alpha is written as it is.
bool writePNG(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height, std::string& error);
// Draws the running scene now and writes it to path (opaque).
bool saveScreenshotPNG(const std::string& path, std::string& error);

}  // namespace engine
