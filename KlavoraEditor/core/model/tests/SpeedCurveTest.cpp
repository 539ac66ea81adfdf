// The speed-ramp model: normal form, presets, the output-time integral, position mappings, segments
// and slices.
#include "KlavoraEditor/core/model/SpeedCurve.h"

#include <gtest/gtest.h>

#include <cmath>

namespace klavora::editor {
namespace {

using P = SpeedCurve::Point;

SpeedCurve preset(SpeedCurvePreset p) { return *SpeedCurvePresets::curve(p); }

TEST(SpeedCurve, NormalFormClampsMergesPadsAndThins) {
    EXPECT_FALSE(SpeedCurve::normalized({}, std::nullopt));
    EXPECT_FALSE(SpeedCurve::normalized({P{NAN, 1}, P{0.5, INFINITY}}, std::nullopt));
    EXPECT_EQ(SpeedCurve::normalized({P{0.5, 2}}, std::nullopt)->points, (std::vector<P>{{0, 2}, {0.5, 2}, {1, 2}}));
    EXPECT_EQ(SpeedCurve::normalized({P{0, 1}, P{0.005, 3}}, std::nullopt)->points, (std::vector<P>{{0, 3}, {1, 3}}));
    EXPECT_EQ(SpeedCurve::normalized({P{-1, 0}, P{7, 5000}}, std::nullopt)->points,
              (std::vector<P>{{0, 0.01}, {1, 1000}}));
    std::vector<P> forty;
    for (int i = 0; i < 40; ++i) forty.push_back(P{i / 39.0, 1.0 + i});
    const auto thinned = SpeedCurve::normalized(forty, "x");
    ASSERT_TRUE(thinned);
    ASSERT_EQ(thinned->points.size(), 32u);
    EXPECT_EQ(thinned->points.front(), forty.front());
    EXPECT_EQ(thinned->points.back(), forty.back());
    EXPECT_TRUE(thinned->isValid());
    EXPECT_EQ(thinned->presetId, "x");
}

TEST(SpeedCurve, ValidityMatchesTheNormalForm) {
    EXPECT_FALSE((SpeedCurve{{P{0.001, 1}, P{1, 1}}, std::nullopt}.isValid()));
    EXPECT_FALSE((SpeedCurve{{P{0, 0.005}, P{1, 1}}, std::nullopt}.isValid()));
    EXPECT_FALSE((SpeedCurve{{P{0, 1}, P{0.5, 1}, P{0.5, 2}, P{1, 1}}, std::nullopt}.isValid()));
    SpeedCurve many;
    for (int i = 0; i < 33; ++i) many.points.push_back(P{i / 32.0, 1});
    EXPECT_FALSE(many.isValid());
}

TEST(SpeedCurve, PresetsAreValidWithTheirAverageSpeeds) {
    const std::map<SpeedCurvePreset, double> average = {
        {SpeedCurvePreset::montage, 0.951}, {SpeedCurvePreset::hero, 0.683},    {SpeedCurvePreset::bullet, 0.613},
        {SpeedCurvePreset::jumpCut, 1.458}, {SpeedCurvePreset::flashIn, 1.191}, {SpeedCurvePreset::flashOut, 1.191}};
    for (const auto& [p, speed] : average) {
        const SpeedCurve curve = preset(p);
        EXPECT_TRUE(curve.isValid());
        EXPECT_EQ(curve.presetId, SpeedCurvePresets::rawValue(p));
        EXPECT_NEAR(1 / curve.outputDuration(0, 1), speed, 0.001) << SpeedCurvePresets::rawValue(p);
        EXPECT_EQ(SpeedCurvePresets::fromRawValue(SpeedCurvePresets::rawValue(p)), p);
        // The whole span sliced out is the same curve, preset id included.
        EXPECT_EQ(curve.slice(0, 1), curve);
    }
    EXPECT_FALSE(SpeedCurvePresets::curve(SpeedCurvePreset::custom));
    EXPECT_FALSE(SpeedCurvePresets::fromRawValue("Hero"));
    EXPECT_DOUBLE_EQ(preset(SpeedCurvePreset::montage).speedAt(0.5), 3);
    EXPECT_DOUBLE_EQ(SpeedCurve{}.speedAt(0.3), 1);
}

TEST(SpeedCurve, IntegralAndMappingsAreConsistent) {
    const SpeedCurve constant{{P{0, 4}, P{1, 4}}, std::nullopt};
    EXPECT_DOUBLE_EQ(constant.outputDuration(0, 1), 0.25);
    const SpeedCurve hero = preset(SpeedCurvePreset::hero);
    EXPECT_DOUBLE_EQ(hero.outputDuration(0.7, 0.2), hero.outputDuration(0.2, 0.7));
    EXPECT_EQ(hero.outputDuration(-3, -1), 0);
    for (double x : {0.1, 0.37, 0.5, 0.93}) EXPECT_NEAR(hero.outputPosition(hero.sourcePosition(x)), x, 1e-9);
    EXPECT_EQ(hero.sourcePosition(0), 0);
    EXPECT_EQ(hero.sourcePosition(1), 1);
    EXPECT_EQ(hero.outputPosition(NAN), 0);
}

TEST(SpeedCurve, SegmentsCutTheSpanIntoEqualOutputPieces) {
    const SpeedCurve hero = preset(SpeedCurvePreset::hero);
    EXPECT_TRUE(hero.segments(0, 50).empty());
    EXPECT_EQ(hero.segments(100, 1), (std::vector<SpeedCurve::Segment>{{0, 100, 1}}));
    std::vector<SpeedCurve::Segment> five;
    for (int64_t k = 0; k < 5; ++k) five.push_back({k, 1, 20});
    EXPECT_EQ(hero.segments(5, 100), five);
    const auto many = preset(SpeedCurvePreset::montage).segments(1000, 1000);
    ASSERT_EQ(many.size(), 48u);
    int64_t source = 0, output = 0;
    for (const auto& s : many) {
        EXPECT_EQ(s.sourceStart, source);
        source += s.sourceFrames;
        output += s.outputFrames;
    }
    EXPECT_EQ(source, 1000);
    EXPECT_EQ(output, 1000);
    EXPECT_FALSE(hero.slice(0.3, 0.3));
}

}  // namespace
}  // namespace klavora::editor
