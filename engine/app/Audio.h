#pragma once
// The audio engine interface. The desktop back end plays through SDL2_mixer; the headless one
// records what was asked (tests and the driver read it).
#include <memory>
#include <string>
#include <vector>

namespace engine {

class AudioEngine {
public:
    virtual ~AudioEngine() = default;
    virtual void playBackgroundMusic(const std::string& file, bool loop) = 0;
    virtual void stopBackgroundMusic() = 0;
    virtual void pauseBackgroundMusic() = 0;
    virtual void resumeBackgroundMusic() = 0;
    virtual bool isBackgroundMusicPlaying() const = 0;
    virtual unsigned playEffect(const std::string& file, bool loop = false, float pitch = 1, float pan = 0, float gain = 1) = 0;
    virtual void stopAllEffects() = 0;
    virtual void preloadEffect(const std::string& file) {}

    static AudioEngine& get();  // a recording engine until a back end is installed
    static void install(std::unique_ptr<AudioEngine> a);
};

// Records every request; used headless and in tests.
class RecordingAudioEngine : public AudioEngine {
public:
    struct Effect {
        std::string file;
        bool loop;
        float pitch, pan, gain;
    };
    void playBackgroundMusic(const std::string& file, bool loop) override;
    void stopBackgroundMusic() override;
    void pauseBackgroundMusic() override;
    void resumeBackgroundMusic() override;
    bool isBackgroundMusicPlaying() const override { return playing_ && !paused_; }
    unsigned playEffect(const std::string& file, bool loop, float pitch, float pan, float gain) override;
    void stopAllEffects() override {}

    const std::string& currentMusic() const { return music_; }  // "" when none
    bool isMusicPaused() const { return paused_; }
    std::vector<Effect> takeEffects();  // effects since the last call
    const std::vector<std::string>& musicLog() const { return musicLog_; }

private:
    std::string music_;
    bool playing_ = false, paused_ = false, loop_ = false;
    std::vector<Effect> effects_;
    std::vector<std::string> musicLog_;
    unsigned nextId_ = 1;
};

}  // namespace engine
