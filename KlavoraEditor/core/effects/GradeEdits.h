#pragma once
// Every change the grading routes make: mutations of one clip's effect list (a grade effect is made
// when a parameter first leaves its default and removed when it is neutral again), and their delivery
// to the editing session as a live preview without undo or as one named undo step.

#include "KlavoraEditor/core/effects/GradeCorrections.h"
#include "KlavoraEditor/core/model/EditingSession.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace klavora::editor::GradeEdits {

using Mutation = std::function<void(std::vector<Effect>&)>;

void setGradeParameter(std::vector<Effect>& effects, const GradeControl& control, double value);
// Pad positions are kept to one decimal (half away from zero).
void setWheelPad(std::vector<Effect>& effects, const GradeWheelMath::Zone& zone, double x, double y);
void resetWheelZone(std::vector<Effect>& effects, const GradeWheelMath::Zone& zone);
// channel 0 master, 1 red, 2 green, 3 blue
void setToneCurveChannel(std::vector<Effect>& effects, int channel, const std::vector<CurvePoint>& points);
// channel 0 hue, 1 saturation, 2 luma
void setHueCurveChannel(std::vector<Effect>& effects, int channel, const std::vector<CurvePoint>& points);
void setLutPath(std::vector<Effect>& effects, const std::string& path);
void removeEffectsOfTypes(std::vector<Effect>& effects, const std::set<std::string>& types);
void setEffectsEnabled(std::vector<Effect>& effects, const std::set<std::string>& types, bool enabled);

// A clip's list changed by the mutation (no list counts as empty; an emptied list becomes none).
void applyToClipEffects(Clip& clip, const Mutation& mutation);
// While a control moves: no undo step.
void previewGradeEdit(EditingSession& session, const std::vector<std::string>& clipIds, const Mutation& mutation);
// The final value: one undo group named `actionName`.
void commitGradeEdit(EditingSession& session, const std::vector<std::string>& clipIds, const std::string& actionName,
                     const Mutation& mutation);

} // namespace klavora::editor::GradeEdits
