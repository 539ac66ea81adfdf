// Colour-tool measurements on synthetic pictures: key hue at a point and a corner, greys refused,
// hue bins, tone histograms on one scale, and fitting a frame into the measuring size.
#include "KlavoraEditor/engine/playback/FrameSampling.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using platform::media::VideoFrame;

// A picture of `width` x `height` whose left half is `left` and right half `right` (r, g, b bytes).
VideoFrame halves(int width, int height, std::array<int, 3> left, std::array<int, 3> right) {
    VideoFrame f;
    f.width = width;
    f.height = height;
    f.stride = width * 4;
    f.pixels.resize(static_cast<std::size_t>(f.stride) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto& c = x < width / 2 ? left : right;
            auto* p = f.pixels.data() + static_cast<std::size_t>(y) * f.stride + static_cast<std::size_t>(x) * 4;
            p[0] = static_cast<std::uint8_t>(c[2]);
            p[1] = static_cast<std::uint8_t>(c[1]);
            p[2] = static_cast<std::uint8_t>(c[0]);
            p[3] = 255;
        }
    return f;
}

TEST(FrameSampling, KeyHueNeedsSaturation) {
    const VideoFrame frame = halves(100, 60, {0, 200, 0}, {128, 128, 128});
    EXPECT_NEAR(*FrameSampling::keyHue(frame, 0.2, 0.5), 1.0 / 3, 1e-9);  // green
    EXPECT_NEAR(*FrameSampling::keyHue(frame, 0, 0), 1.0 / 3, 1e-9);      // the square is cut at the corner
    EXPECT_FALSE(FrameSampling::keyHue(frame, 0.8, 0.5));                 // grey
}

TEST(FrameSampling, HueBinsAndToneHistograms) {
    const VideoFrame red = halves(64, 32, {255, 0, 0}, {255, 0, 0});
    const auto hues = *FrameSampling::hueHistogram(red, 96);
    EXPECT_FLOAT_EQ(hues[0], 1.0f);
    EXPECT_FLOAT_EQ(*std::max_element(hues.begin() + 1, hues.end()), 0.0f);
    const VideoFrame grey = halves(64, 32, {128, 128, 128}, {0, 0, 0});
    const auto none = *FrameSampling::hueHistogram(grey, 96);
    EXPECT_FLOAT_EQ(*std::max_element(none.begin(), none.end()), 0.0f);

    const VideoFrame mid = halves(64, 32, {128, 128, 128}, {128, 128, 128});
    const auto tones = *FrameSampling::toneHistograms(mid, 256);
    for (const auto* list : {&tones.luma, &tones.red, &tones.green, &tones.blue}) {
        ASSERT_EQ(list->size(), 256u);
        EXPECT_EQ(std::max_element(list->begin(), list->end()) - list->begin(), 128);
        EXPECT_FLOAT_EQ((*list)[128], 1.0f);
    }
    EXPECT_FALSE(FrameSampling::toneHistograms(VideoFrame{}, 256));
}

TEST(FrameSampling, FramesAreFittedIntoTheMeasuringSize) {
    const VideoFrame big = halves(1920, 1080, {255, 0, 0}, {0, 0, 255});
    const VideoFrame small = FrameSampling::fitWithin(big, 320, 180);
    EXPECT_EQ(small.width, 320);
    EXPECT_EQ(small.height, 180);
    EXPECT_EQ(small.pixels[2], 255);  // the left half is still red
    EXPECT_EQ(FrameSampling::fitWithin(small, 320, 180).width, 320);
}

}  // namespace
}  // namespace klavora::editor
