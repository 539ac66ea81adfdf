#pragma once
// A protocol server: identity, instructions, capabilities and the handlers of the methods it
// answers. It turns one JSON-RPC message into its reply (none for notifications and responses).
// Tool calls go to one handler that decides about every name, so a router can sit behind it.
// Thread-safe once configured: handlers are called on the caller's thread.

#include "KlavoraEditor/server/mcp/McpTypes.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace klavora::mcp {

class McpServer {
public:
    struct Info {
        std::string name;
        std::string version;
        std::optional<std::string> instructions;
    };
    using ToolCallHandler = std::function<ToolResult(const std::string& name, const Json& arguments)>;
    using ResourceReader = std::function<Json(const std::string& uri)>;  // the resources/read result

    explicit McpServer(Info info);

    const Info& info() const { return info_; }
    void setTools(std::vector<ToolDefinition> tools, ToolCallHandler handler);
    void setResourceReader(ResourceReader reader) { resourceReader_ = std::move(reader); }
    const std::vector<ToolDefinition>& tools() const { return tools_; }

    // One JSON-RPC message; none when it asks for no reply.
    std::optional<Json> handleMessage(const Json& message) const;
    // True for a request object (has "method" and "id").
    static bool isRequest(const Json& message);

private:
    Json initializeResult(const Json& params) const;
    Json callTool(const Json& params) const;

    Info info_;
    std::vector<ToolDefinition> tools_;
    ToolCallHandler toolHandler_;
    ResourceReader resourceReader_;
};

}  // namespace klavora::mcp
