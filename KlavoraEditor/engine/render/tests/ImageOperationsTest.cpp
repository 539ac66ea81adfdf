// The picture operations on small pictures whose right answers can be worked out by hand.

#include "KlavoraEditor/engine/render/ImageOperations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace klavora::editor::render {
namespace {

TileWorkers& workers() {
    static TileWorkers pool(4);
    return pool;
}

double totalAlpha(const RgbaImage& image) {
    double sum = 0;
    for (int y = image.extent().y; y < image.extent().bottom(); ++y)
        for (int x = image.extent().x; x < image.extent().right(); ++x) sum += image.at(x, y).a;
    return sum;
}

TEST(ImageOperations, TileWorkersCoverEveryRowOnce) {
    TileWorkers pool(8);
    std::vector<int> hits(1000, 0);
    for (int round = 0; round < 20; ++round)
        pool.forRows(0, 1000, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) ++hits[static_cast<std::size_t>(y)];
        });
    for (int h : hits) ASSERT_EQ(h, 20);
}

TEST(ImageOperations, SeparableBlendModesFollowTheirFormulas) {
    const Rgba source{0.6f, 0.2f, 0.9f, 1};
    const Rgba backdrop{0.5f, 0.4f, 0.1f, 1};
    struct Case {
        BlendMode mode;
        std::array<float, 3> expected;
    };
    const Case cases[] = {
        {BlendMode::multiply, {0.30f, 0.08f, 0.09f}},
        {BlendMode::screen, {0.80f, 0.52f, 0.91f}},
        {BlendMode::darken, {0.5f, 0.2f, 0.1f}},
        {BlendMode::lighten, {0.6f, 0.4f, 0.9f}},
        {BlendMode::difference, {0.1f, 0.2f, 0.8f}},
        {BlendMode::exclusion, {0.5f, 0.44f, 0.82f}},
        {BlendMode::overlay, {0.6f, 0.16f, 0.18f}},       // backdrop decides: <= 0.5 multiplies twice
        {BlendMode::hardLight, {0.6f, 0.16f, 0.82f}},     // source decides
        {BlendMode::colorDodge, {1.0f, 0.5f, 1.0f}},
        {BlendMode::colorBurn, {0.1666667f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(blendModeString(c.mode)));
        const Rgba r = blendPixel(c.mode, source, backdrop);
        EXPECT_NEAR(r.r, c.expected[0], 1e-5);
        EXPECT_NEAR(r.g, c.expected[1], 1e-5);
        EXPECT_NEAR(r.b, c.expected[2], 1e-5);
        EXPECT_FLOAT_EQ(r.a, 1);
    }
}

TEST(ImageOperations, NonSeparableModesKeepTheRightComponent) {
    const Rgba grey{0.5f, 0.5f, 0.5f, 1};
    const Rgba red{1, 0, 0, 1};
    // Luminosity of grey onto red keeps red's hue with grey's luminance (0.5).
    const Rgba lum = blendPixel(BlendMode::luminosity, grey, red);
    EXPECT_NEAR(0.3 * lum.r + 0.59 * lum.g + 0.11 * lum.b, 0.5, 1e-5);
    EXPECT_GT(lum.r, lum.g);
    // Color of red onto grey: red's hue at grey's luminance.
    const Rgba color = blendPixel(BlendMode::color, red, grey);
    EXPECT_NEAR(0.3 * color.r + 0.59 * color.g + 0.11 * color.b, 0.5, 1e-5);
    // Saturation of grey (none) onto red gives a grey.
    const Rgba sat = blendPixel(BlendMode::saturation, grey, red);
    EXPECT_NEAR(sat.r, sat.g, 1e-5);
    EXPECT_NEAR(sat.g, sat.b, 1e-5);
    // A transparent source leaves the backdrop; a source over nothing is itself.
    const Rgba none = blendPixel(BlendMode::multiply, Rgba{}, red);
    EXPECT_FLOAT_EQ(none.r, 1);
    const Rgba alone = blendPixel(BlendMode::multiply, Rgba{0.25f, 0, 0, 0.5f}, Rgba{});
    EXPECT_FLOAT_EQ(alone.r, 0.25f);
    EXPECT_FLOAT_EQ(alone.a, 0.5f);
}

TEST(ImageOperations, TransformPlacesAndScalesPictures) {
    RgbaImage src = solidColor({1, 0, 0, 1}, {0, 0, 4, 4});
    // Half size at (10, 10): a 2x2 opaque block, soft only outside it.
    const RgbaImage half = transformImage(
        src, AffineTransform::scale(0.5, 0.5).then(AffineTransform::translation(10, 10)), {0, 0, 40, 40}, workers());
    EXPECT_FLOAT_EQ(half.at(10, 10).a, 1);
    EXPECT_FLOAT_EQ(half.at(11, 11).a, 1);
    EXPECT_FLOAT_EQ(half.at(12, 12).a, 0);
    EXPECT_FLOAT_EQ(half.at(9, 9).a, 0);
    // A whole-pixel move copies exactly and keeps to the bounds.
    const RgbaImage moved = transformImage(src, AffineTransform::translation(-2, 0), {0, 0, 40, 40}, workers());
    EXPECT_EQ(moved.extent(), (PixelRect{0, 0, 2, 4}));
    // A singular matrix draws nothing.
    EXPECT_TRUE(transformImage(src, AffineTransform::scale(0, 1), {0, 0, 40, 40}, workers()).empty());
}

TEST(ImageOperations, BlursKeepWhatTheySpread) {
    RgbaImage dot = solidColor({1, 1, 1, 1}, {20, 20, 2, 2});
    const RgbaImage open = gaussianBlur(dot, 3, workers());
    EXPECT_GT(open.extent().width, 2);
    EXPECT_NEAR(totalAlpha(open), 4.0, 1e-3);
    EXPECT_LT(open.at(20, 20).a, 1);
    // Clamped: a flat picture stays flat up to its edges.
    const RgbaImage flat = gaussianBlur(solidColor({0.5f, 0.5f, 0.5f, 1}, {0, 0, 10, 10}), 4, workers(), true,
                                        {0, 0, 10, 10});
    EXPECT_EQ(flat.extent(), (PixelRect{0, 0, 10, 10}));
    EXPECT_NEAR(flat.at(0, 0).r, 0.5, 1e-5);
    const RgbaImage streak = motionBlur(dot, 4, false, workers());
    EXPECT_NEAR(totalAlpha(streak), 4.0, 1e-3);
    EXPECT_EQ(streak.extent().height, 2);
}

TEST(ImageOperations, MasksAndWipe) {
    // A rounded rectangle with half-side radius is a circle: corners out, centre and edge middles in.
    const RgbaImage circle = roundedRectangleMask({0, 0, 20, 20}, 10);
    EXPECT_FLOAT_EQ(circle.at(0, 0).a, 0);
    EXPECT_FLOAT_EQ(circle.at(10, 10).a, 1);
    EXPECT_GT(circle.at(10, 0).a, 0.4);
    // A radial ramp never has zero width.
    const RgbaImage ring = radialGradientMask({10, 10}, 5, 5.001, 1, 1, {0, 0, 20, 20});
    EXPECT_FLOAT_EQ(ring.at(10, 10).a, 1);
    EXPECT_FLOAT_EQ(ring.at(19, 10).a, 0);
    // A wipe from the right (direction 0) halfway keeps the right half.
    const RgbaImage wiped = linearWipe(solidColor({1, 1, 1, 1}, {0, 0, 100, 10}), 0, 0.5, 0, {0, 0, 100, 10}, workers());
    EXPECT_FLOAT_EQ(wiped.at(90, 5).a, 1);
    EXPECT_FLOAT_EQ(wiped.at(10, 5).a, 0);
}

TEST(ImageOperations, ColourMatrixAndToneCurvesActOnStraightColour) {
    RgbaImage half = solidColor({0.25f, 0.25f, 0.25f, 0.5f}, {0, 0, 2, 2});
    ColorMatrix black;
    black.r = black.g = black.b = {0, 0, 0, 0};
    black.a = {0, 0, 0, 0.5f};
    applyColorMatrix(half, black, workers());
    EXPECT_FLOAT_EQ(half.at(0, 0).r, 0);
    EXPECT_FLOAT_EQ(half.at(0, 0).a, 0.25f);
    RgbaImage mid = solidColor({0.25f, 0.25f, 0.25f, 0.5f}, {0, 0, 1, 1});  // straight 0.5
    srgbToLinear(mid, workers());
    EXPECT_NEAR(mid.at(0, 0).r / 0.5, 0.21404, 1e-4);
    linearToSrgb(mid, workers());
    EXPECT_NEAR(mid.at(0, 0).r, 0.25, 1e-5);
}

TEST(ImageOperations, FramesRoundTripThroughPictures) {
    platform::media::VideoFrame frame;
    frame.width = 2;
    frame.height = 1;
    frame.stride = 12;  // padded rows
    frame.pixels = {10, 20, 30, 255, 0, 0, 200, 128, 0, 0, 0, 0};
    const RgbaImage image = imageFromFrame(frame, workers());
    EXPECT_NEAR(image.at(0, 0).r, 30 / 255.0, 1e-6);
    EXPECT_NEAR(image.at(1, 0).r, 200 / 255.0 * 128 / 255.0, 1e-6);  // premultiplied
    const auto back = frameFromImage(image, {0, 0, 2, 1}, workers());
    EXPECT_EQ(back->pixels[0], 10);
    EXPECT_EQ(back->pixels[2], 30);
    EXPECT_EQ(back->pixels[7], 128);
    platform::media::VideoFrame truncated = frame;
    truncated.pixels.resize(5);
    EXPECT_TRUE(imageFromFrame(truncated, workers()).empty());

    // Every byte value, the halfway points between them and values outside 0 ... 1 round and clamp.
    RgbaImage ramp(PixelRect{0, 0, 700, 1});
    for (int x = 0; x < 700; ++x)
        for (int c = 0; c < 4; ++c) ramp.row(0)[x * 4 + c] = (x - 40 + c * 0.25f) / 2.0f / 255.0f;
    const auto bytes = frameFromImage(ramp, {0, 0, 700, 1}, workers());
    for (int x = 0; x < 700; ++x)
        for (int c = 0; c < 4; ++c) {
            const float v = ramp.row(0)[x * 4 + c];
            const auto expected = static_cast<std::uint8_t>(std::clamp(v * 255.0f + 0.5f, 0.0f, 255.0f));
            ASSERT_EQ(bytes->pixels[static_cast<std::size_t>(x) * 4 + (c == 3 ? 3 : 2 - c)], expected) << x << " " << c;
        }
}

// Placements without rotation take drawFrame's per-axis positions; they must give the same bits as
// the general loop, for every blend, scale, flip, fraction and clipped edge.
TEST(ImageOperations, AxisAlignedDrawingMatchesTheGeneralLoop) {
    platform::media::VideoFrame frame;
    frame.width = 37;
    frame.height = 23;
    frame.stride = 37 * 4 + 8;
    frame.pixels.resize(static_cast<std::size_t>(frame.stride) * 23);
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) frame.pixels[i] = static_cast<std::uint8_t>((i * 7919 + i / 5) % 256);
    const AffineTransform placements[] = {
        {1, 0, 0, 1, 0, 0},        {1, 0, 0, 1, 3.25, -2.5},   {0.9, 0, 0, 0.8, 5.3, 4.1},
        {2.5, 0, 0, 1.7, -6, 3.7}, {-1.3, 0, 0, 1.1, 40, 2},   {0.5, 0, 0, -0.75, 1.5, 30},
        {1.5, 0, 0, 1.5, 30, 20},  // hangs over the canvas's right and bottom edges
    };
    const PixelRect crops[] = {{0, 0, 37, 23}, {3, 2, 30, 17}};
    for (BlendMode mode : {BlendMode::normal, BlendMode::screen, BlendMode::luminosity})
        for (const auto& m : placements)
            for (const auto& crop : crops)
                for (float alpha : {1.0f, 0.6f}) {
                    RgbaImage fast = solidColor({0.2f, 0.1f, 0.3f, 0.9f}, {0, 0, 50, 40});
                    RgbaImage general = solidColor({0.2f, 0.1f, 0.3f, 0.9f}, {0, 0, 50, 40});
                    drawFrame(fast, frame, crop, m, alpha, mode, workers(), true);
                    drawFrame(general, frame, crop, m, alpha, mode, workers(), false);
                    ASSERT_EQ(0, std::memcmp(fast.data(), general.data(), general.rowFloats() * 40 * sizeof(float)))
                        << "mode " << static_cast<int>(mode) << " scale " << m.a << "," << m.d << " at " << m.tx << ","
                        << m.ty << " alpha " << alpha;
                    ASSERT_NE(0, std::memcmp(fast.data(), solidColor({0.2f, 0.1f, 0.3f, 0.9f}, {0, 0, 50, 40}).data(),
                                             general.rowFloats() * 40 * sizeof(float)));
                }
}

