#pragma once
// The seam between the MCP endpoint and the editor's agent tools. The control service asks the
// catalogue for the advertised tools and, for each agent connection (an MCP session or the
// sessionless fallback), for a connection bound to the project the client named. A connection
// answers every tool call, including names it does not know, with a tool result; a tool that is
// not built is never listed.

#include "KlavoraEditor/server/mcp/McpTypes.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

class AgentConnection {
public:
    virtual ~AgentConnection() = default;
    virtual mcp::ToolResult call(const std::string& name, const mcp::Json& arguments) = 0;
};

class AgentToolCatalogue {
public:
    virtual ~AgentToolCatalogue() = default;
    virtual std::string instructions() const = 0;
    virtual std::vector<mcp::ToolDefinition> tools() const = 0;
    virtual std::shared_ptr<AgentConnection> connect(const std::optional<std::string>& projectPath) = 0;
};

}  // namespace klavora::editor
