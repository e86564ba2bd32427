/*
 * Plays music and effects through the browser's Web Audio API. The C++ class resolves file names
 * to paths and hands them to JavaScript functions, which share one object on Module holding the
 * context, the decoded buffers and the current music. Sounds pass through A.decode, whose callback
 * may run at once or much later, so the music code checks its state again when it comes.
 */
#include "platform/web/WebAudio.h"

#include <emscripten.h>

#include <algorithm>
#include <set>
#include <string>

#include "base/Log.h"
#include "io/FileUtils.h"

namespace engine {

namespace {

constexpr const char* kTag = "audio";

// One AudioContext for the page, made at the first touch (Module.onFirstTouch): browsers keep a
// context made earlier suspended anyway, and opening the audio device slows the start. Music
// asked for before then starts with it; effects before then are not played. Decoded buffers are
// kept by path. Music remembers where it was paused.
// JavaScript below: clang-format would break its operators.
// clang-format off
EM_JS(void, sproutle_audio_init, (), {
    var A = Module['sproutleAudio'] = {ctx: null, buffers: {}, pending: {}, music: null};
    var Ctx = window.AudioContext || window.webkitAudioContext;
    if (!Ctx) return;
    A.decode = function(path, then) {
        // A known buffer is handed over at once. Calls for a path still being decoded join its
        // waiting list, so the work is done once; a failure drops the list and lets a later call
        // try again.
        if (A.buffers[path]) { then(A.buffers[path]); return; }
        if (A.pending[path]) { A.pending[path].push(then); return; }
        A.pending[path] = [then];
        var bytes;
        try { bytes = FS.readFile(path); } catch (e) { console.warn('audio: cannot read ' + path); delete A.pending[path]; return; }
        // decodeAudioData detaches the buffer it is given, so it gets a copy of just this file's
        // bytes.
        A.ctx.decodeAudioData(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength), function(buf) {
            A.buffers[path] = buf;
            var waiting = A.pending[path];
            delete A.pending[path];
            waiting.forEach(function(f) { f(buf); });
        }, function() { console.warn('audio: cannot decode ' + path); delete A.pending[path]; });
    };
    A.startMusic = function() {
        // Called after a new track, a resume or a touch, and returns unless the music can start
        // now; a call too early or too many does nothing.
        var m = A.music;
        if (!m || m.source || m.paused || !A.ctx || A.ctx.state !== 'running') return;
        A.decode(m.path, function(buf) {
            // While the file was being decoded the track may have been replaced, stopped, paused
            // or already started by another call.
            if (A.music !== m || m.source || m.paused) return;
            var s = A.ctx.createBufferSource();
            s.buffer = buf;
            s.loop = m.loop;
            s.connect(A.ctx.destination);
            // The offset of a looping track can exceed its length: paused 23 s into a 10 s loop,
            // it goes on at 3 s, and startedAt is set 3 s back so that the next pause measures
            // from there.
            var offset = m.offset % buf.duration;
            s.start(0, offset);
            m.source = s;
            m.startedAt = A.ctx.currentTime - offset;
            // stopSource takes the source off m before this runs, so only a track that played to
            // its end is marked done.
            s.onended = function() { if (m.source === s && !m.loop) { m.source = null; m.done = true; } };
        });
    };
    A.stopSource = function(m) {
        if (m && m.source) { try { m.source.stop(); } catch (e) {} m.source.disconnect(); m.source = null; }
    };
    var previous = Module['onFirstTouch'];
    Module['onFirstTouch'] = function() {
        if (previous) previous();
        // If the context cannot be made, ctx stays null and the next touch tries again.
        if (!A.ctx) {
            try { A.ctx = new Ctx(); } catch (e) { console.warn('audio: no sound: ' + e); A.ctx = null; return; }
        }
        if (A.ctx.state !== 'running') A.ctx.resume().then(A.startMusic, function() {});
        else A.startMusic();
    };
});

// Before the first touch this only records the track, and the touch starts it. Without Web Audio
// support A.decode is missing and the call does nothing.
EM_JS(void, sproutle_audio_music, (const char* pathPtr, int loop), {
    var A = Module['sproutleAudio'];
    if (!A || !A.decode) return;
    A.stopSource(A.music);
    A.music = {path: UTF8ToString(pathPtr), loop: !!loop, offset: 0, paused: false, source: null};
    A.startMusic();
});

EM_JS(void, sproutle_audio_music_stop, (), {
    var A = Module['sproutleAudio'];
    if (!A || !A.decode) return;
    A.stopSource(A.music);
    A.music = null;
});

EM_JS(void, sproutle_audio_music_pause, (int pause), {
    var A = Module['sproutleAudio'];
    if (!A || !A.decode || !A.music) return;
    var m = A.music;
    if (pause) {
        // Only a playing source updates the offset, so a second pause keeps the place.
        if (m.source) m.offset = A.ctx.currentTime - m.startedAt;
        A.stopSource(m);
        m.paused = true;
    } else {
        m.paused = false;
        A.startMusic();
    }
});

// Also 1 for music still waiting for a touch or for its decoding.
EM_JS(int, sproutle_audio_music_playing, (), {
    var A = Module['sproutleAudio'];
    return A && A.music && !A.music.paused && !A.music.done ? 1 : 0;
});

EM_JS(void, sproutle_audio_effect, (const char* pathPtr, int loop, double gain), {
    var A = Module['sproutleAudio'];
    if (!A || !A.ctx || A.ctx.state !== 'running') return;  // no sound before the first touch
    A.decode(UTF8ToString(pathPtr), function(buf) {
        var s = A.ctx.createBufferSource();
        s.buffer = buf;
        s.loop = !!loop;
        var g = A.ctx.createGain();
        g.gain.value = gain;
        s.connect(g);
        g.connect(A.ctx.destination);
        s.start();
        (A.effects = A.effects || []).push(s);
        // The list exists so that the effects can be stopped together; a source leaves it when it
        // ends.
        s.onended = function() { var i = A.effects.indexOf(s); if (i >= 0) A.effects.splice(i, 1); };
    });
});

EM_JS(void, sproutle_audio_stop_effects, (), {
    var A = Module['sproutleAudio'];
    if (!A || !A.effects) return;
    A.effects.forEach(function(s) { try { s.stop(); } catch (e) {} });
    A.effects = [];
});
// clang-format on

class WebAudioEngine : public AudioEngine {
public:
    WebAudioEngine() { sproutle_audio_init(); }

