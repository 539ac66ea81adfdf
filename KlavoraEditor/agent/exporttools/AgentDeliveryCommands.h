#pragma once
// The agent's export tools over the editor's delivery queue: export_start settles the request, its
// timeline, its destination and (for caption files) its captions, then queues it through the
// session exports; export_status lists the open project's exports, cancels one, or dismisses the
// findings of one export's output check.

#include "KlavoraEditor/agent/router/AgentToolTable.h"

#include <memory>
#include <string>

namespace klavora::editor {

class DeliveryQueue;

namespace AgentDeliveryCommands {

void addTools(AgentToolTable& table);

// ---- Shared by the two tools
// The router's queue, else the program's shared one.
std::shared_ptr<DeliveryQueue> queueOf(const AgentCommandRouter& router);
// Job ids as replies write them: upper-case hexadecimal.
std::string upperUuid(std::string id);
// The reply as one compact JSON text; refuses, naming the tool, when it cannot be encoded (text
// that is not UTF-8) rather than answering with something that looks like a report.
ToolReply encodeReport(const nlohmann::json& report, const std::string& toolName);
ToolReply status(ToolCall& call);

}  // namespace AgentDeliveryCommands

}  // namespace klavora::editor
