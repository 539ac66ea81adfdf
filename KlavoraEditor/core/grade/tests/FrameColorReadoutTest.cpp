#include "KlavoraEditor/core/grade/FrameColorReadout.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace klavora::editor {
namespace {

struct Frame {
    std::vector<std::uint8_t> bytes;
    FramePixels pixels;
};

Frame flat(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Frame f;
    for (int i = 0; i < w * h; ++i) f.bytes.insert(f.bytes.end(), {r, g, b, 255});
    f.pixels = {f.bytes.data(), w, h, w * 4, FramePixels::Order::rgba};
    return f;
}

float sum(const auto& values) { return std::accumulate(values.begin(), values.end(), 0.0F); }

TEST(FrameColorReadout, RefusesWhatHasNoPixels) {
    const Frame f = flat(4, 4, 0, 0, 0);
    EXPECT_FALSE(FrameColorReadout::measure(f.pixels, 0));
    FramePixels empty = f.pixels;
    empty.width = 0;
    EXPECT_FALSE(FrameColorReadout::measure(empty, 16));
    EXPECT_EQ(percentileIndex(65536, 0.02F), 1310);
    EXPECT_EQ(percentileIndex(65536, 0.98F), 64224);
}

TEST(FrameColorReadout, FlatFrames) {
    const auto grey = *FrameColorReadout::measure(flat(64, 32, 128, 128, 128).pixels, 16);
    EXPECT_EQ(grey.luminance.black, grey.luminance.white);
    EXPECT_NEAR(grey.luminance.mean, 128 / 255.0F, 1e-5);
    EXPECT_FLOAT_EQ(*std::max_element(grey.luminance.histogram.begin(), grey.luminance.histogram.end()), 1);
    EXPECT_EQ(grey.chroma.saturation, 0);
    EXPECT_EQ(grey.chroma.colorfulFraction, 0);
    EXPECT_EQ(sum(grey.chroma.histogram), 0);

    const auto white = *FrameColorReadout::measure(flat(8, 8, 255, 255, 255).pixels, 8);
    EXPECT_EQ(white.luminance.histogram[15], 1);
    EXPECT_EQ(white.luminance.clipped, (FrameColorReadout::Vector2{0, 1}));
    EXPECT_EQ(white.channels.highlights, (FrameColorReadout::Vector3{1, 1, 1}));
    EXPECT_EQ(white.channels.shadows, (FrameColorReadout::Vector3{0, 0, 0}));
    EXPECT_EQ(white.channels.white, (FrameColorReadout::Vector3{1, 1, 1}));

    const auto black = *FrameColorReadout::measure(flat(8, 8, 0, 0, 0).pixels, 8);
    EXPECT_EQ(black.luminance.clipped, (FrameColorReadout::Vector2{1, 0}));
    EXPECT_EQ(black.luminance.histogram[0], 1);
}

TEST(FrameColorReadout, HueSectorsAndCast) {
    struct Case {
        std::uint8_t r, g, b;
        std::size_t sector;
    };
    for (const Case& c : {Case{255, 0, 0, 0}, {255, 255, 0, 2}, {0, 255, 0, 4}, {0, 255, 255, 6}, {0, 0, 255, 8},
                          {255, 0, 255, 10}}) {
        const auto readout = *FrameColorReadout::measure(flat(8, 8, c.r, c.g, c.b).pixels, 8);
        EXPECT_FLOAT_EQ(readout.chroma.histogram[c.sector], 1) << int(c.r) << int(c.g) << int(c.b);
    }
    const auto red = *FrameColorReadout::measure(flat(8, 8, 255, 0, 0).pixels, 8);
    EXPECT_FLOAT_EQ(red.chroma.warmth, 1);
    EXPECT_FLOAT_EQ(red.chroma.tint, -0.5F);
    EXPECT_FLOAT_EQ(FrameColorReadout::measure(flat(8, 8, 0, 255, 0).pixels, 8)->chroma.tint, 1);
    EXPECT_FLOAT_EQ(FrameColorReadout::measure(flat(8, 8, 0, 0, 255).pixels, 8)->chroma.warmth, -1);
}

TEST(FrameColorReadout, PercentilesOfAGradient) {
    // A horizontal ramp, twice as wide as tall, in BGRA: the square sampling keeps every column's level.
    const int w = 512, h = 256;
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto v = static_cast<std::uint8_t>(x / 2);
            bytes.insert(bytes.end(), {v, v, v, 255});
        }
    const auto readout = *FrameColorReadout::measure({bytes.data(), w, h, w * 4, FramePixels::Order::bgra}, 256);
    // 256 columns of 256 samples each: rank 1310 is in column 5, rank 64224 in column 250.
    EXPECT_NEAR(readout.luminance.black, 5 / 255.0F, 1e-5);
    EXPECT_NEAR(readout.luminance.white, 250 / 255.0F, 1e-5);
    EXPECT_NEAR(readout.channels.black[0], 5 / 255.0F, 1e-6);
    EXPECT_NEAR(readout.channels.white[2], 250 / 255.0F, 1e-6);
    EXPECT_NEAR(sum(readout.luminance.histogram), 1, 1e-5);
}

} // namespace
} // namespace klavora::editor
