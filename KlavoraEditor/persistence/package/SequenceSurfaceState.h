#pragma once
// The timeline view's state of one timeline as a project document keeps it under "viewports".

#include <nlohmann/json_fwd.hpp>

#include <cstdint>

namespace klavora::editor {

struct SequenceSurfaceState {
    std::int64_t playheadFrame = 0;
    double zoomScale = 1;
    double scrollOffsetX = 0;
    bool operator==(const SequenceSurfaceState&) const = default;
};

void to_json(nlohmann::json& out, const SequenceSurfaceState& state);
void from_json(const nlohmann::json& in, SequenceSurfaceState& state);

}  // namespace klavora::editor
