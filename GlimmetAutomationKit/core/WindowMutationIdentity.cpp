#include "GlimmetAutomationKit/core/WindowMutationIdentity.h"

#include <nlohmann/json.hpp>

namespace glimmet {

void to_json(nlohmann::json& j, const WindowMutationIdentity& identity) {
    j = nlohmann::json::object();
    j["windowID"] = identity.windowID;
    j["ownerProcessIdentifier"] = identity.ownerProcessIdentifier;
    j["ownerProcessStartIdentity"] = identity.ownerProcessStartIdentity;
    if (identity.capturedBounds) {
        const auto& b = *identity.capturedBounds;
        j["capturedBounds"] = {{"x", b.x}, {"y", b.y}, {"width", b.width}, {"height", b.height}};
    } else {
        j["capturedBounds"] = nullptr;
    }
    j["isMinimized"] = identity.isMinimized ? nlohmann::json(*identity.isMinimized) : nlohmann::json(nullptr);
}

}  // namespace glimmet
