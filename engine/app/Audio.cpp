/*
 * Holds the one installed audio engine, or a recording engine until there is one. The recorder
 * plays nothing: music calls drive a small playing/paused state, with stop, pause and resume
 * logged only when they change it, while effects queue up until taken.
 */
#include "app/Audio.h"

namespace engine {

namespace {
std::unique_ptr<AudioEngine>& installed() {
    static std::unique_ptr<AudioEngine> engine;
    return engine;
}
}  // namespace

AudioEngine& AudioEngine::get() {
    auto& e = installed();
    // Also covers install(nullptr): the next call builds a fresh recorder with empty logs.
    if (!e) e = std::make_unique<RecordingAudioEngine>();
    return *e;
}

void AudioEngine::install(std::unique_ptr<AudioEngine> a) { installed() = std::move(a); }

void RecordingAudioEngine::playBackgroundMusic(const std::string& file, bool loop) {
    music_ = file;
    playing_ = true;
    paused_ = false;
    loop_ = loop;
    musicLog_.push_back("play " + file + (loop ? " loop" : ""));
}

void RecordingAudioEngine::stopBackgroundMusic() {
    if (!playing_) return;
    music_.clear();
    playing_ = paused_ = false;
    musicLog_.push_back("stop");
}

void RecordingAudioEngine::pauseBackgroundMusic() {
    if (!playing_ || paused_) return;
    paused_ = true;
    musicLog_.push_back("pause");
}

void RecordingAudioEngine::resumeBackgroundMusic() {
    if (!playing_ || !paused_) return;
    paused_ = false;
    musicLog_.push_back("resume");
}

unsigned RecordingAudioEngine::playEffect(const std::string& file, bool loop, float pitch, float pan, float gain) {
    effects_.push_back({file, loop, pitch, pan, gain});
    // Ids start at 1 and keep rising, also after takeEffects has emptied the list.
    return nextId_++;
}

std::vector<RecordingAudioEngine::Effect> RecordingAudioEngine::takeEffects() {
    std::vector<Effect> out;
    out.swap(effects_);
    return out;
}

}  // namespace engine
