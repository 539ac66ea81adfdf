// Single frames as PNG from ffmpeg-made media: a timeline frame, a rotated phone video, an image
// with an orientation tag, a source replaced while it renders, and freeze frames.
#include "KlavoraEditor/engine/derived/FrameImageCapture.h"

#include "KlavoraEditor/engine/composer/DefaultComposerServices.h"
#include "KlavoraEditor/engine/session/ClipDerivationError.h"
#include "testsupport/ffmpeg.h"
#include "testsupport/temp_dir.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;

QImage decoded(const std::string& png) {
    QImage image;
    image.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG");
    return image;
}

class Capture : public ::testing::Test {
protected:
    void SetUp() override {
        backend = FrameBackend::standard(std::make_shared<DefaultComposerServices>((dir.path() / "derived").string()), 2);
        // Red for the first second, blue after: a frame number shows which second it came from.
        movie = dir.path() / "clip.mp4";
        testsupport::run_ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=160x120:rate=30:duration=1", "-f", "lavfi", "-i",
                                 "color=c=blue:size=160x120:rate=30:duration=1", "-filter_complex",
                                 "[0][1]concat=n=2:v=1", "-c:v", "libx264", "-pix_fmt", "yuv420p", movie.string()});
    }
    testsupport::TempDir dir;
    fs::path movie;
    FrameBackend backend;
};

TEST_F(Capture, ASourceFrameAtItsExactTime) {
    for (auto [seconds, red] : {std::pair{0.5, true}, {1.5, false}}) {
        const auto rendered =
            FrameImageCapture::render({FrameImageCapture::SourceFrame{movie, 7, seconds, MediaKind::video}}, backend);
        EXPECT_EQ(rendered.frame, 7);
        EXPECT_EQ(rendered.width, 160);
        EXPECT_EQ(rendered.height, 120);
        const QColor c = decoded(rendered.png).pixelColor(80, 60);
        EXPECT_GT(red ? c.red() : c.blue(), 200);
        EXPECT_LT(red ? c.blue() : c.red(), 40);
    }
}

TEST_F(Capture, APortraitPhoneVideoComesOutUpright) {
    // Stored 160x120 (left half white), tagged to be shown turned a quarter counter-clockwise.
    const fs::path phone = dir.path() / "phone.mp4";
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "color=c=black:size=160x120:duration=1", "-vf",
                             "drawbox=x=0:y=0:w=80:h=120:color=white:t=fill", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                             dir.path().string() + "/flat.mp4"});
    testsupport::run_ffmpeg({"-i", dir.path().string() + "/flat.mp4", "-c", "copy", "-metadata:s:v:0", "rotate=90",
                             phone.string()});
    const auto rendered =
        FrameImageCapture::render({FrameImageCapture::SourceFrame{phone, 0, 0.2, MediaKind::video}}, backend);
    EXPECT_EQ(rendered.width, 120);
    EXPECT_EQ(rendered.height, 160);
    const QImage image = decoded(rendered.png);
    // The white left half, turned as ffmpeg shows it, is the bottom half.
    EXPECT_LT(qGray(image.pixel(60, 20)), 50);
    EXPECT_GT(qGray(image.pixel(60, 140)), 200);
}

TEST_F(Capture, AnImageFileAtFullSizeAndAnUnreadableOne) {
    const fs::path still = dir.path() / "still.png";
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "color=c=green:size=64x32", "-frames:v", "1", still.string()});
    const auto rendered = FrameImageCapture::render({FrameImageCapture::SourceFrame{still, 3, 0, MediaKind::image}}, backend);
    EXPECT_EQ(rendered.width, 64);
    EXPECT_EQ(rendered.height, 32);
    EXPECT_GT(decoded(rendered.png).pixelColor(10, 10).green(), 100);

    const fs::path broken = dir.path() / "broken.png";
    std::ofstream(broken) << "not an image";
    EXPECT_THROW(
        {
            try {
                FrameImageCapture::render({FrameImageCapture::SourceFrame{broken, 0, 0, MediaKind::image}}, backend);
            } catch (const ClipDerivationError& e) {
                EXPECT_EQ(e.message(), "This image could not be read.");
                throw;
            }
        },
        ClipDerivationError);
}

TEST_F(Capture, ASourceChangedWhileRenderingIsRefused) {
    const fs::path still = dir.path() / "still.png";
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "color=c=green:size=64x32", "-frames:v", "1", still.string()});
    // The cancellation check runs between rendering and verifying: the file is touched right there.
    auto touch = [&] {
        fs::last_write_time(still, fs::last_write_time(still) + std::chrono::seconds(3));
        return false;
    };
    try {
        FrameImageCapture::render({FrameImageCapture::SourceFrame{still, 0, 0, MediaKind::image}}, backend, touch);
        FAIL() << "a changed source was encoded";
    } catch (const ClipDerivationError& e) {
        EXPECT_EQ(e.message(), "Source media changed while the frame was being rendered. Try saving the frame again.");
    }
}

TEST_F(Capture, ATimelineFrameAndFreezeFrames) {
    Clip clip;
    clip.id = "c";
    clip.mediaRef = "m";
    clip.mediaType = MediaKind::video;
    clip.startFrame = 10;
    clip.trimStartFrame = 15;  // the clip shows the movie from 0.5 s on
    clip.durationFrames = 40;
    Track track;
    track.id = "v";
    track.clips = {clip};
    Timeline timeline;
    timeline.id = "t";
    timeline.fps = 30;
    timeline.width = 320;
    timeline.height = 240;
    timeline.tracks = {track};
    TimelineLookups lookups;
    lookups.urls["m"] = movie.string();
    lookups.sizes["m"] = {160, 120};
    // Timeline frame 40 is source second 1.5: blue, scaled to the canvas.
    const auto shown = FrameImageCapture::render({FrameImageCapture::TimelineFrame{timeline, 40, lookups}}, backend);
    EXPECT_EQ(shown.width, 320);
    EXPECT_GT(decoded(shown.png).pixelColor(160, 120).blue(), 200);

    const auto early = FrameImageCapture::freezeFrame(clip, 20, 30, movie, backend);  // source 0.833 s
    EXPECT_EQ(early.frame, 20);
    EXPECT_EQ(early.width, 160);
    EXPECT_GT(decoded(early.png).pixelColor(80, 60).red(), 200);
    const auto late = FrameImageCapture::freezeFrame(clip, 45, 30, movie, backend);  // source 1.667 s
    EXPECT_GT(decoded(late.png).pixelColor(80, 60).blue(), 200);
    try {
        FrameImageCapture::freezeFrame(clip, 50, 30, movie, backend);
        FAIL() << "a frame past the clip's end was frozen";
    } catch (const ClipDerivationError& e) {
        EXPECT_EQ(e.message(), "The clip has no playable source frame at this position.");
    }
}

}  // namespace
}  // namespace klavora::editor