    void playBackgroundMusic(const std::string& file, bool loop) override {
        const std::string path = resolve(file);
        // A missing file leaves the current music playing.
        if (path.empty()) return;
        sproutle_audio_music(path.c_str(), loop ? 1 : 0);
    }
    void stopBackgroundMusic() override { sproutle_audio_music_stop(); }
    void pauseBackgroundMusic() override { sproutle_audio_music_pause(1); }
    void resumeBackgroundMusic() override { sproutle_audio_music_pause(0); }
    bool isBackgroundMusicPlaying() const override { return sproutle_audio_music_playing() != 0; }
    // Returns 0 for a missing file. Otherwise ids count up from 1, and one is given even when the
    // page drops the effect.
    unsigned playEffect(const std::string& file, bool loop, float pitch, float pan, float gain) override {
        const std::string path = resolve(file);
        if (path.empty()) return 0;
        sproutle_audio_effect(path.c_str(), loop ? 1 : 0, std::clamp(gain, 0.0f, 1.0f));
        return ++nextId_;
    }
    void stopAllEffects() override { sproutle_audio_stop_effects(); }

private:
    // insert reports true only for a new name, so a missing file is logged once, not at each call.
    std::string resolve(const std::string& file) {
        std::string path = FileUtils::getInstance().fullPathForFilename(file);
        if (path.empty() && missing_.insert(file).second) ENGINE_LOGW(kTag, "no sound file %s", file.c_str());
        return path;
    }
    std::set<std::string> missing_;
    unsigned nextId_ = 0;
};

}  // namespace

std::unique_ptr<AudioEngine> createWebAudioEngine() { return std::make_unique<WebAudioEngine>(); }

}  // namespace engine
