// Frames of a real timeline drawn by the compositor against the same pictures made independently by
// the ffmpeg command line (xfade, overlay, blend) from the same files.

#include "KlavoraEditor/engine/render/tests/RenderTestMedia.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace klavora::editor {
namespace {

using rendertest::videoClip;
using rendertest::videoTrack;

constexpr int kW = 320;
constexpr int kH = 240;

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Difference {
    double mean = 0;
    double farShare = 0;  // share of channel values more than 24 levels off
};

// Per-channel differences between a BGRA frame and an RGB24 reference frame.
Difference compare(const platform::media::VideoFrame& frame, const std::uint8_t* rgb) {
    std::vector<int> diffs;
    diffs.reserve(static_cast<std::size_t>(kW) * kH * 3);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const std::uint8_t* p = frame.pixels.data() + static_cast<std::size_t>(y) * frame.stride + x * 4;
            const std::uint8_t* r = rgb + (static_cast<std::size_t>(y) * kW + x) * 3;
            diffs.push_back(std::abs(p[2] - r[0]));
            diffs.push_back(std::abs(p[1] - r[1]));
            diffs.push_back(std::abs(p[0] - r[2]));
        }
    }
    Difference d;
    double sum = 0;
    std::size_t far = 0;
    for (int v : diffs) {
        sum += v;
        if (v > 24) ++far;
    }
    d.mean = sum / static_cast<double>(diffs.size());
    d.farShare = static_cast<double>(far) / static_cast<double>(diffs.size());
    return d;
}

TEST(FrameCompositorReference, TimelineMatchesFfmpegFilters) {
    testsupport::TempDir dir;
    const std::string a = rendertest::makeMovie(dir.path(), "a", "testsrc2", 3);
    const std::string b = rendertest::makeMovie(dir.path(), "b", "smptebars", 3);
    const std::string c = rendertest::makeMovie(dir.path(), "c", "testsrc", 5);

    // V1: a for 2 s, then b entering with a half-second cross-dissolve over a's handle.
    // V2: c at half size in the top-right corner at 50% opacity.
    // V3: c at half size in the bottom-left corner, screen-blended at 50% opacity.
    Timeline timeline;
    timeline.id = "t";
    timeline.fps = 30;
    timeline.width = kW;
    timeline.height = kH;
    Clip first = videoClip("first", "a", 0, 60);
    first.trimEndFrame = 30;  // the rest of the source plays on under the dissolve
    Clip second = videoClip("second", "b", 60, 60);
    second.trimEndFrame = 30;
    second.incomingTransition = Transition{TransitionKind::crossDissolve, 15, {}};
    Clip pip = videoClip("pip", "c", 0, 120);
    pip.transform = Transform{0.75, 0.25, 0.5, 0.5, 0, false, false};
    pip.opacity = 0.5;
    pip.trimEndFrame = 30;
    Clip screen = videoClip("screen", "c", 0, 120);
    screen.trimEndFrame = 30;
    screen.transform = Transform{0.25, 0.75, 0.5, 0.5, 0, false, false};
    screen.opacity = 0.5;
    screen.blendMode = BlendMode::screen;
    // Tracks are listed top first.
    timeline.tracks = {videoTrack("v3", {screen}), videoTrack("v2", {pip}), videoTrack("v1", {first, second})};

    const ComposedTimeline composed =
        rendertest::compose(timeline, {{"a", a}, {"b", b}, {"c", c}}, dir.path() / "derived");
    ASSERT_TRUE(composed.offlineMediaRefs.empty());

    // The reference: everything converted to RGB first (bilinear chroma, like the frame source), the
    // pictures halved with an area filter (what a bilinear sample at exact half size averages), the
    // dissolve by xfade, the 50% picture by overlay of a half-alpha copy, the screen blend by blend.
    const std::filesystem::path reference = dir.path() / "reference.rgb";
    testsupport::run_ffmpeg(
        {"-i", a, "-i", b, "-i", c, "-filter_complex",
         "sws_flags=bilinear;"
         "[0:v]format=gbrp,trim=end_frame=75,setpts=PTS-STARTPTS[a];"
         "[1:v]format=gbrp,trim=end_frame=60,setpts=PTS-STARTPTS[b];"
         "[a][b]xfade=transition=fade:duration=0.5:offset=2,format=gbrp[base];"
         "[2:v]format=gbrp,split[c1][c2];"
         "[c1]scale=160:120:flags=area,format=rgba,colorchannelmixer=aa=0.5[half];"
         "[base][half]overlay=x=160:y=0:format=rgb,format=gbrp,split[v1][v1c];"
         "[v1c]crop=160:120:0:120[under];"
         "[c2]scale=160:120:flags=area,format=gbrp[small];"
         "[under][small]blend=all_mode=screen:all_opacity=0.5,format=gbrp[blended];"
         "[v1][blended]overlay=x=0:y=120:format=rgb,format=rgb24[out]",
         "-map", "[out]", "-frames:v", "120", "-f", "rawvideo", "-pix_fmt", "rgb24", reference.string()});
    const std::vector<std::uint8_t> frames = readFile(reference);
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(kW) * kH * 3 * 120);

    platform::media::ffmpeg::FfmpegFrameSource source;
    render::FrameCompositor compositor(std::make_shared<render::TileWorkers>(4));
    // Tolerance: both sides decode the same files, so what differs is rounding (8-bit steps in ffmpeg's
    // filters against float here), the alpha of the half-transparent copy (128/255, not exactly 0.5)
    // and the vertical chroma interpolation of the RGB conversion, which differs along sharp colour
    // edges only (the test patterns are full of them). Those give a mean near one level and about 1% of
    // values off by more than 24 levels, all on edges. A real fault (a wrong mode, opacity, placement,
    // stacking or dissolve progress) changes a whole quarter of the frame or more by tens of levels.
    for (std::int64_t frame : {10, 59, 60, 64, 70, 74, 90}) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        auto drawn = rendertest::renderFrame(composed, frame, 30, source, compositor);
        ASSERT_TRUE(drawn);
        ASSERT_EQ(drawn->width, kW);
        ASSERT_EQ(drawn->height, kH);
        const Difference d = compare(*drawn, frames.data() + static_cast<std::size_t>(frame) * kW * kH * 3);
        EXPECT_LT(d.mean, 1.5);
        EXPECT_LT(d.farShare, 0.02);
    }
}

}  // namespace
}  // namespace klavora::editor
