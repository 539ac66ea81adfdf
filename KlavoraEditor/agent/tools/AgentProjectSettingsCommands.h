#pragma once
// project_configure: the open project's frame rate and canvas, from a size, a shape and a
// quality tier; and the same check and apply for the settings of a project being created.

#include "KlavoraEditor/agent/router/AgentToolTable.h"
#include "KlavoraEditor/engine/canvas/CanvasPresets.h"

#include <cstdint>
#include <optional>
#include <string>

namespace klavora::editor {

class EditorSession;

namespace AgentProjectSettingsCommands {

struct CanvasSettingsInput {
    std::optional<std::int64_t> fps;
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    std::optional<std::string> aspectRatio;
    std::optional<std::string> quality;
};

struct CheckedCanvasSettings {
    CanvasSettingsInput input;
    std::optional<CanvasShape> aspectPreset;
    std::optional<CanvasResolution> qualityPreset;
};

// The keys create takes for a new project's settings.
bool hasCanvasSettings(const ToolArgs& arguments);
CheckedCanvasSettings checkCanvasSettings(const ToolArgs& arguments);
// Applies them to the active timeline as one undo step and answers with what changed.
ToolReply applyCanvasSettings(EditorSession& session, const CheckedCanvasSettings& settings);
void addTools(AgentToolTable& table);

}  // namespace AgentProjectSettingsCommands
}  // namespace klavora::editor
