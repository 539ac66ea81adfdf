#pragma once
// Where a clip's picture sits on the canvas: centre and size in canvas fractions, rotation in
// degrees clockwise, mirror flags.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>

namespace klavora::editor {

struct Transform {
    double centerX = 0.5;
    double centerY = 0.5;
    double width = 1;
    double height = 1;
    double rotation = 0;
    bool flipHorizontal = false;
    bool flipVertical = false;

    bool operator==(const Transform&) const = default;
    // Equal transforms hash alike (-0 counts as 0).
    std::size_t hash() const;
};

void to_json(nlohmann::json& out, const Transform& transform);
// Reads the earlier left/top form ("x", "y") when the centre keys are absent or null.
void from_json(const nlohmann::json& in, Transform& transform);

} // namespace klavora::editor

template <>
struct std::hash<klavora::editor::Transform> {
    std::size_t operator()(const klavora::editor::Transform& t) const { return t.hash(); }
};
