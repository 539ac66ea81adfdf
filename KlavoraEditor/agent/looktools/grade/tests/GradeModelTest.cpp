#include "KlavoraEditor/agent/catalogue/ToolReply.h"
#include "KlavoraEditor/agent/looktools/grade/ColorGradeDraft.h"
#include "KlavoraEditor/agent/looktools/grade/GradeRequest.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using Json = nlohmann::json;

std::string refusalOf(const Json& arguments) {
    try {
        parseGradeRequest(arguments, "color_grade");
    } catch (const ToolRefusal& refusal) {
        return refusal.what();
    }
    return "";
}

double valueOf(const GradeRequest& request, GradeTarget target) { return request.values.at(target); }

TEST(GradeRequest, ReadsFlatKeysInTheirOwnUnitsAndAdjustmentsLast) {
    const auto request = parseGradeRequest(
        {{"exposure", 1}, {"adjustments", {{"exposure", 2}}}, {"contrast", 1.2}, {"midsGamma", 2}, {"saturation", 0}},
        "color_grade");
    EXPECT_EQ(valueOf(request, GradeTarget::of(GradeAdjustment::exposure)), 2);
    EXPECT_NEAR(valueOf(request, GradeTarget::of(GradeAdjustment::contrast)), 20, 1e-9);
    EXPECT_EQ(valueOf(request, GradeTarget::of(GradeWheelZone::midtones, GradeWheelComponent::brightness)), 100);
    EXPECT_EQ(valueOf(request, GradeTarget::of(GradeAdjustment::saturation)), -100);
    EXPECT_TRUE(parseGradeRequest({{"curves", Json::object()}}, "color_grade").empty());

    const auto points = parseGradeRequest({{"curves", {{"red", {{0.12345, 0.5}}}}}}, "color_grade");
    EXPECT_EQ(points.curves.at(GradeCurveChannel::red), (std::vector<CurvePoint>{{0.123, 0.5}}));
    const auto target = parseGradeRequest({{"hueCurves", {{"targets", {{{"targetHue", 30}, {"satScale", 1.5}}}}}}}, "color_grade");
    ASSERT_EQ(target.hueTargets.size(), 1u);
    EXPECT_EQ(target.hueTargets[0].hue, 30);
    EXPECT_EQ(*target.hueTargets[0].saturation, 50);
    const auto mix = parseGradeRequest({{"lut", {{"strength", 0.4}}}}, "color_grade");
    EXPECT_FALSE(mix.lut->path);
    EXPECT_EQ(*mix.lut->mix, 40);
}

TEST(GradeRequest, RefusesWithThePathOfTheValueAtFault) {
    const std::vector<std::pair<Json, std::string>> cases = {
        {{{"exposure", 4}}, "color_grade.exposure is 4.0; it takes -3.0 to 3.0."},
        {{{"adjustments", {{"temperature", 500}}}},
         "color_grade.adjustments.temperature is 500.0; it takes 1800.0 to 15000.0 kelvin: 6500 is neutral, and higher is warmer."},
        {{{"temperature", 1000}}, "color_grade.temperature is 1000.0; it takes 2000.0 to 11000.0 kelvin: 6500 is neutral, and higher is warmer."},
        {{{"tint", true}}, "color_grade.tint takes a finite number."},
        {{{"wheels", {{"shadows", {{"brightness", 80}}}}}}, "color_grade.wheels.shadows.brightness is 80.0; it takes -50.0 to 50.0."},
        {{{"wheels", {{"mids", Json::object()}}}}, "color_grade.wheels does not take 'mids'. It takes: highlights, midtones, shadows."},
        {{{"curves", {{"red", {{0, 0}, {1.2, 1}}}}}}, "color_grade.curves.red[1][0] takes a number from 0 to 1."},
        {{{"curves", {{"red", {{0, 0, 1}}}}}}, "color_grade.curves.red[0] takes one [x, y] pair of numbers."},
        {{{"lut", {{"path", "  "}}}}, "color_grade.lut.path is blank; send the path of a .cube file."},
        {{{"lut", Json::object()}}, "color_grade.lut needs a path, or a mix alone to re-blend the LUT already applied."},
        {{{"hueCurves", Json::object()}}, "color_grade.hueCurves.targets needs at least one target."},
        {{{"hueCurves", {{"targets", {{{"hue", 30}}}}}}}, "color_grade.hueCurves.targets[0] changes nothing; send rotate, saturation, or lightness."},
        {{{"hueCurves", {{"targets", {{{"rotate", 10}}}}}}},
         "color_grade.hueCurves.targets[0] needs hue: which source hue, 0 to 360 degrees, to change."},
        {{{"hueCurves", {{"targets", {{{"hue", 30}}}}, {"luma", Json::array()}}}},
         "color_grade.hueCurves takes targets or the raw hue, saturation and luma curves, not both."},
        {{{"hueCurvesRaw", {{"hueVsHue", Json::array()}}}}, "color_grade.hueCurvesRaw holds no curve points."},
    };
    for (const auto& [arguments, message] : cases) EXPECT_EQ(refusalOf(arguments), message) << arguments.dump();
}

