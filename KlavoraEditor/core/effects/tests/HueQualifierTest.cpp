#include "KlavoraEditor/core/effects/HueQualifier.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

TEST(HueQualifier, CurveValues) {
    for (double x : {0.0, 0.1, 0.5, 0.99}) EXPECT_EQ(HueQualifier::value({}, x), 0.5);
    for (double x : {0.0, 0.3, 0.9}) EXPECT_EQ(HueQualifier::value({{0.25, 1.0}}, x), 1.0);
    const std::vector<CurvePoint> wrap{{0.1, 0.2}, {0.9, 0.8}};
    EXPECT_NEAR(HueQualifier::value(wrap, 0.0), 0.5, 1e-12);
    EXPECT_NEAR(HueQualifier::value(wrap, 0.5), 0.5, 1e-12);
    EXPECT_NEAR(HueQualifier::value(wrap, 0.95), 0.65, 1e-12);
    EXPECT_EQ(HueQualifier::value({{0.2, 0.1}, {0.5, 0.3}, {0.5, 0.9}, {0.8, 0.5}}, 0.5), 0.3);
}

TEST(HueQualifier, NeutralityAndTextForms) {
    HueQualifier q;
    EXPECT_TRUE(q.isNeutral());
    q.hueVsSat = {{0.5, 0.50005}};
    EXPECT_TRUE(q.isNeutral());
    q.hueVsSat = {{0.5, 0.5002}};
    EXPECT_FALSE(q.isNeutral());
    EXPECT_EQ(HueQualifier::decode(*q.encodedText()), q);
    EXPECT_EQ(HueQualifier{}.encodedText(), R"({"hue":[],"saturation":[],"luma":[]})");
    EXPECT_EQ(HueQualifier::decode("{}"), HueQualifier{});
    EXPECT_FALSE(HueQualifier::decodeSchemaOne("{}"));
    EXPECT_TRUE(HueQualifier::decodeSchemaOne(R"({"hueVsHue":[],"hueVsSat":[{"x":0,"y":1}],"hueVsLum":[]})"));
    EXPECT_FALSE(HueQualifier::decode(R"({"hue":5})"));
}

TEST(HueQualifier, ReadAndWriteInAnEffectList) {
    std::vector<Effect> effects{Effect{"a", "grade.exposure", true, {}, 2}, Effect{"b", "finish.glow", true, {}, 2}};
    HueQualifier q;
    q.hueVsHue = {{0.3, 0.9}};
    q.write(effects);
    ASSERT_EQ(effects.size(), 3u);
    EXPECT_EQ(effects[1].type, "grade.hueCurves");  // at its place in the canonical order
    EXPECT_EQ(effects[1].paramSchema, 2);
    EXPECT_EQ(HueQualifier::read(effects), q);
    const std::string id = effects[1].id;
    q.hueVsLum = {{0.6, 0.1}};
    q.write(effects);
    ASSERT_EQ(effects.size(), 3u);
    EXPECT_EQ(effects[1].id, id);  // only the text changed
    EXPECT_EQ(HueQualifier::read(effects).hueVsLum.size(), 1u);
    HueQualifier{}.write(effects);
    EXPECT_EQ(effects.size(), 2u);
    HueQualifier{}.write(effects);
    EXPECT_EQ(effects.size(), 2u);
    effects.push_back(Effect{"c", "grade.hueCurves", true, {}, 2});
    EXPECT_EQ(HueQualifier::read(effects), HueQualifier{});
}

} // namespace
} // namespace klavora::editor
