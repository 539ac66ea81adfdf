#include "KlavoraEditor/core/grade/GradeWheelMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace klavora::editor {
namespace {

using namespace GradeWheelMath;

void expectNear(const RGB& a, const RGB& b) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-12) << i;
}

TEST(GradeWheelMath, HuesAndTints) {
    expectNear(hueColor(0), {1, 0, 0});
    expectNear(hueColor(1), {1, 0, 0});
    expectNear(hueColor(-0.25), hueColor(0.75));
    expectNear(hueColor(0.75), {0.5, 0, 1});
    expectNear(hueColor(1.0 / 6), {1, 1, 0});
    expectNear(padTint(1, 0), {2.0 / 3, -1.0 / 3, -1.0 / 3});
    expectNear(padTint(2, 0), {2.0 / 3, -1.0 / 3, -1.0 / 3});
    expectNear(padTint(0, 5e-7), {0, 0, 0});
    const RGB half = padTint(0, 0.5);
    EXPECT_NEAR(half[0] + half[1] + half[2], 0, 1e-12);
    expectNear(zoneTint(zones[1], {{"midtonesX", 100}}), padTint(1, 0));
}

TEST(GradeWheelMath, LiftGainGammaAndNeutrality) {
    EXPECT_TRUE(isNeutral({}));
    EXPECT_TRUE(isNeutral({{"midtonesBrightness", 0}, {"unrelated", 5}}));
    EXPECT_FALSE(isNeutral({{"highlightsY", 0.01}}));
    EXPECT_FALSE(isNeutral({{"shadowsX", NAN}}));
    const auto neutral = liftGainGamma({});
    EXPECT_EQ(neutral.lift, (Vector3{0, 0, 0}));
    EXPECT_EQ(neutral.gain, (Vector3{1, 1, 1}));
    EXPECT_EQ(neutral.gamma, (Vector3{1, 1, 1}));
    EXPECT_EQ(liftGainGamma({{"midtonesBrightness", -100}}).gamma, (Vector3{100, 100, 100}));
    EXPECT_EQ(liftGainGamma({{"shadowsBrightness", 50}}).lift, (Vector3{0.5F, 0.5F, 0.5F}));
    EXPECT_EQ(liftGainGamma({{"highlightsBrightness", -50}}).gain, (Vector3{0.5F, 0.5F, 0.5F}));
    const auto tinted = liftGainGamma({{"shadowsX", 100}});
    EXPECT_FLOAT_EQ(tinted.lift[0], static_cast<float>(0.2 * 2.0 / 3));
    EXPECT_FLOAT_EQ(tinted.lift[1], static_cast<float>(-0.2 / 3));
}

} // namespace
} // namespace klavora::editor
