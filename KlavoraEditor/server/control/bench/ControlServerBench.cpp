// One authenticated MCP tools/call of a cheap read over loopback, beside an HTTP echo of the
// same bytes through the same server code (the baseline): both on one kept-open connection.
#include "KlavoraEditor/server/cli/LoopbackHttpClient.h"
#include "KlavoraEditor/server/control/ControlService.h"

#include <benchmark/benchmark.h>

using namespace klavora::editor;
namespace mcp = klavora::mcp;

namespace {

class StatusShell : public ControlShell {
public:
    StringMap statusRecord() override { return {{"status", "running"}, {"mode", "headless"}}; }
    bool show(bool, std::optional<double>) override { return true; }
    void hide() override {}
    void setAppearance(const std::string&) override {}
    ControlProjectRef openProject(const std::filesystem::path&) override { throw std::runtime_error("no"); }
    ControlProjectRef createProject(const std::optional<std::string>&) override { throw std::runtime_error("no"); }
    void prepareForTermination() override {}
    void cancelTermination() override {}
    void scheduleTermination() override {}
};

class StatusRead : public AgentConnection, public AgentToolCatalogue {
public:
    std::string instructions() const override { return ""; }
    std::vector<mcp::ToolDefinition> tools() const override { return {{"status_read", "Reads the status.", {{"type", "object"}}}}; }
    std::shared_ptr<AgentConnection> connect(const std::optional<std::string>&) override {
        return std::shared_ptr<AgentConnection>(std::shared_ptr<void>(), this);
    }
    mcp::ToolResult call(const std::string&, const mcp::Json&) override {
        return mcp::ToolResult::text(R"({"openCount":0,"projects":[]})");
    }
};

struct Server {
    StatusShell shell;
    std::shared_ptr<StatusRead> tools = std::make_shared<StatusRead>();
    std::unique_ptr<ControlService> service;
    std::string secret = EditorRuntimeStore::makeSecret();

    Server() {
        ControlService::Options options;
        options.secret = secret;
        options.shell = &shell;
        options.catalogue = tools;
        options.extraRoutes["/echo"] = [](const ParsedRequest& request) { return request.body.value_or(""); };
        service = std::make_unique<ControlService>(std::move(options));
        service->start();
    }
};

const std::string kCall =
    R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"status_read","arguments":{}}})";

void run(benchmark::State& state, const std::string& path) {
    Server server;
    auto port = *server.service->port();
    LoopbackConnection connection(port, std::chrono::seconds(10));
    auto bytes = LoopbackHttp::requestBytes("POST", path, port,
                                            {{"Authorization", "Bearer " + server.secret},
                                             {"Content-Type", "application/json"},
                                             {"Accept", "application/json, text/event-stream"}},
                                            kCall);
    for (auto _ : state) {
        connection.sendRaw(bytes);
        auto response = connection.readResponse();
        if (response.status != 200) state.SkipWithError("unexpected status");
        benchmark::DoNotOptimize(response.body);
    }
}

void BM_ControlServerToolsCall(benchmark::State& state) { run(state, "/mcp"); }
void BM_ControlServerToolsCall_baseline(benchmark::State& state) { run(state, "/echo"); }

}  // namespace

BENCHMARK(BM_ControlServerToolsCall)->UseRealTime();
BENCHMARK(BM_ControlServerToolsCall_baseline)->UseRealTime();
