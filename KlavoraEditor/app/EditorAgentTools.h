#pragma once
// The agent tools this editor serves, behind the catalogue seam of the control service: every
// tool whose body is built, from the agent tool catalogue, each call going through the agent
// command router of its connection. Each MCP connection keeps a project of its own.

#include "KlavoraEditor/agent/router/AgentCommandRouter.h"
#include "KlavoraEditor/agent/router/AgentToolTable.h"
#include "KlavoraEditor/agent/v2/AgentEditReceipts.h"
#include "KlavoraEditor/server/control/AgentToolCatalogue.h"

namespace klavora::editor {

class EditorShell;

// The tool bodies that work on an editing session (every built tool but project_control); edit
// recipes run them on their working copies.
std::shared_ptr<const AgentToolTable> sessionToolTable();

class EditorAgentTools : public AgentToolCatalogue {
public:
    // Every connection's router reports its calls to `usage`.
    EditorAgentTools(EditorShell& shell, AgentUsageRecorder usage);
    // The second edit interface over the same tools (/mcp/v2): on unless the environment sets
    // KLAVORA_EDITOR_AGENT_V2 to "0", when this gives none.
    static std::shared_ptr<AgentToolCatalogue> secondInterface(const EditorAgentTools& tools);
    std::string instructions() const override;
    std::vector<mcp::ToolDefinition> tools() const override;
    std::shared_ptr<AgentConnection> connect(const std::optional<std::string>& projectPath) override;

private:
    EditorShell& shell_;
    std::shared_ptr<const AgentToolTable> tools_;
    AgentUsageRecorder usage_;
    // One per process, shared by every connection of the second interface.
    std::shared_ptr<AgentEditReceipts> receipts_ = std::make_shared<AgentEditReceipts>();
};

}  // namespace klavora::editor
