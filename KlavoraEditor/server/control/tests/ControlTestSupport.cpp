#include "KlavoraEditor/server/control/tests/ControlTestSupport.h"

namespace klavora::editor::test_support {

StringMap ScriptedShell::statusRecord() {
    return {{"status", "running"}, {"mode", mode}, {"projectName", ""}, {"projectPath", ""},
            {"openProjectCount", "0"}, {"exportsInProgress", "false"}};
}

bool ScriptedShell::show(bool projectsPage, std::optional<double> since) {
    if (projectsPage && since && lastPresentationAt > *since) return false;
    mode = "visible";
    return true;
}

ControlProjectRef ScriptedShell::openProject(const std::filesystem::path& path) {
    if (!std::filesystem::exists(path)) throw std::runtime_error("No project exists at " + path.string() + ".");
    return {path.stem().string(), path.string()};
}

ControlProjectRef ScriptedShell::createProject(const std::optional<std::string>& name) {
    auto chosen = name.value_or("Untitled Project");
    return {chosen, "/projects/" + chosen + ".klproject"};
}

void ScriptedShell::prepareForTermination() {
    if (failSave) throw std::runtime_error("Film could not be saved.");
}

class GatedConnection : public AgentConnection {
public:
    explicit GatedConnection(GatedTools& tools) : tools_(tools) {}
    mcp::ToolResult call(const std::string& name, const mcp::Json& arguments) override {
        if (name == "wait") {
            std::unique_lock lock(tools_.mutex_);
            ++tools_.entered_;
            tools_.changed_.notify_all();
            tools_.changed_.wait(lock, [&] { return tools_.released_; });
            return mcp::ToolResult::text("released");
        }
        if (name == "status_read") return mcp::ToolResult::text(mcp::Json{{"echo", arguments}}.dump());
        return mcp::ToolResult::text("Unknown tool " + name + ".", true);
    }

private:
    GatedTools& tools_;
};

std::vector<mcp::ToolDefinition> GatedTools::tools() const {
    return {{"status_read", "Reads a status.", mcp::Json{{"type", "object"}}},
            {"wait", "Waits until the test releases it.", mcp::Json{{"type", "object"}}}};
}

std::shared_ptr<AgentConnection> GatedTools::connect(const std::optional<std::string>& projectPath) {
    {
        std::lock_guard lock(mutex_);
        boundProjects.push_back(projectPath);
    }
    return std::make_shared<GatedConnection>(*this);
}

void GatedTools::release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
}

void GatedTools::waitUntilEntered() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return entered_ > 0; });
}

ControlFixture::ControlFixture(ControlHTTPServer::Limits limits) : secret(EditorRuntimeStore::makeSecret()) {
    store = std::make_unique<EditorRuntimeStore>(dir / "runtime");
    store->acquireLock();
    ControlService::Options options;
    options.secret = secret;
    options.mode = EditorLaunchMode::headless;
    options.shell = &shell;
    options.catalogue = tools;
    options.store = store.get();
    options.limits = limits;
    options.extraRoutes["/echo"] = [](const ParsedRequest& request) { return request.body.value_or(""); };
    service = std::make_unique<ControlService>(std::move(options));
    if (!service->start()) throw std::runtime_error("the control service did not start");
}

std::size_t ControlFixture::openConnectionsForTest() const { return service->openConnections(); }

ControlFixture::~ControlFixture() {
    tools->release();
    service->stop();
}

HttpResponse ControlFixture::request(const std::string& method, const std::string& path, LoopbackHttp::Headers headers,
                                     std::optional<std::string> body, bool authorised) {
    if (authorised) headers.emplace_back("Authorization", bearer());
    return LoopbackHttp::request(port(), method, path, headers, body, std::chrono::seconds(20));
}

EditorControlResponse ControlFixture::control(const std::string& operation, StringMap arguments) {
    EditorControlRequest request;
    request.requestId = "r-1";
    request.operation = operation;
    request.arguments = std::move(arguments);
    auto response = this->request("POST", "/control", {{"Content-Type", "application/json"}}, request.toJson().dump());
    auto decoded = EditorControlResponse::fromJson(nlohmann::json::parse(response.body, nullptr, false));
    if (!decoded) throw std::runtime_error("undecodable control response: " + response.body);
    return *decoded;
}

}  // namespace klavora::editor::test_support
