#include "platform/media/geometry.h"

#include <gtest/gtest.h>

#include <numbers>

namespace platform::media {
namespace {

constexpr double kQuarter = std::numbers::pi / 2;

TEST(MediaGeometryTest, TransformsComposeInOrderAndMapRectangles) {
    const AffineTransform scale_then_move = AffineTransform::scale(2, 3).then(AffineTransform::translation(10, 20));
    EXPECT_EQ(scale_then_move.apply(Point{1, 1}), (Point{12, 23}));
    const AffineTransform move_then_scale = AffineTransform::translation(10, 20).then(AffineTransform::scale(2, 3));
    EXPECT_EQ(move_then_scale.apply(Point{1, 1}), (Point{22, 63}));
    EXPECT_TRUE(AffineTransform::identity().then(AffineTransform::identity()).is_identity());

    // A portrait picture stored on its side: turning it a quarter lands it left of the origin, and a
    // translation by the box's corner brings it back.
    const AffineTransform turn = AffineTransform::rotation(kQuarter);
    const Rect box = turn.apply(Rect{0, 0, 1920, 1080});
    EXPECT_NEAR(box.x, -1080, 1e-9);
    EXPECT_NEAR(box.y, 0, 1e-9);
    EXPECT_NEAR(box.width, 1080, 1e-9);
    EXPECT_NEAR(box.height, 1920, 1e-9);
    const Rect placed = turn.then(AffineTransform::translation(-box.x, -box.y)).apply(Rect{0, 0, 1920, 1080});
    EXPECT_NEAR(placed.x, 0, 1e-9);
    EXPECT_NEAR(placed.y, 0, 1e-9);
}

TEST(MediaGeometryTest, QuarterTurnsOfDisplayMatrices) {
    EXPECT_EQ(AffineTransform::identity().quarter_turn_degrees(), 0);
    EXPECT_EQ(AffineTransform::rotation(kQuarter).quarter_turn_degrees(), 90);
    EXPECT_EQ(AffineTransform::rotation(2 * kQuarter).quarter_turn_degrees(), 180);
    EXPECT_EQ(AffineTransform::rotation(-kQuarter).quarter_turn_degrees(), 270);
    EXPECT_EQ((AffineTransform{0, 1, -1, 0, 1080, 0}).quarter_turn_degrees(), 90);  // as phones record portrait
    EXPECT_EQ(AffineTransform::rotation(0.3).quarter_turn_degrees(), 0);
}

}  // namespace
}  // namespace platform::media
