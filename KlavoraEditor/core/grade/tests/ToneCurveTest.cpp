#include "KlavoraEditor/core/grade/ToneCurve.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace klavora::editor {
namespace {

TEST(ToneCurve, TextForms) {
    const ToneCurve untouched;
    EXPECT_TRUE(isIdentityToneCurve(untouched));
    EXPECT_EQ(encodeToneCurve(untouched), R"({"luma":[],"red":[],"green":[],"blue":[]})");

    ToneCurve curve;
    curve.red = {{0, 0}, {0.5, 0.25}, {1, 1}};
    const auto text = encodeToneCurve(curve);
    ASSERT_TRUE(text);
    EXPECT_EQ(decodeToneCurve(*text), curve);

    const auto onlyRed = decodeToneCurve(R"({"red":[{"x":0,"y":0.1},{"x":1,"y":1}]})");
    ASSERT_TRUE(onlyRed);
    EXPECT_TRUE(onlyRed->master.empty() && onlyRed->green.empty() && onlyRed->blue.empty());
    EXPECT_EQ(onlyRed->red.size(), 2u);
    EXPECT_TRUE(decodeToneCurve(R"({"master":[{"x":0,"y":1}],"red":null})")->master.empty());
    EXPECT_FALSE(decodeLegacyToneCurve(R"({"master":[],"red":[],"green":[]})"));
    EXPECT_FALSE(decodeLegacyToneCurve(R"({"master":[],"red":[],"green":[],"blue":null})"));
    EXPECT_EQ(decodeLegacyToneCurve(R"({"master":[{"x":0,"y":1}],"red":[],"green":[],"blue":[]})")->master.size(), 1u);
    for (const char* bad : {"[]", "not json", R"({"red":{}})", R"({"red":[{"x":0}]})", R"({"red":[{"x":"0","y":0}]})"})
        EXPECT_FALSE(decodeToneCurve(bad)) << bad;

    curve.blue = {{NAN, 0}};
    EXPECT_FALSE(encodeToneCurve(curve));
}

TEST(ToneCurve, IdentityAndEvaluation) {
    ToneCurve reversed;
    reversed.master = {{1, 1}, {0, 0}};
    EXPECT_FALSE(isIdentityToneCurve(reversed));
    ToneCurve straight;
    straight.master = {{0, 0}, {0.5, 0.5}, {1, 1}};
    EXPECT_FALSE(isIdentityToneCurve(straight));
    ToneCurve diagonal;
    diagonal.green = identityCurvePoints();
    EXPECT_TRUE(isIdentityToneCurve(diagonal));

    EXPECT_EQ(evaluateCurvePoints({}, -0.2), 0);
    EXPECT_EQ(evaluateCurvePoints({}, 0.3), 0.3);
    EXPECT_EQ(evaluateCurvePoints({}, 1.7), 1);
    EXPECT_EQ(evaluateCurvePoints({{0.4, 0.8}}, 0.1), 0.8);
    EXPECT_EQ(evaluateCurvePoints({{0.4, 0.8}}, 0.9), 0.8);
    EXPECT_DOUBLE_EQ(evaluateCurvePoints({{1, 1}, {0.5, 0.2}, {0, 0}}, 0.25), 0.1);
    EXPECT_EQ(evaluateCurvePoints({{0, 0}, {0.5, 0.2}, {0.5, 0.9}, {1, 1}}, 0.5), 0.2);  // the first of equal x
}

} // namespace
} // namespace klavora::editor