// Only a layer that puts each source pixel on one canvas pixel, at full opacity in the normal mode
// over the whole canvas, may stand in for the black fill; what it draws over black is the fill
// drawn over, to the bit, see-through and empty pixels included.
TEST(ImageOperations, OnlyALayerCoveringTheCanvasAsItIsReplacesTheBlackFill) {
    platform::media::VideoFrame frame;
    frame.width = 40;
    frame.height = 30;
    frame.stride = 40 * 4 + 12;
    frame.pixels.resize(static_cast<std::size_t>(frame.stride) * 30);
    for (std::size_t i = 0; i < frame.pixels.size(); ++i)
        frame.pixels[i] = static_cast<std::uint8_t>(i % 4 == 3 ? (i % 9 == 0 ? 0 : i % 5 == 0 ? 130 : 255) : i * 37 % 256);
    const PixelRect canvas{0, 0, 40, 30};
    struct Case {
        AffineTransform m;
        PixelRect crop;
        float alpha;
        BlendMode mode;
        bool asIs;
    };
    const Case cases[] = {
        {{1, 0, 0, 1, 0, 0}, canvas, 1.0f, BlendMode::normal, true},
        {{1, 0, 0, 1, 0, 0}, canvas, 0.99f, BlendMode::normal, false},
        {{1, 0, 0, 1, 0, 0}, canvas, 1.0f, BlendMode::screen, false},
        {{1, 0, 0, 1, 1, 0}, canvas, 1.0f, BlendMode::normal, false},     // a column of black at the left
        {{1, 0, 0, 1, 0.5, 0}, canvas, 1.0f, BlendMode::normal, false},   // between source pixels
        {{-1, 0, 0, 1, 40, 0}, canvas, 1.0f, BlendMode::normal, false},   // mirrored
        {{1.1, 0, 0, 1.1, 0, 0}, canvas, 1.0f, BlendMode::normal, false},  // scaled
        {{1, 0, 0, 1, 2, 1}, {2, 1, 36, 28}, 1.0f, BlendMode::normal, false},
    };
    for (const Case& c : cases) {
        const auto draw = AxisAlignedDraw::prepare(canvas, frame, c.crop, c.m, c.alpha, c.mode);
        ASSERT_TRUE(draw);
        EXPECT_EQ(draw->coversAsIs(canvas), c.asIs) << c.m.a << " " << c.m.tx << " alpha " << c.alpha;
    }
    const auto draw = AxisAlignedDraw::prepare(canvas, frame, canvas, {1, 0, 0, 1, 0, 0}, 1.0f, BlendMode::normal);
    RgbaImage drawn = solidColor({0, 0, 0, 1}, canvas);
    draw->draw(drawn, 0, 30);
    RgbaImage direct(canvas);
    draw->drawOverBlack(direct, 0, 30);
    EXPECT_EQ(0, std::memcmp(direct.data(), drawn.data(), drawn.rowFloats() * 30 * sizeof(float)));
}

}  // namespace
}  // namespace klavora::editor::render
