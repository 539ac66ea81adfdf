// Capturing into WAV files: the scripted stand-in writes files that FFmpeg reads back, and the Qt
// capture fails cleanly where there is no input device.
#include "platform/audiocapture/memory/scripted_audio_capture.h"
#include "platform/audiocapture/qt/qt_audio_capture.h"
#include "platform/media/ffmpeg/ffmpeg_asset_loader.h"
#include "testsupport/temp_dir.h"

#include <QCoreApplication>
#include <QAudioDevice>
#include <QMediaDevices>

#include <gtest/gtest.h>

namespace platform::audiocapture {
namespace {

double audio_seconds(const std::filesystem::path& file) {
    auto asset = media::ffmpeg::FfmpegAssetLoader().load(file.string());
    EXPECT_EQ(asset->tracks(media::MediaType::audio).size(), 1u);
    return asset->duration().seconds();
}

TEST(AudioCapture, SineFilesAreReadableWaveOfTheirLength) {
    testsupport::TempDir dir;
    for (double seconds : {0.5, 2.01}) {
        SCOPED_TRACE(seconds);
        const auto file = dir.path() / "tone.wav";
        write_sine_wav(file, seconds);
        EXPECT_NEAR(audio_seconds(file), seconds, 0.001);
        EXPECT_EQ(std::filesystem::file_size(file), 44u + static_cast<uintmax_t>(std::llround(seconds * 48000)) * 2u);
    }
    EXPECT_THROW(write_sine_wav(dir.path() / "huge.wav", 1e9), std::length_error);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "huge.wav"));
    write_sine_wav(dir.path() / "empty.wav", 0);
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "empty.wav"), 44u);
}

TEST(AudioCapture, ScriptedCaptureWritesWhatWasRecorded) {
    testsupport::TempDir dir;
    auto script = std::make_shared<CaptureScript>();
    auto make = ScriptedAudioCapture::factory(script);
    EXPECT_THROW(make(dir.path() / "missing" / "Voiceover.wav"), CaptureError);

    const auto file = dir.path() / "Voiceover.wav";
    auto capture = make(file);
    ASSERT_TRUE(capture->prepare_to_record());
    EXPECT_TRUE(std::filesystem::exists(file));
    ASSERT_TRUE(capture->record());
    EXPECT_TRUE(capture->is_recording());
    script->seconds = 1.25;
    script->input_lost = true;
    EXPECT_FALSE(capture->is_recording());
    capture->stop();
    capture->stop();  // a second stop leaves the file alone
    EXPECT_NEAR(audio_seconds(file), 1.25, 0.001);
    EXPECT_EQ(script->calls, (std::vector<std::string>{"prepare", "record", "stop", "stop"}));
}

TEST(AudioCapture, QtCaptureWithoutAnInputDeviceFailsToPrepare) {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "platform_tests";
        static char* argv[] = {name, nullptr};
        static QCoreApplication* app = new QCoreApplication(argc, argv);  // lives for the whole run
        (void)app;
    }
    testsupport::TempDir dir;
    EXPECT_THROW(QtAudioCapture(dir.path() / "missing" / "Voiceover.wav"), CaptureError);
    EXPECT_TRUE(microphone_access_granted());
    if (!QMediaDevices::audioInputs().isEmpty()) GTEST_SKIP() << "this machine has an audio input";

    auto capture = QtAudioCapture::factory()(dir.path() / "Voiceover.wav");
    EXPECT_FALSE(capture->prepare_to_record());
    EXPECT_FALSE(capture->record());
    EXPECT_FALSE(capture->is_recording());
    EXPECT_EQ(capture->current_time(), 0.0);
    capture->stop();
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "Voiceover.wav"));
}

}  // namespace
}  // namespace platform::audiocapture
