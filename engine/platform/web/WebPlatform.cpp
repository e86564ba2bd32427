#include "platform/web/WebPlatform.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "app/Application.h"
#include "app/Audio.h"
#include "app/Director.h"
#include "app/View.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "event/EventDispatcher.h"
#include "io/Store.h"
#include "platform/web/WebAudio.h"
#include "render/Renderer.h"
#include "scene/Node.h"
#include "ui/ScrollView.h"

namespace engine {

namespace {
constexpr const char* kTag = "web";
}  // namespace

// ---- the page's side: listeners that call back into the exported functions below ----

// Pointer events cover mouse, pen and touch; the canvas takes them all (touch-action: none in
// the page) and keeps the pointer while it is down, so a drag that leaves the canvas still ends.
// Positions go out in canvas pixels, top row 0.
// JavaScript below: clang-format would break its operators.
// clang-format off
EM_JS(void, sproutle_web_listen, (const char* selectorPtr), {
    var canvas = document.querySelector(UTF8ToString(selectorPtr));
    function pos(e) {
        var r = canvas.getBoundingClientRect();
        return [(e.clientX - r.left) * canvas.width / Math.max(1, r.width),
                (e.clientY - r.top) * canvas.height / Math.max(1, r.height)];
    }
    function pointer(phase) {
        return function(e) {
            var p = pos(e);
            if (phase === 0) {
                try { canvas.setPointerCapture(e.pointerId); } catch (err) {}
                if (Module['onFirstTouch']) Module['onFirstTouch']();
            }
            _sproutle_web_pointer(phase, e.pointerId, p[0], p[1]);
            e.preventDefault();
            // A phone shows its keyboard only for a focus given while the finger touches.
            if (phase === 0 || phase === 2) _sproutle_web_text_check();
        };
    }
    canvas.addEventListener('pointerdown', pointer(0));
    canvas.addEventListener('pointermove', pointer(1));
    canvas.addEventListener('pointerup', pointer(2));
    canvas.addEventListener('pointercancel', pointer(3));
    canvas.addEventListener('contextmenu', function(e) { e.preventDefault(); });
    // A tap must not move the focus to the canvas: that would close the phone's keyboard.
    canvas.addEventListener('touchend', function(e) { if (e.cancelable) e.preventDefault(); }, {passive: false});
    canvas.addEventListener('mousedown', function(e) { e.preventDefault(); });

    // The text field's stand-in for the phone keyboard: an invisible input over the field.
    var input = document.createElement('input');
    input.type = 'text';
    input.id = 'sproutle-text';
    input.setAttribute('autocomplete', 'off');
    input.setAttribute('autocorrect', 'off');
    input.setAttribute('autocapitalize', 'characters');
    input.setAttribute('spellcheck', 'false');
    input.setAttribute('enterkeyhint', 'done');
    input.setAttribute('aria-label', 'text');
    // 16 px: a smaller font makes some phones zoom the page.
    input.style.cssText = 'position:absolute;opacity:0;border:0;padding:0;margin:0;font-size:16px;' +
                          'pointer-events:none;left:0;top:0;width:1px;height:1px;display:none;';
    (canvas.parentNode || document.body).appendChild(input);
    Module['sproutleTextInput'] = input;
    // The caret travels as a byte offset into the UTF-8 text (the field's own measure).
    Module['sproutleTextBytes'] = function(text, index) {
        if (index > 0 && index < text.length && (text.charCodeAt(index - 1) & 0xFC00) === 0xD800) index--;
        return lengthBytesUTF8(text.substring(0, index));
    };
    Module['sproutleTextIndex'] = function(text, bytes) {
        for (var i = 0; i < text.length; i++)
            if (Module['sproutleTextBytes'](text, i) >= bytes) return i;
        return text.length;
    };
    // Where the player's next typing goes: the moving end of the input's selection.
    Module['sproutleTextCaret'] = function() {
        var end = input.selectionDirection === 'backward' ? input.selectionStart : input.selectionEnd;
        return end === null ? -1 : Module['sproutleTextBytes'](input.value, end);
    };
    function edited() {
        var bytes = lengthBytesUTF8(input.value) + 1;
        var p = _malloc(bytes);
        stringToUTF8(input.value, p, bytes);
        _sproutle_web_text_input(p, Module['sproutleTextCaret']());
        _free(p);
    }
    input.addEventListener('input', edited);
    // A phone's keyboard composes words in the input: its text is not replaced meanwhile
    // (that would break the word), the field catches up when the word is done.
    input.addEventListener('compositionstart', function() { Module['sproutleComposing'] = true; });
    input.addEventListener('compositionend', function() {
        Module['sproutleComposing'] = false;
        edited();
    });
    input.addEventListener('keydown', function(e) {
        if (e.key !== 'Enter') return;
        e.preventDefault();
        _sproutle_web_text_end(1);
    });
    input.addEventListener('blur', function() {
        if (Module['sproutleTextShown']) _sproutle_web_text_end(0);
    });
    function key(down) {
        return function(e) {
            if (e.ctrlKey || e.metaKey || e.altKey) return;
            // The phone keyboard's input reports its own text (below); only Escape is Back there.
            if (e.target === Module['sproutleTextInput'] && e.key !== 'Escape') return;
            var k = e.key;
            var editKeys = ['Escape', 'Backspace', 'Delete', 'Enter', 'ArrowLeft', 'ArrowRight', 'Home', 'End'];
            if (editKeys.indexOf(k) < 0 && k.length !== 1) return;
            var bytes = lengthBytesUTF8(k) + 1;
            var p = _malloc(bytes);
            stringToUTF8(k, p, bytes);
            _sproutle_web_key(down ? 1 : 0, e.repeat ? 1 : 0, p);
            _free(p);
            e.preventDefault();
        };
    }
    window.addEventListener('keydown', key(true));
    window.addEventListener('keyup', key(false));
    document.addEventListener('visibilitychange', function() { _sproutle_web_visibility(document.hidden ? 1 : 0); });
    // The browser's Back is the phone's Back key: one extra history entry stands guard and is
    // put back each time Back takes it, until the game ends.
    history.pushState({sproutle: 1}, "");
    window.addEventListener('popstate', function() {
        if (Module['sproutleEnded']) return;
        _sproutle_web_back();
        if (!Module['sproutleEnded']) history.pushState({sproutle: 1}, "");
    });
});

// The input takes the field's place and text; it is shown (focused) while the field is edited.
EM_JS(void, sproutle_web_text_open, (const char* textPtr, int cursor, int maxLength, double left, double top, double width, double height), {
    var input = Module['sproutleTextInput'];
    if (!input) return;
    var canvas = Module['canvas'];
    input.value = UTF8ToString(textPtr);
    var at = Module['sproutleTextIndex'](input.value, cursor);
    input.setSelectionRange(at, at);
    Module['sproutleComposing'] = false;
    if (maxLength > 0) input.maxLength = maxLength; else input.removeAttribute('maxlength');
    input.style.left = (canvas.offsetLeft + left * canvas.clientWidth) + 'px';
    input.style.top = (canvas.offsetTop + top * canvas.clientHeight) + 'px';
    input.style.width = Math.max(1, width * canvas.clientWidth) + 'px';
    input.style.height = Math.max(1, height * canvas.clientHeight) + 'px';
    input.style.display = 'block';
    Module['sproutleTextShown'] = true;
    input.focus({preventScroll: true});
});

// The field's text and caret into the input; not while a word is being composed there (false).
EM_JS(int, sproutle_web_text_put, (const char* textPtr, int cursor), {
    var input = Module['sproutleTextInput'];
    if (!input || !Module['sproutleTextShown'] || Module['sproutleComposing']) return 0;
    var text = UTF8ToString(textPtr);
    if (input.value !== text) input.value = text;
    var at = Module['sproutleTextIndex'](text, cursor);
    if (input.selectionStart !== at || input.selectionEnd !== at) input.setSelectionRange(at, at);
    return 1;
});

// The input's caret in bytes, -1 while it is not shown.
EM_JS(int, sproutle_web_text_caret, (), {
    if (!Module['sproutleTextShown']) return -1;
    return Module['sproutleTextCaret']();
});

EM_JS(void, sproutle_web_text_close, (), {
    var input = Module['sproutleTextInput'];
    if (!input || !Module['sproutleTextShown']) return;
    Module['sproutleTextShown'] = false;
    input.blur();
    input.style.display = 'none';
});

// One frame per animation frame. The next one is asked for before this one runs, so a frame
// that fails cannot stop the loop; the game's end does.
EM_JS(void, sproutle_web_loop, (), {
    function tick(now) {
        if (Module['sproutleEnded']) return;
        requestAnimationFrame(tick);
        if (!_sproutle_web_tick(now)) Module['sproutleEnded'] = true;
    }
    requestAnimationFrame(tick);
});

EM_JS(void, sproutle_web_first_frame, (), {
    if (Module['onFirstFrame']) Module['onFirstFrame']();
});

EM_JS(void, sproutle_web_ended, (), {
    Module['sproutleEnded'] = true;
    if (Module['onGameEnded']) Module['onGameEnded']();
});

// IndexedDB is written in the background; a second change while one write runs is written
// after it, so the last state always lands.
EM_JS(void, sproutle_web_sync, (), {
    if (Module['sproutleSyncing']) { Module['sproutleSyncAgain'] = true; return; }
    Module['sproutleSyncing'] = true;
    FS.syncfs(false, function done(err) {
        var again = Module['sproutleSyncAgain'];
        Module['sproutleSyncAgain'] = false;
        var message = err ? String(err.message || err.name || err.errno || err) : "";
        var bytes = lengthBytesUTF8(message) + 1;
        var p = _malloc(bytes);
        stringToUTF8(message, p, bytes);
        _sproutle_web_sync_done(p);
        _free(p);
        if (again) { FS.syncfs(false, done); return; }
        Module['sproutleSyncing'] = false;
    });
});
// clang-format on

extern "C" {
EMSCRIPTEN_KEEPALIVE void sproutle_web_pointer(int phase, int id, double x, double y) {
    WebPlatform::getInstance().onPointer(phase, id, static_cast<float>(x), static_cast<float>(y));
}
EMSCRIPTEN_KEEPALIVE void sproutle_web_key(int down, int repeat, const char* key) {
    if (!repeat || !down) WebPlatform::getInstance().onKey(down, key ? key : "");
}
EMSCRIPTEN_KEEPALIVE void sproutle_web_visibility(int hidden) { WebPlatform::getInstance().onVisibility(hidden != 0); }
EMSCRIPTEN_KEEPALIVE void sproutle_web_back() { WebPlatform::getInstance().onBack(); }
EMSCRIPTEN_KEEPALIVE int sproutle_web_tick(double now) { return WebPlatform::getInstance().tick(now) ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE void sproutle_web_sync_done(const char* error) { WebPlatform::getInstance().onSyncDone(error ? error : ""); }
EMSCRIPTEN_KEEPALIVE void sproutle_web_text_check() { WebPlatform::getInstance().followFocusedField(); }
EMSCRIPTEN_KEEPALIVE void sproutle_web_text_input(const char* text, int caret) {
    WebPlatform::getInstance().onTextInput(text ? text : "", caret);
}
EMSCRIPTEN_KEEPALIVE void sproutle_web_text_end(int returnPressed) { WebPlatform::getInstance().onTextEnd(returnPressed != 0); }
EMSCRIPTEN_KEEPALIVE void sproutle_web_hand_off(int save) { WebPlatform::getInstance().handOff(save != 0); }
}

// ---- the platform ----

WebPlatform& WebPlatform::getInstance() {
    static WebPlatform p;
    return p;
}

bool WebPlatform::start(const WebOptions& options, std::string& error) {
    options_ = options;
    EmscriptenWebGLContextAttributes attrs;
    emscripten_webgl_init_context_attributes(&attrs);
    attrs.alpha = false;
    attrs.depth = false;
    attrs.stencil = true;  // clipping nodes
    attrs.antialias = false;
    attrs.premultipliedAlpha = false;
    attrs.preserveDrawingBuffer = options.preserveDrawingBuffer;
    attrs.majorVersion = 1;
    attrs.minorVersion = 0;
    // The renderer is plain GL ES 2: asking the browser for every extension slows the start.
    attrs.enableExtensionsByDefault = false;
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = emscripten_webgl_create_context(options.canvas.c_str(), &attrs);
    if (context <= 0) {
        error = "this browser gives no WebGL context (" + std::to_string(static_cast<long>(context)) + ")";
        return false;
    }
    emscripten_webgl_make_context_current(context);
    resizeIfNeeded();
    std::unique_ptr<Renderer> renderer = createGLRenderer();
    if (!renderer) {
        error = "the GL renderer could not start on WebGL";
        return false;
    }
    Director::getInstance().setRenderer(std::move(renderer));
    if (options.audio) AudioEngine::install(createWebAudioEngine());
    sproutle_web_listen(options.canvas.c_str());
    started_ = true;
    return true;
}

void WebPlatform::resizeIfNeeded() {
    double cssW = 0, cssH = 0;
    emscripten_get_element_css_size(options_.canvas.c_str(), &cssW, &cssH);
    const double ratio = emscripten_get_device_pixel_ratio();
    const int w = std::max(1, static_cast<int>(cssW * ratio + 0.5));
    const int h = std::max(1, static_cast<int>(cssH * ratio + 0.5));
    int cw = 0, ch = 0;
    emscripten_get_canvas_element_size(options_.canvas.c_str(), &cw, &ch);
    View& view = View::getInstance();
    if (cw != w || ch != h) emscripten_set_canvas_element_size(options_.canvas.c_str(), w, h);
    const Size frame = view.getFrameSize();
    if (frame.width != static_cast<float>(w) || frame.height != static_cast<float>(h))
        view.setFrameSize(static_cast<float>(w), static_cast<float>(h));
}

void WebPlatform::frame(double dt) {
    Clock::get().advance(dt);
    Director::getInstance().mainLoop(static_cast<float>(dt));
}

void WebPlatform::run(std::function<void(double)> step) {
    step_ = std::move(step);
    lastTime_ = emscripten_get_now();
    sproutle_web_loop();
}

bool WebPlatform::tick(double now) {
    if (handedOff_) return false;
    Director& d = Director::getInstance();
    if (d.isEnded()) {
        if (!endedReported_) {
            endedReported_ = true;
            syncDataIfChanged();
            sproutle_web_ended();
        }
        return false;
    }
    // A long stall (a hidden tab, a debugger) must not fast-forward the game.
    const double dt = std::clamp((now - lastTime_) / 1000.0, 0.0, 0.25);
    lastTime_ = now;
    if (hidden_ || !d.isAnimating()) return true;
    resizeIfNeeded();
    const double start = emscripten_get_now();
    if (step_) step_(dt);
    else frame(dt);
    lastFrameMs_ = emscripten_get_now() - start;
    if (++framesRun_ == 1) sproutle_web_first_frame();
    followFocusedField();
    syncDataIfChanged();
    return true;
}

void WebPlatform::followFocusedField() {
    TextField* field = handedOff_ ? nullptr : TextField::getFocused();
    if (field != textField_) {
        textField_ = field;
        if (!field) {
            sproutle_web_text_close();
            return;
        }
        // The field's box as fractions of the canvas, top left first.
        const Size& size = field->getContentSize();
        const Rect box = field->getNodeToWorldTransform().applyRect(Rect(0, 0, size.width, size.height));
        const Size frame = View::getInstance().getFrameSize();
        const Vec2 origin = View::getInstance().pixelsToDesign(0, 0);
        const Vec2 far = View::getInstance().pixelsToDesign(frame.width, frame.height);
        const float spanX = far.x - origin.x, spanY = far.y - origin.y;
        if (spanX == 0 || spanY == 0) return;
        const double left = (box.getMinX() - origin.x) / spanX, right = (box.getMaxX() - origin.x) / spanX;
        const double top = (box.getMaxY() - origin.y) / spanY, bottom = (box.getMinY() - origin.y) / spanY;
        inputText_ = field->getText();
        inputCaret_ = static_cast<long>(field->getCursor());
        sproutle_web_text_open(inputText_.c_str(), static_cast<int>(inputCaret_), field->getMaxLength(), std::min(left, right),
                               std::min(top, bottom), std::abs(right - left), std::abs(bottom - top));
        return;
    }
    if (!field) return;
    // The player moved the input's caret (arrow keys, a phone's cursor drag): the field's follows.
    const long caret = sproutle_web_text_caret();
    if (caret >= 0 && caret != inputCaret_ && field->getText() == inputText_) {
        field->setCursor(static_cast<size_t>(caret));
        inputCaret_ = caret;
    }
    putFieldIntoInput(field);
}

void WebPlatform::putFieldIntoInput(TextField* field) {
    const long cursor = static_cast<long>(field->getCursor());
    if (field->getText() == inputText_ && cursor == inputCaret_) return;
    if (!sproutle_web_text_put(field->getText().c_str(), static_cast<int>(cursor))) return;
    inputText_ = field->getText();
    inputCaret_ = cursor;
}

namespace {
bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

void WebPlatform::onTextInput(const std::string& text, long caret) {
    TextField* field = handedOff_ ? nullptr : TextField::getFocused();
    if (!field) return;
    // The input's edit is what lies between the part both texts start with and the part both
    // end with; the typed part ends at the input's caret. It is made with the field's own
    // typing at that place, so the field's rules (capitals, limit) and its delegate apply.
    const std::string old = field->getText();
    const bool caretKnown = caret >= 0 && static_cast<size_t>(caret) <= text.size();
    size_t tail = 0;
    if (caretKnown && text.size() - static_cast<size_t>(caret) <= old.size() &&
        old.compare(old.size() - (text.size() - static_cast<size_t>(caret)), std::string::npos, text,
                    static_cast<size_t>(caret)) == 0) {
        tail = text.size() - static_cast<size_t>(caret);
    } else {
        while (tail < old.size() && tail < text.size() && old[old.size() - 1 - tail] == text[text.size() - 1 - tail]) ++tail;
    }
    const size_t headMax = std::min(old.size(), text.size()) - tail;
    size_t head = 0;
    while (head < headMax && old[head] == text[head]) ++head;
    // Whole characters only: both ends step onto a character's first byte.
    while (head > 0 && head < old.size() && isContinuation(old[head])) --head;
    while (tail > 0 && isContinuation(old[old.size() - tail])) --tail;

    field->setCursor(old.size() - tail);
    while (field->getCursor() > head) field->deleteBackward();
    field->insertText(text.substr(head, text.size() - tail - head));
    if (caretKnown) {
        const size_t at = static_cast<size_t>(caret);
        // A caret outside the edit keeps its place counted from its own end of the text.
        if (at <= head) field->setCursor(at);
        else if (at >= text.size() - tail) field->setCursor(field->getText().size() - (text.size() - at));
    }
    inputText_ = text;
    inputCaret_ = caret;
    putFieldIntoInput(field);
}

void WebPlatform::onTextEnd(bool returnPressed) {
    TextField* field = handedOff_ ? nullptr : TextField::getFocused();
    if (field) {
        if (returnPressed) field->returnPressed();
        else field->endEditing();
    }
    followFocusedField();
}

void WebPlatform::handOff(bool save) {
    if (handedOff_) return;
    if (touchId_ != -1) {
        EventDispatcher::getInstance().dispatchTouch(TouchPhase::Cancelled, 0, Vec2::ZERO);
        touchId_ = -1;
    }
    if (TextField* field = TextField::getFocused()) field->endEditing();
    // The game saves what it keeps for a pause, as when the tab is hidden.
    if (save && !hidden_ && !Director::getInstance().isEnded())
        if (Application* app = Application::getInstance()) app->applicationDidEnterBackground();
    if (save) syncDataIfChanged();
    handedOff_ = true;
    followFocusedField();
}

void WebPlatform::onPointer(int phase, int id, float x, float y) {
    if (handedOff_) return;
    auto& events = EventDispatcher::getInstance();
    const Vec2 at = View::getInstance().pixelsToDesign(x, y);
    if (phase == 0) {
        if (touchId_ != -1) return;  // one finger plays; a second is ignored
        touchId_ = id;
        events.dispatchTouch(TouchPhase::Began, 0, at);
        return;
    }
    if (id != touchId_) return;
    if (phase == 1) {
        events.dispatchTouch(TouchPhase::Moved, 0, at);
    } else {
        touchId_ = -1;
        events.dispatchTouch(phase == 2 ? TouchPhase::Ended : TouchPhase::Cancelled, 0, at);
    }
}

void WebPlatform::onKey(int down, const std::string& key) {
    if (handedOff_) return;
    auto& events = EventDispatcher::getInstance();
    if (key == "Escape") {
        events.dispatchKey(KeyCode::BACK, down != 0);
        return;
    }
    if (!down) {
        if (key == "Enter" && !TextField::getFocused()) events.dispatchKey(KeyCode::ENTER, false);
        return;
    }
    if (TextField* field = TextField::getFocused()) {
        if (key == "Backspace") field->deleteBackward();
        else if (key == "Delete") field->deleteForward();
        else if (key == "ArrowLeft") field->moveCursor(-1);
        else if (key == "ArrowRight") field->moveCursor(1);
        else if (key == "Home") field->setCursor(0);
        else if (key == "End") field->setCursor(field->getText().size());
        else if (key == "Enter") field->returnPressed();
        else field->insertText(key);
    } else if (key == "Enter") {
        events.dispatchKey(KeyCode::ENTER, true);
    }
}

void WebPlatform::onBack() {
    if (handedOff_) return;
    auto& events = EventDispatcher::getInstance();
    events.dispatchKey(KeyCode::BACK, true);
    events.dispatchKey(KeyCode::BACK, false);
    // The game may end on it (Back on the title): the page must know before it re-arms Back.
    if (Director::getInstance().isEnded() && !endedReported_) {
        endedReported_ = true;
        syncDataIfChanged();
        sproutle_web_ended();
    }
}

void WebPlatform::onVisibility(bool hidden) {
    if (handedOff_ || hidden == hidden_) return;
    hidden_ = hidden;
    Application* app = Application::getInstance();
    if (hidden) {
        if (touchId_ != -1) {
            EventDispatcher::getInstance().dispatchTouch(TouchPhase::Cancelled, 0, Vec2::ZERO);
            touchId_ = -1;
        }
        if (app) app->applicationDidEnterBackground();
        // A tab in the background may be closed without another frame: write the data now.
        syncDataIfChanged();
    } else {
        lastTime_ = emscripten_get_now();
        if (app) app->applicationWillEnterForeground();
    }
}

void WebPlatform::keepDataIn(const std::string& directory, std::function<void(const std::string&)> onFailure) {
    dataDir_ = directory;
    onSyncFailure_ = std::move(onFailure);
    dataSignature_.clear();
    syncDataIfChanged();
}

void WebPlatform::syncDataIfChanged() {
    if (dataDir_.empty() || handedOff_) return;
    // Names, sizes and change times of the folder's files: cheap in the in-memory file system,
    // and any commit of the store changes one of them.
    std::string signature;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dataDir_, ec)) {
        std::error_code ignored;
        if (!e.is_regular_file(ignored)) continue;
        signature += e.path().string();
        signature += ':' + std::to_string(e.file_size(ignored));
        signature += ':' + std::to_string(static_cast<long long>(e.last_write_time(ignored).time_since_epoch().count())) + ';';
    }
    if (signature == dataSignature_) return;
    dataSignature_ = signature;
    sproutle_web_sync();
}

void WebPlatform::onSyncDone(const std::string& error) {
    if (error.empty()) return;
    ENGINE_LOGE(kTag, "the player's data could not be written to the browser's storage: %s", error.c_str());
    // Told like any write that did not reach its file.
    Store::notifyWriteFailure(dataDir_);
    if (onSyncFailure_) onSyncFailure_(error);
}

}  // namespace engine
