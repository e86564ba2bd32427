#pragma once
// The browser back end: a WebGL 1 context on the page's canvas (sized to the canvas's CSS box
// times the device pixel ratio) with the GL renderer, pointer events as one touch (mouse, pen and
// finger alike), Escape and the browser's Back as the Back key, typed text to the focused text
// field, the page's visibility as background and foreground, Web Audio, HTTP through fetch, and
// a frame per animation frame of the browser. The player's data folder lives in IndexedDB and is
// written back whenever a file in it changed during a frame. While a text field is edited an
// invisible HTML input over it takes the typing (a phone's keyboard needs one).
#include <functional>
#include <string>

namespace engine {

class TextField;

struct WebOptions {
    std::string canvas = "#canvas";      // CSS selector of the canvas
    bool audio = true;                   // false: the recording engine (the driver reads it)
    bool preserveDrawingBuffer = false;  // tests read the canvas back between frames
};

class WebPlatform {
public:
    static WebPlatform& getInstance();
    // The context, the GL renderer on the director, the frame size and the input listeners.
    // False with the reason when the browser gives no WebGL.
    bool start(const WebOptions& options, std::string& error);
    bool isStarted() const { return started_; }

    // Frames from now on, one per animation frame. `step`, when given, runs a frame instead of
    // the default (real time, the clock advanced by the time since the last frame, at most 0.25 s).
    // Returns at once: the browser's event loop calls the frames.
    void run(std::function<void(double dt)> step = {});
    // The default frame: the clock, the director's frame.
    void frame(double dt);

    // The data folder (mounted from IndexedDB by the page before the game starts): written
    // back after each frame that changed a file in it. When the browser refuses the write the
    // store's write-failure listener hears of it (the game tells the player) and `onFailure`
    // gets the browser's reason; the data stays in memory and the next change tries again.
    void keepDataIn(const std::string& directory, std::function<void(const std::string& reason)> onFailure);
    // Writes the data folder back now if anything in it changed (after a frame, or a command
    // that ran frames of its own).
    void syncDataIfChanged();

    // Another tab takes the player's data: the game stops for good (no frame, input or write
    // from now on). With `save` it first saves as for a hidden tab and writes the data folder
    // back (the page waits for that write before it lets go).
    void handOff(bool save);
    bool isHandedOff() const { return handedOff_; }

    // The page's text input follows the focused text field: shown and focused over it while it
    // is edited (a phone then shows its keyboard), hidden when editing ends. Each frame the
    // field's caret follows the input's, and the input gets the field's text and caret.
    void followFocusedField();
    // The input's whole text after the player's edit, and its caret (bytes, -1 unknown): the
    // field makes the same edit; the input then shows what the field kept.
    void onTextInput(const std::string& text, long caret);
    // Enter (`returnPressed`) or the input lost its focus: the field's editing ends.
    void onTextEnd(bool returnPressed);

    // Frame figures: the time the last frame took to run (ms) and its draw calls.
    double lastFrameMilliseconds() const { return lastFrameMs_; }
    unsigned long framesRun() const { return framesRun_; }

    // Called from the page's listeners (exported to JavaScript).
    void onPointer(int phase, int id, float x, float y);
    void onKey(int down, const std::string& key);
    void onVisibility(bool hidden);
    void onBack();
    void onSyncDone(const std::string& error);
    bool tick(double now);  // one animation frame; false once the game has ended

private:
    WebPlatform() = default;
    void resizeIfNeeded();
    void putFieldIntoInput(TextField* field);
    bool started_ = false;
    WebOptions options_;
    int touchId_ = -1;  // the pointer that is the touch; others are ignored until it lifts
    bool hidden_ = false;
    bool endedReported_ = false;
    bool handedOff_ = false;
    void* textField_ = nullptr;  // the field the input stands for (compared, never used)
    std::string inputText_;      // what the input holds, as last seen or put there
    long inputCaret_ = -1;
    double lastTime_ = 0;
    double lastFrameMs_ = 0;
    unsigned long framesRun_ = 0;
    std::function<void(double)> step_;
    std::string dataDir_;
    std::string dataSignature_;
    std::function<void(const std::string&)> onSyncFailure_;
};

}  // namespace engine
