// Card areas for ordinary, narrow, short and broken rectangles; the volume scale both ways; fade
// knees kept out of the trim zones.
#include "KlavoraEditor/ui/timeline/geometry/SequenceCardAnatomy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace klavora::editor {
namespace {

TEST(SequenceCardAnatomy, AreasOfOrdinaryNarrowShortAndBrokenCards) {
    const SequenceCardAnatomy a{QRectF(0, 0, 100, 40)};
    EXPECT_EQ(a.trimReach, 5);
    EXPECT_EQ(a.plate, QRectF(0.5, 0, 99, 40));
    EXPECT_EQ(a.cornerRadius, 2);
    ASSERT_TRUE(a.nameBand);
    EXPECT_EQ(*a.nameBand, QRectF(0.5, 0, 99, 15));
    EXPECT_EQ(a.well, QRectF(0.5, 15, 99, 25));

    EXPECT_EQ(SequenceCardAnatomy{QRectF(0, 0, 10, 40)}.trimReach, 4);
    const SequenceCardAnatomy shortCard{QRectF(0, 0, 100, 26)};
    EXPECT_FALSE(shortCard.nameBand);
    EXPECT_EQ(shortCard.well, shortCard.plate);
    const SequenceCardAnatomy thin{QRectF(0, 0, 2, 40)};
    EXPECT_EQ(thin.plate, QRectF(0, 0, 2, 40));
    EXPECT_EQ(thin.cornerRadius, 1);

    const QRectF broken(std::numeric_limits<double>::quiet_NaN(), 0, 50, 40);
    const SequenceCardAnatomy b{broken};
    EXPECT_EQ(b.cornerRadius, 0);
    EXPECT_FALSE(b.nameBand);
}

TEST(SequenceCardAnatomy, GainScaleAndItsInverse) {
    const struct { double db, fraction; } cases[] = {{0, 0.25}, {-10, 0.475}, {20, 0}, {-80, 1}, {12, 0}, {-60, 1}};
    for (const auto& c : cases) EXPECT_NEAR(gainFraction(c.db), c.fraction, 1e-12) << c.db;
    EXPECT_EQ(gainFraction(std::nan("")), 1);
    EXPECT_NEAR(decibelsAtFraction(0.25), 0, 1e-12);
    EXPECT_NEAR(decibelsAtFraction(0.85), -40, 1e-12);
    EXPECT_EQ(decibelsAtFraction(std::nan("")), -60);
    for (double db : {-55.0, -20.0, -3.0, 6.0}) EXPECT_NEAR(decibelsAtFraction(gainFraction(db)), db, 1e-9);
}

TEST(SequenceCardAnatomy, FadeKneesStayOutOfTheTrimZones) {
    const SequenceCardAnatomy a{QRectF(0, 0, 300, 40)};
    using End = SequenceCardAnatomy::End;
    EXPECT_EQ(a.fadeKneeX(End::head, 3, 100), 13);   // 9 points would sit in the trim zone
    EXPECT_EQ(a.fadeKneeX(End::tail, 0, 100), 287);
    EXPECT_EQ(a.fadeKneeX(End::head, 50, 100), 150);
    const SequenceCardAnatomy narrow{QRectF(0, 0, 20, 40)};
    EXPECT_EQ(narrow.fadeKneeX(End::head, 1, 10), 10);  // both knees meet in the middle
    EXPECT_EQ(narrow.fadeKneeX(End::tail, 1, 10), 10);
}

}  // namespace
}  // namespace klavora::editor
