/*
 * Plays sound through SDL2_mixer, with one music track at a time and effects mixed on a fixed set
 * of channels. Music is loaded afresh for each play and freed on stop, while effect chunks are
 * cached by file name until the engine is destroyed. Files that cannot be loaded are logged once
 * per name. The factory at the end opens the device before it builds the engine, and the engine's
 * destructor closes it again.
 */
#include "platform/sdl/SdlAudio.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "base/Log.h"
#include "io/FileUtils.h"

namespace engine {

namespace {

constexpr const char* kTag = "audio";
constexpr int kChannels = 16;

class SdlAudioEngine : public AudioEngine {
public:
    // Playback halts before the music and chunks are freed, and they are freed while the mixer is
    // still open. The last call pairs with the SDL_InitSubSystem in createSdlAudioEngine().
    ~SdlAudioEngine() override {
        Mix_HaltChannel(-1);
        Mix_HaltMusic();
        if (music_) Mix_FreeMusic(music_);
        for (auto& [name, chunk] : chunks_) Mix_FreeChunk(chunk);
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    void playBackgroundMusic(const std::string& file, bool loop) override {
        // The old track goes first, so a file that is missing or fails to load leaves silence, not
        // the previous music.
        stopBackgroundMusic();
        const std::string path = resolve(file);
        if (path.empty()) return;
        music_ = Mix_LoadMUS(path.c_str());
        if (!music_) {
            reportOnce(file, Mix_GetError());
            return;
        }
        musicFile_ = file;
        if (Mix_PlayMusic(music_, loop ? -1 : 1) != 0) reportOnce(file, Mix_GetError());
    }

    void stopBackgroundMusic() override {
        Mix_HaltMusic();
        if (music_) Mix_FreeMusic(music_);
        music_ = nullptr;
        musicFile_.clear();
    }
    void pauseBackgroundMusic() override { Mix_PauseMusic(); }
    void resumeBackgroundMusic() override { Mix_ResumeMusic(); }
    // Mix_PlayingMusic() still reports paused music as playing, hence the separate pause test.
    bool isBackgroundMusicPlaying() const override { return music_ && Mix_PlayingMusic() && !Mix_PausedMusic(); }

    // Returns 0 when nothing was played; ids count up from 1 and are not channel numbers.
    unsigned playEffect(const std::string& file, bool loop, float pitch, float pan, float gain) override {
        Mix_Chunk* chunk = load(file);
        if (!chunk) return 0;
        // The last argument counts repeats, so 0 plays once, whereas Mix_PlayMusic above takes 1
        // for a single play.
        const int channel = Mix_PlayChannel(-1, chunk, loop ? -1 : 0);
        if (channel < 0) return 0;  // every channel busy: the effect is dropped
        // A channel keeps its volume from the effect before, so it is set on every play. A gain of
        // 0.5 gives 64 of 128.
        Mix_Volume(channel, static_cast<int>(std::lround(std::clamp(gain, 0.0f, 1.0f) * MIX_MAX_VOLUME)));
        // pan -1 is all left, 1 all right.
        const float p = std::clamp(pan, -1.0f, 1.0f);
        // Only the side away from the pan is lowered: 0.5 gives left 128 and right 255, and 0
        // leaves both at 255.
        const auto left = static_cast<Uint8>(std::lround(255 * std::min(1.0f, 1.0f - p)));
        const auto right = static_cast<Uint8>(std::lround(255 * std::min(1.0f, 1.0f + p)));
        Mix_SetPanning(channel, left, right);
        return nextId_++;
    }

    void stopAllEffects() override { Mix_HaltChannel(-1); }
    void preloadEffect(const std::string& file) override { load(file); }

private:
    std::string resolve(const std::string& file) {
        std::string path = FileUtils::getInstance().fullPathForFilename(file);
        if (path.empty()) reportOnce(file, "not found");
        return path;
    }

    Mix_Chunk* load(const std::string& file) {
        auto it = chunks_.find(file);
        if (it != chunks_.end()) return it->second;
        // A name that failed once is not tried again, which saves a file lookup on each later
        // play.
        if (failed_.count(file)) return nullptr;
        const std::string path = resolve(file);
        Mix_Chunk* chunk = path.empty() ? nullptr : Mix_LoadWAV(path.c_str());
        if (!chunk) {
            if (!path.empty()) reportOnce(file, Mix_GetError());
            failed_.insert(file);
            return nullptr;
        }
        chunks_[file] = chunk;
        return chunk;
    }

    void reportOnce(const std::string& file, const std::string& why) {
        // insert() reports true only for a new name, so music and effects share one log line per
        // file.
        if (reported_.insert(file).second) ENGINE_LOGE(kTag, "sound %s cannot play: %s", file.c_str(), why.c_str());
    }

    Mix_Music* music_ = nullptr;
    std::string musicFile_;
    std::map<std::string, Mix_Chunk*> chunks_;
    std::set<std::string> failed_, reported_;
    unsigned nextId_ = 1;
};

}  // namespace

std::unique_ptr<AudioEngine> createSdlAudioEngine() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        ENGINE_LOGW(kTag, "no audio device (%s): running silent", SDL_GetError());
        return std::make_unique<RecordingAudioEngine>();
    }
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        ENGINE_LOGW(kTag, "no audio device (%s): running silent", Mix_GetError());
        // The recording engine will not undo the SDL_InitSubSystem above, so it is undone here.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return std::make_unique<RecordingAudioEngine>();
    }
    // Caps the effects that can sound at once: with 16 playing, playEffect() finds no free channel
    // and returns 0.
    Mix_AllocateChannels(kChannels);
    return std::make_unique<SdlAudioEngine>();
}

}  // namespace engine
