#pragma once
// The second edit interface's look operations: `inspect text_layout` (advisory text checks at one
// frame against the chosen viewer guide's margins), `inspect guides` (that guide), `library_manage text_looks` (the saved text looks library) and `library_manage
// prepare_look` (a .cube file stored in the LUT library, whose stored path grade recipes take).
// Each answers in the interface's envelope with the session's context; none changes the project.

#include "KlavoraEditor/agent/v2/AgentEditV2.h"

#include <filesystem>

namespace klavora::editor::AgentLookServices {

// Both read the viewer guide preference from `UserDefaults::standard()`.
void inspectTextLayout(AgentEditV2& v2, const ToolArgs& parameters, std::optional<nlohmann::json> context,
                       AgentEditV2::Completion done);
void inspectGuides(AgentEditV2& v2, const ToolArgs& parameters, std::optional<nlohmann::json> context,
                   AgentEditV2::Completion done);
void manageTextLooks(AgentEditV2& v2, const ToolArgs& parameters, std::optional<nlohmann::json> context,
                     AgentEditV2::Completion done);
void prepareLook(AgentEditV2& v2, const ToolArgs& parameters, std::optional<nlohmann::json> context,
                 const std::filesystem::path& applicationSupport, AgentEditV2::Completion done);

// Registers the three with the second edit interface.
void addServiceOperations(const std::filesystem::path& applicationSupport);

}  // namespace klavora::editor::AgentLookServices