TEST(ColorGradeDraft, WritesGradeEffectsInOrderAndReadsThemBack) {
    ColorGradeDraft draft;
    draft.merge(parseGradeRequest({{"adjustments", {{"tint", 20}, {"exposure", 0.5}}},
                                   {"wheels", {{"shadows", {{"hue", 90}, {"strength", 10}}}}},
                                   {"lut", {{"path", "/luts/a.cube"}}}},
                                  "color_grade"));
    const auto effects = draft.effects();
    ASSERT_EQ(effects.size(), 4u);
    EXPECT_EQ(effects[0].type, "grade.exposure");
    EXPECT_EQ(effects[1].type, "grade.whiteBalance");
    EXPECT_EQ(*effects[1].params.at("temperature").value, 6500);  // the knob's default beside the tint
    EXPECT_EQ(effects[2].type, "grade.wheels");
    EXPECT_EQ(*effects[2].params.at("shadowsX").value, 0);
    EXPECT_EQ(*effects[2].params.at("shadowsY").value, 10);
    EXPECT_EQ(effects[3].type, "grade.lut");
    EXPECT_EQ(*effects[3].params.at("mix").value, 100);

    const auto object = clipGradeObject(effects);
    ASSERT_TRUE(object);
    EXPECT_NEAR((*object)["wheels"]["shadows"]["hue"].get<double>(), 90, 1e-9);
    EXPECT_NEAR((*object)["wheels"]["shadows"]["strength"].get<double>(), 10, 1e-9);
    auto rest = *object;
    rest.erase("wheels");
    EXPECT_EQ(rest, (Json{{"adjustments", {{"exposure", 0.5}, {"tint", 20.0}}}, {"lut", {{"mix", 100.0}, {"path", "/luts/a.cube"}}}}));
    // The read-out pastes back into the same grade.
    ColorGradeDraft pasted;
    pasted.merge(parseGradeRequest(*object, "color_grade.color"));
    EXPECT_EQ(clipGradeObject(pasted.effects()), object);
    EXPECT_FALSE(clipGradeObject(std::vector<Effect>{makeEffect("grade.whiteBalance", {{"temperature", 6500}, {"tint", 0}})}));
}

TEST(ColorGradeDraft, RequestsEditTheListInPlaceAndDropNeutralEffects) {
    const auto apply = [](std::vector<Effect>& effects, const Json& arguments) {
        applyGradeRequest(effects, parseGradeRequest(arguments, "color_grade"));
    };
    const auto types = [](const std::vector<Effect>& effects) {
        std::vector<std::string> out;
        for (const auto& effect : effects) out.push_back(effect.type);
        return out;
    };
    std::vector<Effect> effects{makeEffect("finish.grain", {{"strength", 30}}), makeEffect("grade.future", {{"amount", 1}})};
    apply(effects, {{"adjustments", {{"exposure", 0}}}});
    EXPECT_EQ(types(effects), (std::vector<std::string>{"finish.grain", "grade.future"}));  // a default makes nothing

    apply(effects, {{"adjustments", {{"exposure", 0.5}}}, {"wheels", {{"shadows", {{"hue", 30}, {"strength", 20}}}}}});
    EXPECT_EQ(types(effects), (std::vector<std::string>{"grade.exposure", "grade.wheels", "finish.grain", "grade.future"}));
    EXPECT_EQ(*effects[1].params.at("shadowsX").value, 17.3);  // pad positions keep one decimal
    EXPECT_EQ(*effects[1].params.at("shadowsY").value, 10);

    // Another value edits the same effect and keeps its other settings; hue alone keeps the strength.
    const std::string exposureId = effects[0].id;
    effects[0].params["note"].string = "kept";
    apply(effects, {{"adjustments", {{"exposure", 1}}}, {"wheels", {{"shadows", {{"hue", 90}}}}}});
    EXPECT_EQ(effects[0].id, exposureId);
    EXPECT_EQ(*effects[0].params.at("stops").value, 1);
    EXPECT_EQ(*effects[0].params.at("note").string, "kept");
    EXPECT_EQ(*effects[1].params.at("shadowsX").value, 0);
    EXPECT_EQ(*effects[1].params.at("shadowsY").value, 20);

    apply(effects, {{"adjustments", {{"exposure", 0}}}, {"wheels", {{"shadows", {{"strength", 0}}}}}});
    EXPECT_EQ(types(effects), (std::vector<std::string>{"finish.grain", "grade.future"}));
    removeGradeEffects(effects);
    EXPECT_EQ(types(effects), (std::vector<std::string>{"finish.grain"}));
}

TEST(ColorGradeDraft, HueTargetsBecomeBumpsAroundTheirHue) {
    const auto qualifier = hueCurvesFromTargets({{0, 30, std::nullopt, std::nullopt}, {120, std::nullopt, 20, std::nullopt},
                                                 {120, std::nullopt, -60, std::nullopt}});
    EXPECT_EQ(qualifier.hueVsHue, (std::vector<CurvePoint>{{0, 1}, {0.06, 0.5}, {0.94, 0.5}}));
    ASSERT_EQ(qualifier.hueVsSat.size(), 3u);
    EXPECT_NEAR(qualifier.hueVsSat[1].y, 0.2, 1e-9);  // the farther from rest wins
    EXPECT_TRUE(qualifier.hueVsLum.empty());
}

}  // namespace
}  // namespace klavora::editor
