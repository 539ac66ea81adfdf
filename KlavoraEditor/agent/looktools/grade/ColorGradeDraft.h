#pragma once
// A clip's colour grade as agents change and read it. The grade is kept only as the clip's "grade."
// effects, and a request changes them through the grade edits, the same mutations the grade pane
// makes. Its compact read-out is the `color` object that timeline_read reports and color_grade takes
// back to paste a grade.

#include "KlavoraEditor/agent/looktools/grade/GradeRequest.h"
#include "KlavoraEditor/core/model/Effect.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace klavora::editor {

bool isGradeEffect(const Effect& effect);
// Every "grade." effect of the list, known type or not.
void removeGradeEffects(std::vector<Effect>& effects);
// Sets what the request sends and nothing else: wheel hue or strength alone keeps the zone's other
// polar value, curve channels replace their channel, hue curves replace all three, a LUT path without
// a mix blends fully and a mix alone re-blends an existing LUT.
void applyGradeRequest(std::vector<Effect>& effects, const GradeRequest& request);

// The grade effects of one list, changed by requests and read out.
class ColorGradeDraft {
public:
    static ColorGradeDraft fromEffects(const std::optional<std::vector<Effect>>& effects);
    void merge(const GradeRequest& request) { applyGradeRequest(grade_, request); }
    const std::vector<Effect>& effects() const { return grade_; }
    // The read-out; none when every part is neutral.
    std::optional<nlohmann::json> gradeObject() const;

private:
    std::vector<Effect> grade_;
};

// Bumps of about 22 degrees around each target's hue on the hue, saturation and luma curves.
HueQualifier hueCurvesFromTargets(const std::vector<HueTarget>& targets);

// The read-out of a clip's grade effects; none without any.
std::optional<nlohmann::json> clipGradeObject(const std::optional<std::vector<Effect>>& effects);

}  // namespace klavora::editor
