#pragma once
// A clip's shape mask, in the clip's own frame (0...1, top-left origin).

#include <nlohmann/json_fwd.hpp>

namespace klavora::editor {

enum class MaskShape { rectangle, ellipse };

struct Mask {
    MaskShape shape = MaskShape::rectangle;
    double centerX = 0.5;
    double centerY = 0.5;
    double width = 0.5;
    double height = 0.5;
    double feather = 0;
    bool inverted = false;
    double strength = 1;
    double cornerRadius = 0;

    bool operator==(const Mask&) const = default;
};

void to_json(nlohmann::json& out, const Mask& mask);
void from_json(const nlohmann::json& in, Mask& mask);

} // namespace klavora::editor
