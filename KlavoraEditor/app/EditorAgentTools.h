#pragma once
// The agent tools this editor serves today, behind the catalogue seam of the control service:
// project_control (list, open, create, close). Each MCP connection keeps a project of its own.
// The full router and catalogue replace this class; until then only working tools are listed.

#include "KlavoraEditor/server/control/AgentToolCatalogue.h"

namespace klavora::editor {

class EditorShell;

class EditorAgentTools : public AgentToolCatalogue {
public:
    explicit EditorAgentTools(EditorShell& shell) : shell_(shell) {}
    std::string instructions() const override;
    std::vector<mcp::ToolDefinition> tools() const override;
    std::shared_ptr<AgentConnection> connect(const std::optional<std::string>& projectPath) override;

private:
    EditorShell& shell_;
};

}  // namespace klavora::editor
