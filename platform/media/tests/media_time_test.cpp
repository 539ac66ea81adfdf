#include "platform/media/media_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace platform::media {
namespace {

constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();

TEST(TimeTest, ArithmeticIsExactAcrossTimescales) {
    struct Case {
        MediaTime a, b, sum;
    };
    const Case cases[] = {
        {MediaTime(1, 30), MediaTime(1, 600), MediaTime(21, 600)},
        {MediaTime(1, 3), MediaTime(1, 7), MediaTime(10, 21)},
        {MediaTime(1, 30), MediaTime(1, 30), MediaTime(2, 30)},
        {MediaTime(1001, 30000), MediaTime(1, 24), MediaTime(2251, 30000)},
        {MediaTime(-5, 10), MediaTime(1, 2), MediaTime(0, 10)},
    };
    for (const Case& c : cases) {
        const MediaTime sum = c.a + c.b;
        EXPECT_TRUE(sum.identical(c.sum)) << c.a.to_string() << " + " << c.b.to_string() << " = " << sum.to_string();
        EXPECT_FALSE(sum.has_been_rounded());
        EXPECT_TRUE((sum - c.b) == c.a);
    }
}

TEST(TimeTest, UnrepresentableResultsAreRoundedAndMarked) {
    // Two large coprime timescales have no common timescale that fits 32 bits.
    const MediaTime a(1, 2147483647);
    const MediaTime b(1, 2147483629);
    const MediaTime sum = a + b;
    ASSERT_TRUE(sum.is_numeric());
    EXPECT_TRUE(sum.has_been_rounded());
    EXPECT_EQ(sum.timescale(), 2147483647);
    EXPECT_EQ(sum.value(), 2);
    // Rounding sticks to later results.
    EXPECT_TRUE((sum + MediaTime(1, 1)).has_been_rounded());
}

TEST(TimeTest, OverflowBecomesInfinity) {
    EXPECT_EQ((MediaTime(kMax64, 1) + MediaTime(1, 1)).kind(), MediaTime::Kind::positive_infinity);
    EXPECT_EQ((MediaTime(-kMax64, 1) - MediaTime(2, 1)).kind(), MediaTime::Kind::negative_infinity);
    EXPECT_EQ((MediaTime(kMax64 / 2 + 1, 1) * 2).kind(), MediaTime::Kind::positive_infinity);
}

TEST(TimeTest, SpecialValuesFollowTheirRules) {
    const MediaTime n(3, 1);
    const MediaTime inf = MediaTime::positive_infinity();
    const MediaTime ninf = MediaTime::negative_infinity();
    const MediaTime indef = MediaTime::indefinite();
    const MediaTime bad = MediaTime::invalid();
    EXPECT_FALSE((bad + n).is_valid());
    EXPECT_FALSE((inf + ninf).is_valid());
    EXPECT_EQ((inf + n).kind(), MediaTime::Kind::positive_infinity);
    EXPECT_EQ((inf + indef).kind(), MediaTime::Kind::positive_infinity);
    EXPECT_EQ((indef + n).kind(), MediaTime::Kind::indefinite);
    EXPECT_EQ((n - inf).kind(), MediaTime::Kind::negative_infinity);
    EXPECT_FALSE((inf * 0).is_valid());
    EXPECT_EQ((inf * -2).kind(), MediaTime::Kind::negative_infinity);
    EXPECT_FALSE(MediaTime(5, 0).is_valid());
    EXPECT_TRUE(std::isnan(indef.seconds()));
    EXPECT_TRUE(std::isinf(ninf.seconds()));

    // Total order: -inf < numeric < indefinite < +inf < invalid.
    const MediaTime ordered[] = {ninf, MediaTime(-1, 1), MediaTime(1, 1000000), indef, inf, bad};
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
        EXPECT_LT(ordered[i], ordered[i + 1]) << i;
        EXPECT_GT(ordered[i + 1], ordered[i]) << i;
    }
    EXPECT_EQ(bad, MediaTime::invalid());
    EXPECT_EQ(MediaTime(1, 30), MediaTime(20, 600));
    EXPECT_FALSE(MediaTime(1, 30).identical(MediaTime(20, 600)));
    EXPECT_EQ(min(MediaTime(1, 3), MediaTime(1, 4)), MediaTime(1, 4));
    EXPECT_EQ(max(MediaTime(1, 3), MediaTime(1, 4)), MediaTime(1, 3));
}

