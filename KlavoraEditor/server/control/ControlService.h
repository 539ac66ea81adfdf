#pragma once
// The editor's end of the control protocol: owns the control server, publishes runtime.json once
// the server listens and withdraws it when the server goes, answers the control operations,
// builds the MCP servers of agent sessions over the tool catalogue, and counts running tool
// calls so an orderly end can wait for them. Thread-safe.

#include "KlavoraEditor/server/control/AgentToolCatalogue.h"
#include "KlavoraEditor/server/control/ControlHTTPServer.h"
#include "KlavoraEditor/server/control/ControlShell.h"
#include "KlavoraEditor/server/runtime/EditorRuntimeStore.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace klavora::editor {

class ControlService {
public:
    struct Options {
        std::string secret;
        EditorLaunchMode mode = EditorLaunchMode::visible;
        ControlShell* shell = nullptr;
        std::shared_ptr<AgentToolCatalogue> catalogue;
        // The second agent interface on /mcp/v2; none serves no such endpoint.
        std::shared_ptr<AgentToolCatalogue> pilotCatalogue;
        EditorRuntimeStore* store = nullptr;
        std::function<void(const std::string& error)> startupFailureHandler;
        std::function<void()> runtimePublished;
        ControlHTTPServer::Limits limits;
        std::map<std::string, ControlHTTPServer::Route> extraRoutes;  // benchmarks and tests
    };

    explicit ControlService(Options options);
    ~ControlService();

    // Starts the server and publishes the descriptor; a failure withdraws it and calls the
    // start-up failure handler. Returns whether the service runs.
    bool start();
    void stop();
    bool isRunning() const { return running_.load(); }
    std::optional<std::uint16_t> port() const;
    std::size_t openConnections() const;

    bool acceptingCommands() const { return acceptingCommands_.load(); }
    void setAcceptingCommands(bool accepting) { acceptingCommands_ = accepting; }
    int activeToolCalls() const { return activeToolCalls_.load(); }
    // Waits until no tool call runs; throws with "Stopped waiting for <n> editor command(s) still
    // running." at the deadline.
    void drainToolCalls(std::chrono::milliseconds timeout);
    // Stops taking commands, drains tool calls (30 s) and lets the shell save; on failure the
    // service takes commands again and the error is thrown. A second caller waits for the first.
    void prepareForTermination();
    // Backs out of a prepared end: commands are taken again and the next end prepares anew.
    void cancelTermination();

    EditorControlResponse performControlOperation(const EditorControlRequest& request);
    std::shared_ptr<const mcp::McpServer> makeMCPServer(const std::optional<std::string>& projectPath);
    std::shared_ptr<const mcp::McpServer> makePilotMCPServer(const std::optional<std::string>& projectPath);

    static const std::string& firstInterfaceInstructions();

private:
    std::shared_ptr<const mcp::McpServer> makeServerOver(const std::shared_ptr<AgentToolCatalogue>& catalogue,
                                                         mcp::McpServer::Info info,
                                                         const std::optional<std::string>& projectPath);

    Options options_;
    std::shared_ptr<ControlHTTPServer> server_;
    std::atomic<bool> running_{false};
    std::atomic<bool> acceptingCommands_{true};
    std::atomic<int> activeToolCalls_{0};
    std::mutex terminationMutex_;
    bool terminationPrepared_ = false;
    mutable std::mutex mutex_;
};

}  // namespace klavora::editor
