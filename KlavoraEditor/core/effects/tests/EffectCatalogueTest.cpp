#include "KlavoraEditor/core/effects/EffectCatalogue.h"
#include "KlavoraEditor/core/effects/tests/EffectSettings.h"
#include "KlavoraEditor/core/effects/MaskValues.h"
#include "KlavoraEditor/core/model/DecodingError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace klavora::editor {
namespace {

using nlohmann::json;

Effect effect(const std::string& type, std::map<std::string, EffectSetting> params = {}) {
    return Effect{"E", type, true, std::move(params), 2};
}

using test_support::keyed;
using test_support::value;

TEST(EffectJson, ReadingAndWriting) {
    const Effect plain = json{{"type", "finish.shadow"}, {"id", 7}}.get<Effect>();
    EXPECT_EQ(plain.id.size(), 36u);  // a fresh id for one that does not read
    EXPECT_EQ(plain.paramSchema, 1);
    EXPECT_TRUE(plain.enabled);
    EXPECT_FALSE(json(plain).contains("paramSchema"));
    EXPECT_EQ(json(effect("grade.contrast"))["paramSchema"], 2);
    EXPECT_THROW(json({{"id", "x"}}).get<Effect>(), DecodingError);
    EXPECT_EQ(json(json::object().get<EffectSetting>()), json::object());
    EXPECT_EQ((json{{"type", "x"}, {"enabled", nullptr}, {"params", nullptr}}.get<Effect>().params.size()), 0u);
}

TEST(EffectJson, SampleClampsAreChecked) {
    const std::string message = "Effect sample bounds must be finite and ordered with a finite unit conversion.";
    auto reason = [](const json& clamp) {
        try {
            (void)clamp.get<EffectSampleClamp>();
        } catch (const DecodingError& e) {
            return e.reason();
        }
        return std::string();
    };
    EXPECT_EQ(reason({{"lowerBound", 0}, {"upperBound", 0}}), "");
    EXPECT_EQ(reason({{"lowerBound", 1}, {"upperBound", 0}}), message);
    EXPECT_EQ(reason({{"lowerBound", 0}, {"upperBound", 1}, {"scale", 0}}), message);
    EXPECT_EQ(reason({{"lowerBound", -1e308}, {"upperBound", 1e308}, {"scale", 10}}), message);
    EXPECT_NE(reason({{"upperBound", 1}}), "");
    EXPECT_EQ(json(EffectSampleClamp{0, 1, std::nullopt, 2.0}), (json{{"lowerBound", 0.0}, {"upperBound", 1.0}, {"scale", 2.0}}));
}

TEST(EffectSetting, SampledValue) {
    EffectSetting fixed = value(3);
    fixed.sampleClamp = EffectSampleClamp{0, 1, std::nullopt, 100.0};
    EXPECT_EQ(fixed.sampledValue(40, 0), 3);  // the clamp touches keyframe samples only
    EffectSetting one = keyed({2});
    one.sampleClamp = EffectSampleClamp{0, 1, 0.5, 100.0};
    EXPECT_EQ(one.sampledValue(99, 0), 50);
    EffectSetting empty = value(4);
    empty.track = ScalarSeries{};
    EXPECT_EQ(empty.sampledValue(0, 9), 4);
    EXPECT_EQ(EffectSetting{}.sampledValue(0, 9), 9);
    EXPECT_EQ(keyed({0, 10}).sampledValue(5, 0), 5);
    const Effect made = makeEffect("grade.exposure", {});
    EXPECT_TRUE(made.params.empty());
    EXPECT_EQ(made.paramSchema, 2);
    EXPECT_EQ(*makeEffect("grade.exposure", {{"stops", 1.5}}).params["stops"].value, 1.5);
}

TEST(EffectCatalogue, RulesAndInputs) {
    EXPECT_EQ(EffectRule::all().size(), 22u);
    EXPECT_EQ(EffectRule::byId().size(), 22u);
    EXPECT_TRUE(EffectRule::find("grade.exposure")->linearizes);
    EXPECT_EQ(EffectRule::find("finish.shadow")->stage, EffectStage::placed);
    EXPECT_EQ(EffectRule::find("grade.lut")->resourceKey, "path");
    EXPECT_EQ(EffectRule::find("grade.wheels")->knob("midtonesBrightness")->upper, 100);
    EXPECT_FALSE(EffectRule::find("grade.unknown"));

    const EffectRule& exposure = *EffectRule::find("grade.exposure");
    EXPECT_EQ(effectInputs(exposure, effect("grade.exposure"), 0).values, (std::map<std::string, double>{{"stops", 0}}));
    EXPECT_EQ(effectInputs(exposure, effect("grade.exposure", {{"stops", value(9)}}), 0).number("stops"), 4);
    EXPECT_EQ(effectInputs(exposure, effect("grade.exposure", {{"stops", value(NAN)}}), 0).number("stops"), -4);
    const EffectRule& contrast = *EffectRule::find("grade.contrast");
    EXPECT_EQ(effectInputs(contrast, effect("grade.contrast", {{"contrast", keyed({150})}}), 3).number("contrast"), 100);
    EXPECT_EQ(effectInputs(contrast, effect("grade.contrast", {{"contrast", value(-120)}}), 3).number("contrast"), -100);
    EffectSetting path = value(4);
    path.string = "/luts/a.cube";
    const auto lut = effectInputs(*EffectRule::find("grade.lut"), effect("grade.lut", {{"path", path}}), 7);
    EXPECT_FALSE(lut.values.count("path"));
    EXPECT_EQ(*lut.text("path"), "/luts/a.cube");
    EXPECT_EQ(lut.frame, 7);
}

TEST(EffectCatalogue, DefaultsOrderAndNewEffects) {
    const EffectRule& vignette = *EffectRule::find("finish.vignette");
    EXPECT_TRUE(isAtDefaults(vignette, effect("finish.vignette", {{"size", value(55)}})));
    EXPECT_FALSE(isAtDefaults(vignette, effect("finish.vignette", {{"strength", keyed({0})}})));
    EffectSetting shape;
    shape.string = "{}";
    EXPECT_FALSE(isAtDefaults(*EffectRule::find("grade.toneCurves"), effect("grade.toneCurves", {{"shape", shape}})));

    const std::vector<Effect> exposureSaturation{effect("grade.exposure"), effect("grade.saturation")};
    EXPECT_EQ(effectInsertionIndex(exposureSaturation, "grade.contrast"), 1u);
    EXPECT_EQ(effectInsertionIndex(exposureSaturation, "grade.saturation"), 2u);
    EXPECT_EQ(effectInsertionIndex({effect("grade.exposure"), effect("custom.thing"), effect("finish.vignette")}, "finish.glow"), 1u);
    EXPECT_EQ(effectInsertionIndex(exposureSaturation, "custom.thing"), 2u);

    const Effect wheels = makeDefaultEffect(*EffectRule::find("grade.wheels"));
    EXPECT_EQ(wheels.params.size(), 9u);
    EXPECT_EQ(wheels.paramSchema, 2);
    for (const auto& [key, setting] : wheels.params) EXPECT_EQ(*setting.value, 0) << key;
}

TEST(MaskValues, ClampingAndColourText) {
    const Mask mask = clampedMask(MaskShape::ellipse, true, 1.5, -2, 0, NAN, 3, -1, NAN);
    EXPECT_EQ(mask.centerX, 1.5);  // the centre is kept
    EXPECT_EQ(mask.width, 0.001);
    EXPECT_EQ(mask.height, 0.001);
    EXPECT_EQ(mask.feather, 1);
    EXPECT_EQ(mask.strength, 0);
    EXPECT_EQ(mask.cornerRadius, 0);
    EXPECT_EQ(hexRGBText({1, 0, 0, 1}), "#FF0000");
    EXPECT_EQ(hexRGBText({0.5, 0.5, 0.5, 0.2}), "#808080");
}

} // namespace
} // namespace klavora::editor
