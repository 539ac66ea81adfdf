#pragma once
// Asking the sidecar for a chat title: one "generate_title" line, sent only while the title queue
// still owns the request.

#include "src/agents/agent_turns/agent_turns_args.h"
#include "src/storage/db/db.h"

namespace klavora::sidecar {
class ManagedSidecar;
}

namespace klavora::agent_turns {

Json generate_title_line(const GenerateTitleArgs& args);
// False when nothing was sent because the queue no longer owns the request.
bool generate_title(sidecar::ManagedSidecar& sidecar, const db::Db& db, const GenerateTitleArgs& args);

}  // namespace klavora::agent_turns
