#pragma once
// The one file an agent's export will write: an explicit outputPath held to the export rules
// (absolute, the output's extension, an existing folder, no replacing unless asked, never the
// project being edited nor a package or media file of an open project), or else a free numbered
// name in the Downloads folder. Main thread; refusals are ToolRefusals worded for the agent.

#include "KlavoraEditor/agent/exporttools/AgentDeliveryRequest.h"

#include <filesystem>
#include <optional>
#include <string>

namespace klavora::editor {

class DeliveryQueue;
class EditorSession;

namespace AgentDeliveryCommands {

// May create the Downloads folder (the automatic road), even when a later step refuses.
std::filesystem::path resolveDestination(const AgentDeliveryRequest& request, const std::string& defaultFileName,
                                         const EditorSession& session, const DeliveryQueue& queue);
// What of this project, or of another open project, writing to `url` would overwrite.
std::optional<DeliveryDestinationClaim> destinationClaim(const EditorSession& session, const std::filesystem::path& url);
std::string destinationRefusalMessage(const DeliveryDestinationResolver::Issue& issue);

}  // namespace AgentDeliveryCommands

}  // namespace klavora::editor
