#pragma once
// The agent's export tools over the editor's delivery queue: export_start settles the request, its
// timeline and its destination, then queues it through the session exports; export_status lists the
// open project's exports and cancels one.

#include "KlavoraEditor/agent/router/AgentToolTable.h"

namespace klavora::editor::AgentDeliveryCommands {

void addTools(AgentToolTable& table);

}  // namespace klavora::editor::AgentDeliveryCommands