TEST(TimeTest, FromSecondsRoundsHalfAwayFromZeroAndShrinksTheTimescaleToFit) {
    EXPECT_TRUE(MediaTime::from_seconds(1.5, 600).identical(MediaTime(900, 600)));
    EXPECT_TRUE(MediaTime::from_seconds(2.5, 1).identical(MediaTime(3, 1)));
    EXPECT_TRUE(MediaTime::from_seconds(-2.5, 1).identical(MediaTime(-3, 1)));
    EXPECT_TRUE(MediaTime::from_seconds(2.5, 1).has_been_rounded());
    EXPECT_FALSE(MediaTime::from_seconds(0.5, 2).has_been_rounded());
    EXPECT_FALSE(MediaTime::from_seconds(std::nan(""), 600).is_valid());
    EXPECT_FALSE(MediaTime::from_seconds(1, 0).is_valid());
    EXPECT_EQ(MediaTime::from_seconds(-INFINITY, 600).kind(), MediaTime::Kind::negative_infinity);
    const MediaTime big = MediaTime::from_seconds(1e16, 600000);  // 1e22 ticks does not fit
    ASSERT_TRUE(big.is_numeric());
    EXPECT_LT(big.timescale(), 600000);
    EXPECT_DOUBLE_EQ(big.seconds(), 1e16);
}

TEST(TimeTest, ConvertScaleHonoursTheRoundingMethod) {
    const MediaTime third(1, 3);
    EXPECT_EQ(third.convert_scale(10).value(), 3);
    EXPECT_EQ(third.convert_scale(10, Rounding::away_from_zero).value(), 4);
    EXPECT_EQ(third.convert_scale(10, Rounding::toward_zero).value(), 3);
    EXPECT_EQ((-third).convert_scale(10, Rounding::toward_negative_infinity).value(), -4);
    EXPECT_EQ((-third).convert_scale(10, Rounding::toward_positive_infinity).value(), -3);
    EXPECT_TRUE(third.convert_scale(10).has_been_rounded());
    EXPECT_FALSE(MediaTime(1, 2).convert_scale(10).has_been_rounded());
    EXPECT_TRUE(MediaTime(1, 30).multiply_by_ratio(1, 2).identical(MediaTime(1, 60)));
    EXPECT_TRUE(MediaTime(30, 30).multiply_by_ratio(1, 2).identical(MediaTime(15, 30)));
    EXPECT_FALSE(MediaTime(1, 30).multiply_by_ratio(1, 0).is_valid());
    EXPECT_TRUE(MediaTime::from_ratio(2, 60, 30).identical(MediaTime(1, 30)));
}

TEST(TimeRangeTest, ContainmentIntersectionAndUnion) {
    const MediaTimeRange r(MediaTime(1, 1), MediaTime(2, 1));  // [1, 3)
    EXPECT_TRUE(r.contains(MediaTime(1, 1)));
    EXPECT_TRUE(r.contains(MediaTime(2999, 1000)));
    EXPECT_FALSE(r.contains(MediaTime(3, 1)));
    EXPECT_FALSE(r.contains(MediaTime::invalid()));
    EXPECT_TRUE(r.contains(MediaTimeRange(MediaTime(3, 1), MediaTime::zero())));
    EXPECT_FALSE(r.contains(MediaTimeRange(MediaTime(2, 1), MediaTime(2, 1))));

    const MediaTimeRange other(MediaTime(60, 30), MediaTime(90, 30));  // [2, 5)
    EXPECT_EQ(r.intersection(other), MediaTimeRange(MediaTime(2, 1), MediaTime(1, 1)));
    EXPECT_EQ(r.union_with(other), MediaTimeRange(MediaTime(1, 1), MediaTime(4, 1)));
    EXPECT_TRUE(r.overlaps(other));
    const MediaTimeRange far(MediaTime(10, 1), MediaTime(1, 1));
    EXPECT_TRUE(r.intersection(far).is_empty());
    EXPECT_EQ(r.intersection(far).start(), MediaTime(10, 1));
    EXPECT_FALSE(r.overlaps(far));

    EXPECT_FALSE(MediaTimeRange(MediaTime(0, 1), MediaTime(-1, 1)).is_valid());
    EXPECT_FALSE(MediaTimeRange().is_valid());
    const MediaTimeRange open(MediaTime(0, 1), MediaTime::indefinite());
    EXPECT_TRUE(open.is_valid());
    EXPECT_FALSE(open.is_numeric());
    EXPECT_EQ(MediaTimeRange::from_start_end(MediaTime(1, 30), MediaTime(1, 10)).duration(), MediaTime(2, 30));
}

TEST(TimeRangeTest, MapTimeIsLinearAndExact) {
    const MediaTimeRange from(MediaTime(0, 30), MediaTime(90, 30));     // 3 s
    const MediaTimeRange to(MediaTime(600, 600), MediaTime(600, 600));  // [1 s, 2 s)
    EXPECT_TRUE(map_time(MediaTime(1, 1), from, to) == MediaTime(4, 3));
    EXPECT_FALSE(map_time(MediaTime(1, 1), from, to).has_been_rounded());
    EXPECT_EQ(map_time(from.end(), from, to), to.end());
    EXPECT_FALSE(map_time(MediaTime(1, 1), MediaTimeRange(MediaTime::zero(), MediaTime::zero()), to).is_valid());
}

}  // namespace
}  // namespace platform::media
