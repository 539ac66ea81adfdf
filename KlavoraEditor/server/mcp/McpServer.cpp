#include "KlavoraEditor/server/mcp/McpServer.h"

namespace klavora::mcp {
namespace {

Json reply(const Json& id, Json result) { return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}; }

struct RpcError {
    int code;
    std::string message;
};

}  // namespace

McpServer::McpServer(Info info) : info_(std::move(info)) {}

void McpServer::setTools(std::vector<ToolDefinition> tools, ToolCallHandler handler) {
    tools_ = std::move(tools);
    toolHandler_ = std::move(handler);
}

bool McpServer::isRequest(const Json& message) {
    return message.is_object() && message.contains("method") && message.contains("id");
}

Json McpServer::initializeResult(const Json& params) const {
    Json requested = params.is_object() && params.contains("protocolVersion") ? params["protocolVersion"] : Json();
    Json result{
        {"protocolVersion", negotiateProtocolVersion(requested)},
        {"capabilities",
         {{"tools", {{"listChanged", false}}}, {"resources", {{"subscribe", false}, {"listChanged", false}}}}},
        {"serverInfo", {{"name", info_.name}, {"version", info_.version}}},
    };
    if (info_.instructions) result["instructions"] = *info_.instructions;
    return result;
}

Json McpServer::callTool(const Json& params) const {
    if (!params.is_object() || !params.contains("name") || !params["name"].is_string())
        throw RpcError{rpc::invalidParams, "tools/call needs params.name as a string."};
    Json arguments = params.value("arguments", Json::object());
    if (arguments.is_null()) arguments = Json::object();
    if (!arguments.is_object()) throw RpcError{rpc::invalidParams, "tools/call takes params.arguments as an object."};
    auto name = params["name"].get<std::string>();
    if (!toolHandler_) return ToolResult::text("Tool " + name + " is not available.", true).toJson();
    return toolHandler_(name, arguments).toJson();
}

std::optional<Json> McpServer::handleMessage(const Json& message) const {
    if (!message.is_object()) return rpc::errorMessage(nullptr, rpc::invalidRequest, "A JSON-RPC message is an object.");
    bool hasId = message.contains("id");
    Json id = hasId ? message["id"] : Json();
    bool idUsable = !hasId || id.is_string() || id.is_number_integer();
    if (!message.contains("method")) return std::nullopt;  // a response or an error from the client
    if (message.value("jsonrpc", Json()) != "2.0" || !message["method"].is_string() || !idUsable)
        return rpc::errorMessage(idUsable ? id : Json(), rpc::invalidRequest, "Invalid JSON-RPC 2.0 request.");
    if (!hasId) return std::nullopt;  // a notification
    const auto method = message["method"].get<std::string>();
    const Json params = message.value("params", Json::object());
    try {
        if (method == "initialize") return reply(id, initializeResult(params));
        if (method == "ping") return reply(id, Json::object());
        if (method == "tools/list") {
            Json tools = Json::array();
            for (const auto& tool : tools_) {
                Json listed{{"name", tool.name}, {"description", tool.description}, {"inputSchema", tool.inputSchema}};
                if (tool.outputSchema) listed["outputSchema"] = *tool.outputSchema;
                if (tool.annotations) listed["annotations"] = *tool.annotations;
                tools.push_back(std::move(listed));
            }
            return reply(id, Json{{"tools", tools}});
        }
        if (method == "tools/call") return reply(id, callTool(params));
        if (method == "resources/list") return reply(id, Json{{"resources", Json::array()}});
        if (method == "resources/templates/list") return reply(id, Json{{"resourceTemplates", Json::array()}});
        if (method == "resources/read") {
            if (!params.is_object() || !params.contains("uri") || !params["uri"].is_string())
                throw RpcError{rpc::invalidParams, "resources/read needs params.uri as a string."};
            auto uri = params["uri"].get<std::string>();
            if (resourceReader_) return reply(id, resourceReader_(uri));
            throw RpcError{rpc::invalidParams, "No resource lives at " + uri + "."};
        }
        return rpc::errorMessage(id, rpc::methodNotFound, "Method not found: " + method);
    } catch (const RpcError& error) {
        return rpc::errorMessage(id, error.code, error.message);
    } catch (const std::exception& error) {
        return rpc::errorMessage(id, rpc::internalError, error.what());
    }
}

}  // namespace klavora::mcp
