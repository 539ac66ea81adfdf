// The sixth group: colour grading, non-colour effects and colour measurement.

#include "KlavoraEditor/agent/catalogue/ToolDescriptor.h"
#include "KlavoraEditor/agent/catalogue/ToolVocabulary.h"
#include "KlavoraEditor/core/effects/EffectCatalogue.h"

#include <algorithm>

namespace klavora::editor {
namespace {

struct GradeAdjustmentRow {
    const char* property;
    const char* effectType;
    const char* parameter;
    const char* description;
};

constexpr GradeAdjustmentRow kGradeAdjustmentRows[] = {
    {"exposure", "grade.exposure", "stops", "Overall brightness in EV, measured in linear light."},
    {"contrast", "grade.contrast", "contrast", "Contrast as a signed %, 0 neutral."},
    {"highlights", "grade.highlightShadow", "highlights", "Signed %. Below 0 recovers the highlights, above 0 lifts them."},
    {"shadows", "grade.highlightShadow", "shadows", "Signed %. Above 0 lifts the shadows, below 0 deepens them."},
    {"blacks", "grade.blackWhitePoint", "blacks",
     "The black point as a signed %. Negative deepens it; positive lifts it for a faded look."},
    {"whites", "grade.blackWhitePoint", "whites", "The white point as a signed %."},
    {"temperature", "grade.whiteBalance", "temperature",
     "Color temperature in kelvin. HIGHER = WARMER, lower is cooler (6500 = neutral)."},
    {"tint", "grade.whiteBalance", "tint", "Positive is green and negative is magenta."},
    {"vibrance", "grade.vibrance", "vibrance", "Vibrance as a signed %. Spares skin tones."},
    {"saturation", "grade.saturation", "saturation", "Saturation as a signed %. -100 is grayscale."},
};

// A row's range comes from the effect catalogue; a row the catalogue lacks is a plain number.
void addGradeAdjustmentProperty(const GradeAdjustmentRow& row, Schema& set) {
    const EffectParameter* parameter = nullptr;
    if (const auto* rule = effectRule(row.effectType)) {
        auto found = std::find_if(rule->params.begin(), rule->params.end(),
                                  [&](const EffectParameter& p) { return p.key == row.parameter; });
        if (found != rule->params.end()) parameter = &*found;
    }
    if (!parameter) {
        set[row.property] = numberProperty(row.description);
        return;
    }
    set[row.property] = propertySchema(
        "number", {.description = std::string(row.description) + " " + schemaNumberText(parameter->lower) + "..." +
                                  schemaNumberText(parameter->upper) + ".",
                   .minimum = parameter->lower,
                   .maximum = parameter->upper});
}

Schema gradeAdjustmentProperties() {
    Schema set = Schema::object();
    for (const auto& row : kGradeAdjustmentRows) addGradeAdjustmentProperty(row, set);
    return set;
}

Schema colorWheelSchema(const std::string& zone, double low, double high) {
    return propertySchema(
        "object",
        {.description = "The wheel for " + zone + ".",
         .properties = Schema{
             {"hue", propertySchema("number", {.description = "The hue to push " + zone + " toward, 0 to 360 degrees.",
                                               .minimum = 0,
                                               .maximum = 360})},
             {"strength", propertySchema("number", {.description = "How far the push goes, 0 to 100 % (0 = neutral).",
                                                    .minimum = 0,
                                                    .maximum = 100})},
             {"brightness", propertySchema("number", {.description = "The brightness of " + zone + ", " +
                                                                     schemaNumberText(low) + "..." +
                                                                     schemaNumberText(high) + " % (0 = neutral).",
                                                      .minimum = low,
                                                      .maximum = high})}}});
}

Schema toneCurveSchema(const std::string& description) {
    return propertySchema("array", {.description = description,
                                    .items = propertySchema("array", {.items = propertySchema("number")})});
}

Schema clipIdsProperty() { return stringArrayProperty("The clips, by the ids timeline_read reports."); }

ToolDescriptor colorGrade() {
    Schema hueTarget = objectSchema(
        {{"hue", propertySchema("number", {.description = "Which source hue to change, 0 to 360 degrees (red 0, orange "
                                                          "30, yellow 60, green 120, cyan 180, blue 240, magenta 300).",
                                           .minimum = 0,
                                           .maximum = 360})},
         {"rotate", propertySchema("number", {.description = "Turns that hue by -30 to 30 degrees.", .minimum = -30,
                                              .maximum = 30})},
         {"saturation", propertySchema("number", {.description = "Saturation for that hue, -100 to 100 % (0 neutral, "
                                                                 "-100 fully desaturated, 100 doubled).",
                                                  .minimum = -100,
                                                  .maximum = 100})},
         {"lightness", propertySchema("number", {.description = "Lightness for that hue, -50 to 50 %.", .minimum = -50,
                                                 .maximum = 50})}},
        {"hue"});
    return {
        ToolWireName::colorGrade,
        "Adjust an editable color grade on video and image clips. For non-color treatments use effects_edit. Updates: "
        "ordinary fields merge with the existing grade; reset true begins from neutral. Alternatively, color accepts "
        "the complete grade object returned by timeline_read or this tool and replaces the grade. That form cannot be "
        "combined with reset or other fields. Grading uses grade.* effects and preserves the rest of the effect stack. "
        "Measurement workflow: apply color_grade, compare color_scopes with a reference, then adjust the measured "
        "difference. Primaries in adjustments: exposure ranges from -4 to 4 EV in linear light. contrast, highlights, "
        "shadows, blacks and whites range from -100 to 100 percent with 0 neutral. Negative highlights recover detail; "
        "positive shadows brighten dark regions; positive blacks raise the floor. temperature is 1800...15000 K, with "
        "6500 neutral and larger values warmer. tint ranges from -150 toward magenta to +150 toward green. vibrance "
        "and saturation range from -100 to 100 percent; vibrance protects skin tones, and saturation -100 removes "
        "color. wheels targets shadows, midtones and highlights. Each zone accepts hue in degrees, strength 0...100 "
        "percent and signed brightness with 0 neutral. Hue landmarks are red 0, orange 30, yellow 60, green 120, cyan "
        "180, blue 240 and magenta 300. For a subtle warm highlight, start with wheels.highlights {hue:45, strength:8}. "
        "Tone curves: curves accepts luma, red, green and blue as [x,y] points within 0...1. Luma preserves chroma; "
        "channel curves modify that channel according to brightness. For example, luma [[0,0.03],[1,0.97]] gently "
        "compresses the tonal endpoints. Secondary color: hueCurves accepts targets chosen from color_scopes' "
        "hueHistogram. Each target selects a source hue and affects roughly 22 degrees on each side, with rotate "
        "-30...30 degrees, saturation -100...100 percent (-100 removes saturation) and lightness -50...50 percent. A "
        "new targets list replaces earlier hue curves. Read-back uses hue, saturation and luma point lists, which "
        "hueCurves also accepts directly. LUT: lut applies a .cube 3D LUT after the grade, replacing any existing LUT. "
        "Supply an existing path and mix 0...100 percent, default 100; this tool does not create LUT files. Every "
        "field is optional and the edit is undoable.",
        objectSchema(
            {{"clipIds", clipIdsProperty()},
             {"reset", booleanProperty("true builds the grade up from neutral; false, the default, merges into the "
                                       "clip's current grade.")},
             {"color", propertySchema("object", {.description = "A whole grade object in the shape a clip's `color` "
                                                                "reads back, from timeline_read or a color_grade reply. "
                                                                "It replaces the clips' grade outright, which is how a "
                                                                "grade is copied. Not with reset or any other grade "
                                                                "field."})},
             {"adjustments", propertySchema("object", {.description = "The primary corrections: tone, white balance "
                                                                      "and saturation.",
                                                       .properties = gradeAdjustmentProperties()})},
             {"wheels", propertySchema("object", {.description = "The three color wheels. Each pushes its tonal zone "
                                                                 "toward a hue and sets that zone's brightness.",
                                                  .properties = Schema{
                                                      {"shadows", colorWheelSchema("the shadows", -50.0, 50.0)},
                                                      {"midtones", colorWheelSchema("the midtones", -50.0, 100.0)},
                                                      {"highlights", colorWheelSchema("the highlights", -50.0, 50.0)}}})},
             {"curves", propertySchema(
                            "object",
                            {.description = "Tone curves given as [x, y] points from 0 to 1, input to output. Only the "
                                            "curves sent change.",
                             .properties = Schema{
                                 {"luma", toneCurveSchema("The luma curve, which keeps chroma. [[0,0.05],[1,0.96]], for "
                                                          "one, lifts the black point and softens the toe.")},
                                 {"red", toneCurveSchema("The red channel's curve.")},
                                 {"green", toneCurveSchema("Green-channel tone mapping.")},
                                 {"blue", toneCurveSchema("Blue-channel tone mapping. For example, "
                                                          "[[0,0],[0.6,0.6],[1,0.9]] reduces blue near the bright end "
                                                          "while leaving lower tones unchanged.")}}})},
             {"hueCurves",
              propertySchema(
                  "object",
                  {.description = "Adjust selected source hues without drawing a mask. Supply targets, or pass back the "
                                  "hue, saturation and luma point lists from a previous read. Either form replaces the "
                                  "existing hue curves.",
                   .properties = Schema{
                       {"targets", propertySchema("array", {.description = "Choose source hue centers using "
                                                                           "color_scopes. Each target influences a band "
                                                                           "of roughly 22 degrees on either side.",
                                                            .items = hueTarget})},
                       {"hue", toneCurveSchema("Raw hue-versus-hue curve: x is the source hue in turns, y rests at "
                                               "0.5.")},
                       {"saturation", toneCurveSchema("Raw hue-versus-saturation curve: x is the source hue in turns, y "
                                                      "rests at 0.5.")},
                       {"luma", toneCurveSchema("Raw hue-versus-luma curve: x is the source hue in turns, y rests at "
                                                "0.5.")}}})},
             {"lut", propertySchema(
                         "object",
                         {.description = "Apply an existing .cube 3D LUT after the primary corrections. It replaces the "
                                         "current LUT. Supply a real file path; this operation does not generate LUT "
                                         "data.",
                          .properties = Schema{
                              {"path", stringProperty("Absolute path of a .cube file; ~ works. The file is copied into "
                                                      "the project so it survives saves.")},
                              {"mix", propertySchema("number", {.description = "How much of the LUT shows, 0 to 100 % "
                                                                               "(100 by default).",
                                                                .minimum = 0,
                                                                .maximum = 100})}}})}},
            {"clipIds"})};
}

std::string effectTypeLine(const EffectRuleDefinition& rule) {
    std::string params;
    for (const auto& parameter : rule.params) {
        if (!params.empty()) params += ", ";
        params += parameter.key + " (" + schemaNumberText(parameter.lower) + "..." + schemaNumberText(parameter.upper) +
                  parameter.unit + ", " + schemaNumberText(parameter.defaultValue) + ")";
    }
    if (params.empty()) params = "no params";
    return rule.id + " - " + rule.displayName + ": " + params + ".";
}

ToolDescriptor effectsEdit() {
    Schema entry = objectSchema(
        {{"type", stringProperty("The effect type, such as " + exampleEffectType() +
                                 "; the tool description lists every one.")},
         {"params", propertySchema("object", {.description = "Values keyed by param name. A value past its range is "
                                                             "clamped; a param left out keeps its current or default "
                                                             "value."})},
         {"enabled", booleanProperty("true by default; false bypasses the effect and keeps it in place.")}},
        {"type"});
    return {ToolWireName::effectsEdit,
            "Edit non-color effects on video and image clips; use color_grade for grading. Each entry in effects adds "
            "its type or updates the matching effect already present. Unmentioned effects are retained. enabled false "
            "bypasses an effect, while remove deletes the specified types. Parameters outside supported ranges are "
            "clamped. Omitted parameters retain existing values, or use defaults for a new effect. Defaults are "
            "neutral, so provide explicit params for a visible result. Render order is fixed by the editor, not by "
            "request order. The reply returns each clip's effects as [{type, params}], which can be supplied to "
            "another clip to reuse that stack. Effect types, as type: param (range, default): " +
                effectTypesDescription() +
                " Placement effects: Drop Shadow and Movement Blur are applied after the mask. The shadow extends "
                "outside the masked outline; movement blur follows position, scale and rotation keyframes and leaves a "
                "stationary clip sharp. One pt is 1/1080 of the frame height. The operation is undoable.",
            objectSchema({{"clipIds", clipIdsProperty()},
                          {"effects", propertySchema("array", {.description = "Effects to add to the clips or update on "
                                                                              "them.",
                                                               .items = entry})},
                          {"remove", stringArrayProperty("Effect types to take off the clips.")}},
                         {"clipIds"})};
}

ToolDescriptor colorScopes() {
    return {ToolWireName::colorScopes,
            "Read objective color measurements for a graded timeline clip or an ungraded library asset. Choose exactly "
            "one of clipId and mediaRef. For a clip, atFrame selects the project frame; omission samples its midpoint. "
            "The reply includes the rendered image, black/white points, clipping percentage, mean and per-channel "
            "levels, tonal-region color casts, saturation and warm/cool plus green/magenta balance. hueHistogram has "
            "twelve 30-degree bins starting with red at zero, weighted by saturation; use it to choose hueCurves "
            "targets from the colors actually present. reference optionally supplies an image or video asset to "
            "measure alongside the subject. The response reports subject minus reference and suggestions using "
            "color_grade fields. Use successive grade, measure and adjust steps to reduce that difference.",
            objectSchema(
                {{"clipId", stringProperty("The timeline clip to measure, as graded, effects included. Send this or "
                                           "mediaRef.")},
                 {"mediaRef", stringProperty("A media_list asset to measure RAW, with no grade. Send this or clipId.")},
                 {"atFrame", integerProperty("Optional project frame to measure a clip at; the clip's middle frame by "
                                             "default. Ignored with mediaRef.")},
                 {"reference", stringProperty("Optional image or video asset id to compare against; its scopes come "
                                              "back too, with the subject minus reference gap.")}})};
}

}  // namespace

std::string effectTypesDescription() {
    std::vector<const EffectRuleDefinition*> kept;
    for (const auto& rule : effectRules())
        if (rule.id.rfind("grade.", 0) != 0) kept.push_back(&rule);
    const auto& order = canonicalEffectOrder();
    auto indexOf = [&](const std::string& type) {
        auto it = std::find(order.begin(), order.end(), type);
        return static_cast<std::size_t>(it - order.begin());  // order.size() for unlisted types: after all others
    };
    std::stable_sort(kept.begin(), kept.end(), [&](const auto* a, const auto* b) {
        const auto ia = indexOf(a->id), ib = indexOf(b->id);
        if (ia != ib) return ia < ib;
        return a->id < b->id;
    });
    std::string out;
    for (const auto* rule : kept) {
        if (!out.empty()) out += " ";
        out += effectTypeLine(*rule);
    }
    return out;
}

const std::string& exampleEffectType() {
    static const std::string example = [] {
        for (const auto& rule : effectRules())
            if (rule.id.rfind("finish.", 0) == 0) return rule.id;
        return std::string("finish.grain");
    }();
    return example;
}

const std::vector<ToolDescriptor>& colorDescriptors() {
    static const std::vector<ToolDescriptor> group = {colorGrade(), effectsEdit(), colorScopes()};
    return group;
}

}  // namespace klavora::editor
