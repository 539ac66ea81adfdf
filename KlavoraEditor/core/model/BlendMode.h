#pragma once
// How a clip's picture is composited over the layers below it.

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace klavora::editor {

enum class BlendMode {
    normal, darken, multiply, colorBurn, lighten, screen, colorDodge, overlay,
    softLight, hardLight, difference, exclusion, hue, saturation, color, luminosity
};

inline constexpr std::array<BlendMode, 16> kAllBlendModes = {
    BlendMode::normal,     BlendMode::darken,     BlendMode::multiply,   BlendMode::colorBurn,
    BlendMode::lighten,    BlendMode::screen,     BlendMode::colorDodge, BlendMode::overlay,
    BlendMode::softLight,  BlendMode::hardLight,  BlendMode::difference, BlendMode::exclusion,
    BlendMode::hue,        BlendMode::saturation, BlendMode::color,      BlendMode::luminosity};

struct BlendModeInfo {
    std::string_view displayName;
    // The compositing filter; absent for `normal`, which is plain source-over.
    std::optional<std::string_view> filterName;
};

std::string_view blendModeString(BlendMode mode);
std::optional<BlendMode> blendModeFromString(std::string_view text);
BlendModeInfo blendModeInfo(BlendMode mode);

void to_json(nlohmann::json& out, BlendMode mode);
void from_json(const nlohmann::json& in, BlendMode& mode);

} // namespace klavora::editor
