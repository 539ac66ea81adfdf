#include "KlavoraEditor/server/control/ControlService.h"

#include "KlavoraEditor/core/foundation/EditorLog.h"

#include <thread>
#include <unistd.h>

namespace klavora::editor {
namespace {

void logControl(EditorLog::Level level, const std::string& line) { EditorLog::write(level, "control", line); }

bool isDecimalMillis(const std::string& text) {
    if (text.empty()) return false;
    std::size_t i = 0;
    if (text[0] == '+' || text[0] == '-') i = 1;
    bool digits = false, dot = false;
    for (; i < text.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(text[i]))) digits = true;
        else if (text[i] == '.' && !dot) dot = true;
        else return false;
    }
    return digits;
}

StringMap withRevealed(StringMap status, bool revealed) {
    status["revealed"] = revealed ? "true" : "false";
    return status;
}

}  // namespace

const std::string& ControlService::firstInterfaceInstructions() {
    static const std::string text =
        "Klavora Editor. You and the user share one cut: they watch the timeline while you change it with the tools "
        "below.\n"
        "# Clocks and ids\n"
        "- Timeline positions are project frames; positions inside a source file are seconds. The tools convert; "
        "never multiply or divide by the frame rate yourself.\n"
        "- Ids are short handles: send them back exactly as received, never padded, lengthened or guessed. A folder "
        "has no id; name it by its path, such as Library/B-roll.\n"
        "# What the project looks like\n"
        "- A project holds one or more timelines with exactly one active; every read and edit lands in it.\n"
        "# Reading\n"
        "- Read once, then keep your picture current from each reply; read again only after a failure that "
        "suggests a stale picture.\n"
        "# Changing the cut\n"
        "- Edits are revision-guarded: send the fresh revision of the previous reply as ifRevision, one edit at a "
        "time per project. Edits undo cleanly, so make them and then say what changed.\n"
        "# Delivering\n"
        "- Exports run in the background; leave outputPath out unless the user chose a place.\n"
        "# Talking to the user\n"
        "- One or two sentences, outcome first, a calm and spare voice, and one pointed question when the "
        "direction is unclear.\n"
        "# Projects\n"
        "- project_control decides which project this session uses: action list, open, create or close (close "
        "saves and lets go; nothing is ever deleted). A session may start with no project, and everything works "
        "headless. Every MCP session keeps a project of its own.\n";
    return text;
}

ControlService::ControlService(Options options) : options_(std::move(options)) {}

ControlService::~ControlService() { stop(); }

std::optional<std::uint16_t> ControlService::port() const {
    std::lock_guard lock(mutex_);
    if (!running_ || !server_) return std::nullopt;
    return server_->port();
}

std::size_t ControlService::openConnections() const {
    std::lock_guard lock(mutex_);
    return server_ ? server_->openConnections() : 0;
}

bool ControlService::start() {
    std::shared_ptr<ControlHTTPServer> server;
    {
        std::lock_guard lock(mutex_);
        if (server_) return running_;
        ControlHTTPServer::Options serverOptions;
        serverOptions.secret = options_.secret;
        serverOptions.mode = rawValue(options_.mode);
        serverOptions.control = [this](const EditorControlRequest& request) { return performControlOperation(request); };
        serverOptions.makeServer = [this](const std::optional<std::string>& project) { return makeMCPServer(project); };
        if (options_.pilotCatalogue)
            serverOptions.makePilotServer = [this](const std::optional<std::string>& project) {
                return makePilotMCPServer(project);
            };
        serverOptions.limits = options_.limits;
        serverOptions.extraRoutes = options_.extraRoutes;
        server_ = ControlHTTPServer::create(std::move(serverOptions));
        server = server_;
    }
    try {
        auto port = server->start();
        EditorRuntimeDescriptor descriptor;
        descriptor.editorVersion = editorVersionString();
        descriptor.pid = static_cast<std::int32_t>(::getpid());
        descriptor.port = port;
        descriptor.secret = options_.secret;
        descriptor.mode = options_.mode;
        descriptor.startedAt = EditorRuntimeDescriptor::timestampNow();
        descriptor.agentApiVersion = 1;  // the second agent interface is not served by this build
        if (options_.store) options_.store->publish(descriptor);
        logControl(EditorLog::Level::info, "http server is up port=" + std::to_string(port));
        running_ = true;
        if (options_.runtimePublished) options_.runtimePublished();
        return true;
    } catch (const std::exception& error) {
        server->stop();
        logControl(EditorLog::Level::error, std::string("http server could not come up: ") + error.what());
        if (options_.store) {
            try {
                options_.store->withdraw();
            } catch (...) {
            }
        }
        {
            std::lock_guard lock(mutex_);
            server_.reset();
        }
        running_ = false;
        if (options_.startupFailureHandler) options_.startupFailureHandler(error.what());
        return false;
    }
}

void ControlService::stop() {
    std::shared_ptr<ControlHTTPServer> server;
    {
        std::lock_guard lock(mutex_);
        server = std::move(server_);
    }
    bool wasRunning = running_.exchange(false);
    if (server) server->stop();
    if (options_.store) {
        try {
            options_.store->withdraw();
        } catch (...) {
        }
    }
    if (wasRunning) logControl(EditorLog::Level::info, "http server shut down");
}

