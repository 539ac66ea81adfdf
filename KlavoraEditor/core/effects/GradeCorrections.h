#pragma once
// The vocabulary of the grading routes: the five corrections, the slider rows and sections, and the
// rules that read the current grade of the selected clips. Every grade is a clip effect of a known
// type; nothing here keeps grading data of its own.

#include "KlavoraEditor/core/effects/EffectCatalogue.h"
#include "KlavoraEditor/core/grade/GradeWheelMath.h"
#include "KlavoraEditor/core/grade/ToneCurve.h"
#include "KlavoraEditor/core/model/Clip.h"

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::editor {

enum class GradeCorrection { adjustments, curves, wheels, hueCurves, luts };
inline constexpr std::array kAllGradeCorrections{GradeCorrection::adjustments, GradeCorrection::curves,
                                                 GradeCorrection::wheels, GradeCorrection::hueCurves,
                                                 GradeCorrection::luts};

std::string_view gradeCorrectionRawValue(GradeCorrection correction);
std::optional<GradeCorrection> gradeCorrectionFromRawValue(std::string_view text);
std::string_view gradeCorrectionTitle(GradeCorrection correction);
std::set<std::string> gradeCorrectionEffectTypes(GradeCorrection correction);
const std::vector<std::string>& adjustmentEffectTypes();

struct GradeColor {
    double r = 0, g = 0, b = 0;
    bool operator==(const GradeColor&) const = default;
};

struct GradeControl {
    std::string effectId;
    std::string paramKey;
    std::optional<std::string> label;
    std::optional<std::vector<GradeColor>> gradient;
    bool operator==(const GradeControl&) const = default;

    // The catalogue knob the row edits; none when the catalogue has no such rule or knob.
    const EffectKnob* knob() const;
    std::string rowLabel() const;
};

struct GradeSection {
    std::string title;
    std::set<std::string> effectTypes;
    std::vector<GradeControl> rows;
};

const std::vector<GradeColor>& temperatureGradient();
const std::vector<GradeColor>& tintGradient();
// The Tone, White Balance and Presence sections of the colour adjustments.
const std::vector<GradeSection>& adjustmentSections();
// The effects route's sections, one per palette effect.
const std::vector<GradeSection>& effectSections();

// The first effect of a type in a clip's list (an absent list counts as empty).
const Effect* firstEffect(const Clip& clip, const std::string& type);
bool hasEffectOfTypes(const std::set<std::string>& types, const std::vector<Clip>& clips);
bool allEffectsEnabled(const std::set<std::string>& types, const std::vector<Clip>& clips);
int appliedCorrectionCount(const std::vector<Clip>& clips);
// A row's value at frame 0 (the knob's default without the effect or setting).
double controlValue(const Clip& clip, const GradeControl& control, const EffectKnob& knob);
// The value all clips share; none (mixed) when they differ or there are no clips.
std::optional<double> commonControlValue(const std::vector<Clip>& clips, const GradeControl& control);
double wheelValue(const Clip& clip, const std::string& key);
// The shared wheel value, else 0.
double commonWheelValue(const std::vector<Clip>& clips, const std::string& key);
double screenHue(const Clip& clip);
std::optional<double> commonScreenHue(const std::vector<Clip>& clips);
ToneCurve toneCurveOfEffects(const std::vector<Effect>& effects);
// The first clip's LUT path.
std::optional<std::string> lutPath(const std::vector<Clip>& clips);

} // namespace klavora::editor
