#include "KlavoraEditor/core/effects/GradeEdits.h"
#include "KlavoraEditor/core/effects/HueQualifier.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

Clip withEffects(std::vector<Effect> effects) {
    Clip clip;
    clip.effects = std::move(effects);
    return clip;
}

using namespace GradeEdits;

const GradeControl kStops{"grade.exposure", "stops", std::nullopt, std::nullopt};

TEST(GradeEdits, ParametersMakeAndRemoveTheirEffect) {
    Clip clip;
    applyToClipEffects(clip, [](auto& e) { setGradeParameter(e, kStops, 0); });
    EXPECT_FALSE(clip.effects);
    applyToClipEffects(clip, [](auto& e) { setGradeParameter(e, kStops, 0.5); });
    ASSERT_TRUE(clip.effects);
    EXPECT_EQ(clip.effects->front().type, "grade.exposure");
    EXPECT_EQ(*clip.effects->front().params.at("stops").value, 0.5);
    applyToClipEffects(clip, [](auto& e) { setGradeParameter(e, kStops, 0); });
    EXPECT_FALSE(clip.effects);

    std::vector<Effect> effects;
    const GradeControl highlights{"grade.highlightShadow", "highlights", std::nullopt, std::nullopt};
    const GradeControl shadows{"grade.highlightShadow", "shadows", std::nullopt, std::nullopt};
    setGradeParameter(effects, highlights, 20);
    setGradeParameter(effects, highlights, 0);
    EXPECT_TRUE(effects.empty());
    setGradeParameter(effects, highlights, 20);
    setGradeParameter(effects, shadows, 10);
    setGradeParameter(effects, highlights, 0);
    EXPECT_EQ(effects.size(), 1u);

    EffectSetting keyed;
    keyed.track = ScalarSeries{{{0, 10.0}, {10, 20.0}}};
    effects = {Effect{"c", "grade.contrast", true, {{"contrast", keyed}}, 2}};
    setGradeParameter(effects, {"grade.contrast", "contrast", std::nullopt, std::nullopt}, 15);
    EXPECT_FALSE(effects[0].params.at("contrast").track);
    setGradeParameter(effects, {"grade.unknown", "x", std::nullopt, std::nullopt}, 3);
    EXPECT_EQ(effects.size(), 1u);
}

TEST(GradeEdits, WheelsCurvesAndLuts) {
    std::vector<Effect> effects;
    const auto& shadows = GradeWheelMath::zones[0];
    setWheelPad(effects, shadows, 12.34, -7.05);
    EXPECT_EQ(*effects[0].params.at("shadowsX").value, 12.3);
    EXPECT_EQ(*effects[0].params.at("shadowsY").value, -7.1);
    setWheelPad(effects, GradeWheelMath::zones[2], 5, 0);
    resetWheelZone(effects, shadows);
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(*effects[0].params.at("shadowsX").value, 0);
    resetWheelZone(effects, GradeWheelMath::zones[2]);
    EXPECT_TRUE(effects.empty());

    setToneCurveChannel(effects, 1, {{0, 0.1}, {1, 1}});
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(effects[0].params.size(), 1u);  // the shape only
    setToneCurveChannel(effects, 0, {{0, 0}, {0.5, 0.6}, {1, 1}});
    EXPECT_EQ(toneCurveOfEffects(effects).red.size(), 2u);
    setToneCurveChannel(effects, 0, {});
    setToneCurveChannel(effects, 1, identityCurvePoints());
    EXPECT_TRUE(effects.empty());

    setHueCurveChannel(effects, 1, {{0.2, 0.9}});
    EXPECT_EQ(HueQualifier::read(effects).hueVsSat.size(), 1u);

    setLutPath(effects, "/a.cube");
    const auto lut = std::find_if(effects.begin(), effects.end(), [](const Effect& e) { return e.type == "grade.lut"; });
    ASSERT_NE(lut, effects.end());
    EXPECT_EQ(*lut->params.at("mix").value, 100);
    setLutPath(effects, "/b.cube");
    EXPECT_EQ(effects.size(), 2u);
    EXPECT_EQ(lutPath({withEffects(effects)}), "/b.cube");

    setEffectsEnabled(effects, {"grade.lut"}, false);
    EXPECT_FALSE(allEffectsEnabled({"grade.lut"}, {withEffects(effects)}));
    removeEffectsOfTypes(effects, {"grade.lut"});
    EXPECT_EQ(effects.size(), 1u);
}

TEST(GradeCorrections, ReadingTheSelection) {
    EXPECT_FALSE(commonControlValue({}, kStops));
    EXPECT_EQ(commonWheelValue({}, "shadowsX"), 0);
    EXPECT_FALSE(commonScreenHue({}));
    EXPECT_FALSE(lutPath({}));
    EXPECT_EQ(appliedCorrectionCount({}), 0);
    EXPECT_TRUE(allEffectsEnabled({"grade.exposure"}, {}));

    Clip graded;
    applyToClipEffects(graded, [](auto& e) { setGradeParameter(e, kStops, 1.5); });
    EXPECT_FALSE(commonControlValue({graded, Clip{}}, kStops));
    EXPECT_EQ(commonControlValue({graded, graded}, kStops), 1.5);
    graded.effects->front().enabled = false;
    EXPECT_EQ(appliedCorrectionCount({graded}), 1);
    EXPECT_EQ(gradeCorrectionFromRawValue("hueCurves"), GradeCorrection::hueCurves);
    EXPECT_FALSE(gradeCorrectionFromRawValue("hue"));
    EXPECT_EQ(adjustmentSections()[1].rows[0].gradient->size(), 3u);
    EXPECT_EQ(effectSections()[5].title, "Chroma Key");
    EXPECT_EQ(effectSections()[5].rows[0].rowLabel(), "Range");

    Clip keyed;
    keyed.effects = std::vector<Effect>{Effect{"k", "matte.chroma", true, {{"screenHue", EffectSetting{}}}, 2}};
    EXPECT_EQ(screenHue(keyed), 120);
}

} // namespace
} // namespace klavora::editor
