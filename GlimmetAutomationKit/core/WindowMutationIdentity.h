#pragma once
// The pin of one window of one process instance: checked before anything acts on a window, so a
// moved window or a restarted process is never acted on by mistake.

#include "platform/desktop/Geometry.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>

namespace glimmet {

struct WindowMutationIdentity {
    std::int64_t windowID = 0;
    std::int32_t ownerProcessIdentifier = 0;
    std::uint64_t ownerProcessStartIdentity = 0;
    std::optional<platform::desktop::Rect> capturedBounds;
    std::optional<bool> isMinimized;

    bool operator==(const WindowMutationIdentity&) const = default;
    // Same window of the same process instance; bounds and the minimised flag are not compared.
    bool sameWindow(const WindowMutationIdentity& other) const {
        return windowID == other.windowID && ownerProcessIdentifier == other.ownerProcessIdentifier &&
               ownerProcessStartIdentity == other.ownerProcessStartIdentity;
    }
};

void to_json(nlohmann::json& j, const WindowMutationIdentity& identity);

}  // namespace glimmet
