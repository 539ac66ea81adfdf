#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace klavora::editor {

// A clip whose canvas or frame rate differs from the project's while the user decides.
struct CanvasMismatch {
    std::string id;
    std::int64_t clipFPS = 0;
    std::int64_t clipWidth = 0;
    std::int64_t clipHeight = 0;
    std::optional<std::string> timelineId;
    bool operator==(const CanvasMismatch&) const = default;
};

}  // namespace klavora::editor
