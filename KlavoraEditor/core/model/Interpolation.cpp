#include "KlavoraEditor/core/model/Interpolation.h"

#include "KlavoraEditor/core/model/JsonFields.h"

namespace klavora::editor {

std::string_view interpolationString(Interpolation interpolation) {
    switch (interpolation) {
    case Interpolation::linear: return "linear";
    case Interpolation::hold: return "hold";
    case Interpolation::smooth: return "smooth";
    }
    return "linear";
}

std::optional<Interpolation> interpolationFromString(std::string_view text) {
    return enumFromString(kAllInterpolations, interpolationString, text);
}

void to_json(nlohmann::json& out, Interpolation interpolation) { out = interpolationString(interpolation); }

void from_json(const nlohmann::json& in, Interpolation& interpolation) {
    interpolation = jsonfields::readEnum(in, kAllInterpolations, interpolationString, "interpolation");
}

} // namespace klavora::editor
