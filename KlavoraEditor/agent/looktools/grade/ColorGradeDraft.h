#pragma once
// A clip's colour grade as one editable value. The grade is kept only as the clip's "grade."
// effects: it is read from them, a request merges into it, and it is written back as a fresh set of
// grade effects in the catalogue's order. Its compact read-out is the `color` object that
// timeline_read reports and color_grade takes back to paste a grade.

#include "KlavoraEditor/agent/looktools/grade/GradeRequest.h"
#include "KlavoraEditor/core/model/Effect.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace klavora::editor {

struct ColorGradeDraft {
    std::map<GradeTarget, double> values;
    std::optional<ToneCurve> curve;
    std::optional<HueQualifier> hueCurves;
    std::optional<std::string> lutFile;
    std::optional<double> lutMix;

    // Every grade effect of the list, on or off, in list order (a later one of a type wins).
    static ColorGradeDraft fromEffects(const std::optional<std::vector<Effect>>& effects);
    void absorbEffect(const Effect& effect);
    void merge(const GradeRequest& request);
    // New grade effects (fresh ids, on) for everything that is not neutral, in the catalogue's order.
    std::vector<Effect> effects() const;
    // The read-out; none when every part is neutral.
    std::optional<nlohmann::json> gradeObject() const;
};

// Bumps of about 22 degrees around each target's hue on the hue, saturation and luma curves.
HueQualifier hueCurvesFromTargets(const std::vector<HueTarget>& targets);

// The read-out of a clip's grade effects; none without any.
std::optional<nlohmann::json> clipGradeObject(const std::optional<std::vector<Effect>>& effects);

}  // namespace klavora::editor
