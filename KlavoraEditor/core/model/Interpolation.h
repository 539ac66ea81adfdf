#pragma once
// How a keyframed value travels from one key to the next.

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace klavora::editor {

enum class Interpolation { linear, hold, smooth };

inline constexpr std::array<Interpolation, 3> kAllInterpolations = {Interpolation::linear, Interpolation::hold,
                                                                    Interpolation::smooth};

std::string_view interpolationString(Interpolation interpolation);
std::optional<Interpolation> interpolationFromString(std::string_view text);

// t * t * (3 - 2 * t)
constexpr double smoothstep(double t) { return t * t * (3.0 - 2.0 * t); }

void to_json(nlohmann::json& out, Interpolation interpolation);
void from_json(const nlohmann::json& in, Interpolation& interpolation);

} // namespace klavora::editor