void ControlService::drainToolCalls(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (activeToolCalls_.load() >= 1) {
        if (std::chrono::steady_clock::now() >= deadline)
            throw std::runtime_error("Stopped waiting for " + std::to_string(activeToolCalls_.load()) +
                                     " editor command(s) still running.");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void ControlService::prepareForTermination() {
    std::lock_guard lock(terminationMutex_);
    if (terminationPrepared_) return;
    acceptingCommands_ = false;
    try {
        drainToolCalls(std::chrono::seconds(30));
        if (options_.shell) options_.shell->prepareForTermination();
        terminationPrepared_ = true;
    } catch (...) {
        if (options_.shell) options_.shell->cancelTermination();
        acceptingCommands_ = true;
        throw;
    }
}

void ControlService::cancelTermination() {
    std::lock_guard lock(terminationMutex_);
    terminationPrepared_ = false;
    acceptingCommands_ = true;
    if (options_.shell) options_.shell->cancelTermination();
}

EditorControlResponse ControlService::performControlOperation(const EditorControlRequest& request) {
    const auto& id = request.requestId;
    if (request.protocolVersion != 1)
        return EditorControlResponse::failure(
            id, "This editor does not speak protocol version " + std::to_string(request.protocolVersion) + ".");
    const auto& operation = request.operation;
    if (!acceptingCommands_ && operation != "editor.status" && operation != "editor.shutdown")
        return EditorControlResponse::failure(id, "Klavora Editor is shutting down and takes no more commands.");
    auto* shell = options_.shell;
    if (!shell) return EditorControlResponse::failure(id, "The editor service cannot be reached.");
    auto argument = [&](const char* key) -> std::optional<std::string> {
        auto it = request.arguments.find(key);
        return it == request.arguments.end() ? std::nullopt : std::optional(it->second);
    };
    try {
        if (operation == "editor.status") return EditorControlResponse::success(id, shell->statusRecord());
        if (operation == "editor.show") {
            bool projectsPage = argument("page") == "projects";
            std::optional<double> since;
            if (auto text = argument("ifNotPresentedSince"); text && isDecimalMillis(*text)) since = std::stod(*text);
            bool revealed = shell->show(projectsPage, since);
            return EditorControlResponse::success(id, withRevealed(shell->statusRecord(), revealed));
        }
        if (operation == "editor.hide") {
            shell->hide();
            return EditorControlResponse::success(id, shell->statusRecord());
        }
        if (operation == "editor.setAppearance") {
            auto appearance = argument("appearance");
            if (!appearance || !EditorLaunch::isAppearance(*appearance))
                return EditorControlResponse::failure(id, "editor.setAppearance takes system, light, or dark.");
            shell->setAppearance(*appearance);
            return EditorControlResponse::success(id, shell->statusRecord());
        }
        if (operation == "project.open") {
            auto path = argument("path");
            if (!path || path->empty()) return EditorControlResponse::failure(id, "project.open needs arguments.path.");
            auto opened = shell->openProject(EditorLaunch::expandTilde(*path));
            if (argument("reveal") != "false") shell->show(false, std::nullopt);
            return EditorControlResponse::success(
                id, {{"name", opened.name.empty() ? "Untitled Project" : opened.name},
                     {"path", opened.path.empty() ? *path : opened.path}});
        }
        if (operation == "project.create") {
            auto created = shell->createProject(argument("name"));
            shell->show(false, std::nullopt);
            return EditorControlResponse::success(id, {{"name", created.name}, {"path", created.path}});
        }
        if (operation == "editor.shutdown") {
            try {
                prepareForTermination();
            } catch (const std::exception& error) {
                return EditorControlResponse::failure(
                    id, std::string("The editor stayed open because its state would not save: ") + error.what());
            }
            shell->scheduleTermination();
            return EditorControlResponse::success(id, {{"status", "shuttingDown"}});
        }
        return EditorControlResponse::failure(id, "No control operation is named '" + operation + "'.");
    } catch (const std::exception& error) {
        return EditorControlResponse::failure(id, error.what());
    }
}

std::shared_ptr<const mcp::McpServer> ControlService::makeMCPServer(const std::optional<std::string>& projectPath) {
    return makeServerOver(options_.catalogue, {"klavora-editor", "1.0.0", firstInterfaceInstructions()}, projectPath);
}

std::shared_ptr<const mcp::McpServer> ControlService::makePilotMCPServer(const std::optional<std::string>& projectPath) {
    const auto& catalogue = options_.pilotCatalogue;
    return makeServerOver(catalogue,
                          {"klavora-editor", "2.0.0", catalogue ? std::optional(catalogue->instructions()) : std::nullopt},
                          projectPath);
}

std::shared_ptr<const mcp::McpServer> ControlService::makeServerOver(const std::shared_ptr<AgentToolCatalogue>& catalogue,
                                                                     mcp::McpServer::Info info,
                                                                     const std::optional<std::string>& projectPath) {
    auto server = std::make_shared<mcp::McpServer>(std::move(info));
    std::shared_ptr<AgentConnection> connection = catalogue ? catalogue->connect(projectPath) : nullptr;
    std::vector<mcp::ToolDefinition> tools = catalogue ? catalogue->tools() : std::vector<mcp::ToolDefinition>{};
    server->setTools(std::move(tools), [this, connection](const std::string& name, const mcp::Json& arguments) {
        ++activeToolCalls_;
        ActiveToolCalls::enter();
        mcp::ToolResult result;
        try {
            result = connection ? connection->call(name, arguments)
                                : mcp::ToolResult::text("No editor is available.", true);
        } catch (const std::exception& error) {
            result = mcp::ToolResult::text(error.what(), true);
        }
        ActiveToolCalls::leave();
        --activeToolCalls_;
        return result;
    });
    server->setResourceReader([](const std::string& uri) {
        return mcp::Json{{"contents", mcp::Json::array({{{"uri", uri}, {"text", "No resource lives at " + uri + "."}}})}};
    });
    return server;
}

}  // namespace klavora::editor
