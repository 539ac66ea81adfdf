#include "KlavoraEditor/engine/composer/DefaultComposerServices.h"
#include "KlavoraEditor/engine/mediaservices/ImageTranscoder.h"
#include "KlavoraEditor/core/model/Clip.h"
#include "platform/media/media_error.h"
#include "platform/process/process.h"
#include "testsupport/ffmpeg.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;
using platform::media::MediaType;

class DefaultComposerServicesTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    DefaultComposerServices services{(dir.path() / "derived").string()};

    std::string path(const std::string& name) const { return (dir.path() / name).string(); }
    const platform::media::TrackDescription& firstTrack(const std::string& file, MediaType type) {
        asset_ = services.assetLoader().load(file);
        auto tracks = asset_->tracks(type);
        EXPECT_FALSE(tracks.empty()) << file;
        return tracks.front()->description();
    }

private:
    std::shared_ptr<const platform::media::Asset> asset_;
};

TEST_F(DefaultComposerServicesTest, StillCarriersKeepAlphaOnlyWhenTheImageHasIt) {
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "color=c=red@0.5:s=64x48,format=rgba", "-frames:v", "1", path("see-through.png")});
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "color=c=blue:s=64x48", "-frames:v", "1", path("opaque.jpg")});
    EXPECT_TRUE(services.imageHasAlpha(path("see-through.png")));
    EXPECT_FALSE(services.imageHasAlpha(path("opaque.jpg")));
    EXPECT_FALSE(services.imageHasAlpha(path("missing.png")));

    for (bool alpha : {true, false}) {
        StillCarrierPlan plan;
        plan.pixels = {64, 48};
        plan.keepsAlpha = alpha;
        plan.seconds = 5;
        plan.destination = (dir.path() / "derived" / (alpha ? "a.mov" : "o.mov")).string();
        services.writeStillCarrier(path(alpha ? "see-through.png" : "opaque.jpg"), plan);
        const auto& video = firstTrack(plan.destination, MediaType::video);
        EXPECT_EQ(video.has_alpha, alpha);
        EXPECT_EQ(video.natural_size, (platform::media::Size{64, 48}));
        EXPECT_NEAR(video.time_range.duration().seconds(), 5.0, 0.05);
    }
    // Only the carriers are left: no temporary files.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path() / "derived")) ++entries;
    EXPECT_EQ(entries, 2u);

    StillCarrierPlan broken;
    broken.pixels = {64, 48};
    broken.destination = (dir.path() / "derived" / "broken.mov").string();
    std::ofstream(path("not-an-image.png")) << "text";
    EXPECT_THROW(services.writeStillCarrier(path("not-an-image.png"), broken), ImageTranscoder::StillCarrierError);
    EXPECT_FALSE(fs::exists(broken.destination));
}

TEST_F(DefaultComposerServicesTest, PremultipliedCopiesAreMadeOnceAndOnlyForMoviesWithAlpha) {
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1,format=yuva444p10le", "-c:v",
                             "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le", path("alpha.mov")});
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v", "libx264",
                             "-pix_fmt", "yuv420p", path("opaque.mp4")});
    EXPECT_FALSE(services.premultipliedSource("opaque", path("opaque.mp4")));
    std::ofstream(path("notes.mov")) << "not a movie";
    EXPECT_ANY_THROW(services.premultipliedSource("notes", path("notes.mov")));

    auto copy = services.premultipliedSource("alpha", path("alpha.mov"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(fs::path(*copy).parent_path(), dir.path() / "derived");
    EXPECT_TRUE(firstTrack(*copy, MediaType::video).has_alpha);
    const auto written = fs::last_write_time(*copy);
    fs::last_write_time(*copy, written - std::chrono::hours(1));
    EXPECT_EQ(services.premultipliedSource("alpha", path("alpha.mov")), copy);
    EXPECT_GT(fs::last_write_time(*copy), written - std::chrono::hours(1));  // reused, its use recorded
}

// Decoded samples of a rendered file as interleaved 16-bit stereo.
std::vector<std::int16_t> stereoSamples(const std::string& file) {
    platform::process::SpawnOptions options;
    options.argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-i", file, "-f", "s16le", "-ac", "2", "-"};
    auto result = platform::process::run(options, std::chrono::seconds(60));
    EXPECT_TRUE(result.status.success()) << result.err;
    std::vector<std::int16_t> samples(result.out.size() / 2);
    std::memcpy(samples.data(), result.out.data(), samples.size() * 2);
    return samples;
}

TEST_F(DefaultComposerServicesTest, PannedAudioRendersTheClipSpanWithItsGainsAndIsSharedWhileHeld) {
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=3", "-ac", "2", "-c:a",
                             "aac", path("tone.m4a")});
    Clip clip;
    clip.id = "a";
    clip.trimStartFrame = 30;
    clip.durationFrames = 30;
    clip.audioPan = -1;  // hard left

    auto rendered = services.pannedSource(path("tone.m4a"), clip, 30);
    ASSERT_TRUE(rendered);
    EXPECT_EQ(fs::path(rendered->url).filename(), "audio.caf");
    EXPECT_EQ(fs::status(rendered->directory).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_NEAR(firstTrack(rendered->url, MediaType::audio).time_range.duration().seconds(), 1.0, 0.03);
    const auto samples = stereoSamples(rendered->url);
    ASSERT_GT(samples.size(), 1000u);
    int left = 0, right = 0;
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        left = std::max(left, std::abs(static_cast<int>(samples[i])));
        right = std::max(right, std::abs(static_cast<int>(samples[i + 1])));
    }
    EXPECT_GT(left, 1000);
    EXPECT_EQ(right, 0);

    EXPECT_EQ(services.pannedSource(path("tone.m4a"), clip, 30), rendered);
    clip.audioPan = 1;
    EXPECT_NE(services.pannedSource(path("tone.m4a"), clip, 30)->directory, rendered->directory);
    EXPECT_THROW(services.pannedSource(path("missing.m4a"), clip, 30), AudioPanSourceFailure);
}

}  // namespace
}  // namespace klavora::editor
