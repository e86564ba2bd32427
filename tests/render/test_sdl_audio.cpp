// Sound through SDL2_mixer on SDL's dummy audio driver (no sound card needed): files found
// through the content roots, looping music that pauses and resumes, effects, missing files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/Audio.h"
#include "base/Log.h"
#include "io/FileUtils.h"
#include "platform/sdl/SdlAudio.h"

using namespace engine;

namespace {

// A short 16-bit mono WAV of a square wave.
std::vector<uint8_t> wav(int samples) {
    // WAV fields are little-endian, so both helpers push the low byte first: u32(22050), or
    // 0x5622, goes out as 22 56 00 00.
    std::vector<uint8_t> out;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    // Two bytes a sample: 22050 samples make 44100 data bytes. The RIFF size below is then 36 +
    // 44100 = 44136, which counts what follows that field: 36 more header bytes and the data.
    const uint32_t data = static_cast<uint32_t>(samples * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    u32(36 + data);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16);
    u16(1);
    u16(1);
    // The byte rate after this must be rate times block size: 22050 * 2 = 44100.
    u32(22050);
    u32(44100);
    u16(2);
    u16(16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    u32(data);
    // The sign flips every 50 samples, so a full wave takes 100 of them, about 220 Hz. The cast
    // keeps the two's complement bits: -8000 is stored as 57536.
    for (int i = 0; i < samples; ++i) u16(static_cast<uint16_t>((i / 50) % 2 ? 8000 : -8000));
    return out;
}

class SdlAudio : public ::testing::Test {
protected:
    void SetUp() override {
        // SDL reads the variable when its audio opens, so it has to be set before the engine is
        // created below.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // CTest runs the cases of this file as parallel processes: each needs its own folder.
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("sdl_audio_test_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(getpid()));
        std::filesystem::create_directories(dir_ / "sounds");
        const auto bytes = wav(22050);
        ASSERT_TRUE(writeWholeFile((dir_ / "sounds/loop.wav").string(), bytes.data(), bytes.size()));
        // Starts like a WAV but ends after eight bytes: the file is found, yet there is no sound
        // in it to decode.
        ASSERT_TRUE(writeWholeFile((dir_ / "sounds/broken.wav").string(), "RIFFjunk", 8));
        FileUtils::getInstance().setContentRoots({dir_.string()});
        FileUtils::getInstance().setSearchPaths({""});
        FileUtils::getInstance().purgeCachedEntries();
        // In place before the engine is made, so a complaint about opening the device is caught
        // too.
        previousSink_ = setLogSink([this](LogLevel, const std::string& tag, const std::string& text) {
            if (tag == "audio") lines_.push_back(text);
        });
        audio_ = createSdlAudioEngine();
    }
    void TearDown() override {
        // The engine goes first, while the sink and the sound files it may use still exist. The
        // sink captures `this`, so it must be replaced before the fixture dies.
        audio_.reset();
        setLogSink(previousSink_);
        unsetenv("SDL_AUDIODRIVER");
        std::filesystem::remove_all(dir_);
    }

    std::filesystem::path dir_;
    std::unique_ptr<AudioEngine> audio_;
    std::vector<std::string> lines_;
    LogSink previousSink_;
};

TEST_F(SdlAudio, MusicLoopsPausesAndResumesAndEffectsPlay) {
    // A RecordingAudioEngine is what comes back when no device opens, so a failed cast shows that
    // the real mixer is running.
    ASSERT_EQ(dynamic_cast<RecordingAudioEngine*>(audio_.get()), nullptr)
        << "the dummy driver is a device: the mixer must open (" << (lines_.empty() ? "" : lines_[0]) << ")";
    audio_->playBackgroundMusic("sounds/loop.wav", true);
    EXPECT_TRUE(audio_->isBackgroundMusicPlaying());
    audio_->pauseBackgroundMusic();
    EXPECT_FALSE(audio_->isBackgroundMusicPlaying());
    audio_->resumeBackgroundMusic();
    EXPECT_TRUE(audio_->isBackgroundMusicPlaying());
    audio_->stopBackgroundMusic();
    EXPECT_FALSE(audio_->isBackgroundMusicPlaying());

    // The same file twice at once, panned to either side: each playing gets its own id, and 0 is
    // kept for failure.
    const unsigned a = audio_->playEffect("sounds/loop.wav", false, 1, -1, 0.5f);
    const unsigned b = audio_->playEffect("sounds/loop.wav", false, 1, 1, 1);
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, 0u);
    EXPECT_NE(a, b);
    audio_->stopAllEffects();
    // The message is built only when the check fails, so lines_[0] is not read from an empty
    // vector.
    EXPECT_TRUE(lines_.empty()) << lines_[0];
}

TEST_F(SdlAudio, MissingOrBrokenSoundsAreReportedOnceByNameAndSkipped) {
    ASSERT_EQ(dynamic_cast<RecordingAudioEngine*>(audio_.get()), nullptr);
    // Nine failing requests in three rounds leave two lines, one for each name. Music and effects
    // share the record: none.wav, already reported as an effect, is not reported again as music.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(audio_->playEffect("sounds/none.wav", false, 1, 0, 1), 0u);
        EXPECT_EQ(audio_->playEffect("sounds/broken.wav", false, 1, 0, 1), 0u);
        audio_->playBackgroundMusic("sounds/none.wav", true);
    }
    EXPECT_FALSE(audio_->isBackgroundMusicPlaying());
    ASSERT_EQ(lines_.size(), 2u);
    EXPECT_NE(lines_[0].find("sounds/none.wav"), std::string::npos);
    EXPECT_NE(lines_[1].find("sounds/broken.wav"), std::string::npos);
}

TEST(SdlAudioNoDevice, RunsSilentAndSaysSoOnce) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    std::vector<std::string> lines;
    LogSink previous = setLogSink([&](LogLevel, const std::string& tag, const std::string& text) {
        if (tag == "audio") lines.push_back(text);
    });
    auto audio = createSdlAudioEngine();
    // Put back before the first ASSERT, which can leave the test early: the sink refers to the
    // local `lines`.
    setLogSink(previous);
    unsetenv("SDL_AUDIODRIVER");
    ASSERT_NE(audio, nullptr);
    EXPECT_NE(dynamic_cast<RecordingAudioEngine*>(audio.get()), nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("running silent"), std::string::npos);
}

}  // namespace
