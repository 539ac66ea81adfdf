#pragma once
// The second edit interface's `delivery_manage frame_image` operation: the frame the viewer shows
// (the timeline under the playhead, or the open source tab) saved as a full-resolution PNG at an
// absolute path the agent names. The path is held to the export rules before anything renders: an
// existing folder, a file name, no replacing unless asked; the session then refuses package and
// library files and lands the file through the staged delivery (written beside, moved into place).

#include "KlavoraEditor/agent/v2/AgentEditV2.h"

#include <filesystem>
#include <string>

namespace klavora::editor::AgentFrameImage {

// The operation's variant schema, as the service tool lists it.
nlohmann::json operationSchema();

// The destination to write: the caller's absolute path with its folder resolved. Throws a
// ToolRefusal for a relative path, a folder, a missing folder, or an existing file unless
// `overwrite`.
std::filesystem::path resolveDestination(const std::string& outputPath, bool overwrite);

void saveFrame(AgentEditV2& v2, const ToolArgs& parameters, std::optional<nlohmann::json> context,
               AgentEditV2::Completion done);

// Registers the operation with the second edit interface.
void addServiceOperation();

}  // namespace klavora::editor::AgentFrameImage
