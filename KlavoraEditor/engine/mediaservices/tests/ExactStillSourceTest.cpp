#include "KlavoraEditor/core/model/ClipDerivationError.h"
#include "KlavoraEditor/engine/mediaservices/ExactStillSource.h"
#include "KlavoraEditor/engine/mediaservices/OpenGOPStills.h"
#include "platform/media/ffmpeg/ffmpeg_asset_loader.h"
#include "platform/media/ffmpeg/ffmpeg_frame_source.h"
#include "platform/media/ffmpeg/ffmpeg_lead_in.h"

#include "testsupport/ffmpeg.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;

MediaReadBackend ffmpegBackend() {
    MediaReadBackend backend;
    backend.assets = std::make_shared<platform::media::ffmpeg::FfmpegAssetLoader>();
    backend.frames = [] { return std::make_shared<platform::media::ffmpeg::FfmpegFrameSource>(); };
    backend.leadIns = [](const platform::media::AssetTrack& track, const platform::media::MediaTime& time) {
        return platform::media::ffmpeg::decode_lead_in(track.asset_path(), track.track_id(), time);
    };
    return backend;
}

// 25 fps, a key picture every 25 frames, three B-frames; `gop` chooses open or closed groups.
fs::path movie(const fs::path& dir, const std::string& gop, int bframes = 3) {
    const fs::path out = dir / ("still-" + gop + "-" + std::to_string(bframes) + ".mp4");
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t", "3", "-c:v", "libx264",
                             "-x264-params",
                             "keyint=25:min-keyint=25:scenecut=0:b-pyramid=0:bframes=" + std::to_string(bframes) +
                                 ":open-gop=" + gop,
                             "-pix_fmt", "yuv420p", out.string()});
    return out;
}

double middleOf(int frame) { return (frame + 0.5) / 25.0; }

TEST(ExactStillSource, LeadingPicturesOfOpenGroupsDecodeFromTheGroupBefore) {
    testsupport::TempDir dir;
    const auto backend = ffmpegBackend();
    const auto track = backend.assets->load(movie(dir.path(), "1").string())->tracks(platform::media::MediaType::video).at(0);

    // Frames 22 to 24 are decoded after the key picture of frame 25 and shown before it.
    for (int frame : {22, 23, 24}) {
        const auto need = OpenGOPStills::need(backend, *track, middleOf(frame));
        ASSERT_TRUE(need.readerStart) << frame;
        EXPECT_LE(*need.readerStart, middleOf(frame));
        EXPECT_LT(*need.readerStart, 22 / 25.0) << frame;  // a picture of the group before
    }
    for (int frame : {0, 25, 26, 30, 49 + 1})
        EXPECT_EQ(OpenGOPStills::need(backend, *track, middleOf(frame)), OpenGOPStills::Need{}) << frame;

    // The stills equal what a decode from the start shows, whichever path they take.
    TrackPictures forward(track, backend.frames(), 0, 0);
    std::vector<std::vector<std::uint8_t>> expected;
    for (int frame = 0; frame < 75; ++frame) expected.push_back(forward.pictureAt(middleOf(frame))->pixels);
    ExactStillSource stills(track, backend, 0, 0);
    for (int frame : {72, 48, 47, 46, 24, 23, 22, 21, 0}) {
        auto picture = stills.image(middleOf(frame));
        EXPECT_TRUE(picture->pixels == expected[static_cast<std::size_t>(frame)]) << frame;
        auto read = stills.readImage(0, middleOf(frame));
        EXPECT_TRUE(read->pixels == expected[static_cast<std::size_t>(frame)]) << frame;
    }
}

TEST(ExactStillSource, ClosedGroupsUseTheGeneratorAndStillsAreScaledDown) {
    testsupport::TempDir dir;
    const auto backend = ffmpegBackend();
    const auto track = backend.assets->load(movie(dir.path(), "0", 0).string())->tracks(platform::media::MediaType::video).at(0);
    for (int frame : {0, 12, 24, 25, 26, 50, 74})
        EXPECT_FALSE(OpenGOPStills::need(backend, *track, middleOf(frame)).readerStart) << frame;

    ExactStillSource small(track, backend, 160, 160);
    auto picture = small.image(middleOf(30));
    EXPECT_EQ(picture->width, 160);
    EXPECT_EQ(picture->height, 120);
    ExactStillSource whole(track, backend, 0, 0);
    EXPECT_EQ(whole.readImage(1.0, middleOf(30))->width, 320);

    // Before the first picture and after the last nothing is shown.
    for (double seconds : {-1.0, 10.0}) {
        try {
            whole.image(seconds);
            FAIL() << seconds;
        } catch (const ClipDerivationError& error) {
            EXPECT_STREQ(error.what(), "The frame could not be read.");
        }
    }
}

}  // namespace
}  // namespace klavora::editor
