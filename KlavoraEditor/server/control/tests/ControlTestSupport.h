#pragma once
// A control service on a free loopback port over a scripted shell and a one-tool catalogue,
// with its runtime folder in a temporary directory.

#include "KlavoraEditor/server/cli/LoopbackHttpClient.h"
#include "KlavoraEditor/server/control/ControlService.h"

#include "testsupport/temp_dir.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace klavora::editor::test_support {

class ScriptedShell : public ControlShell {
public:
    StringMap statusRecord() override;
    bool show(bool projectsPage, std::optional<double> ifNotPresentedSince) override;
    void hide() override { mode = "headless"; }
    void setAppearance(const std::string& value) override { appearance = value; }
    ControlProjectRef openProject(const std::filesystem::path& path) override;
    ControlProjectRef createProject(const std::optional<std::string>& name) override;
    void prepareForTermination() override;
    void cancelTermination() override { ++cancellations; }
    void scheduleTermination() override { terminationScheduled = true; }

    std::string mode = "headless";
    std::string appearance = "system";
    double lastPresentationAt = 1000;
    bool failSave = false;
    std::atomic<int> cancellations{0};
    std::atomic<bool> terminationScheduled{false};
};

// A tool that waits until released, so tests can watch a call in flight.
class GatedTools : public AgentToolCatalogue {
public:
    std::string instructions() const override { return "test"; }
    std::vector<mcp::ToolDefinition> tools() const override;
    std::shared_ptr<AgentConnection> connect(const std::optional<std::string>& projectPath) override;

    void release();
    void waitUntilEntered();
    std::vector<std::optional<std::string>> boundProjects;

private:
    friend class GatedConnection;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    int entered_ = 0;
};

struct ControlFixture {
    explicit ControlFixture(ControlHTTPServer::Limits limits = {});
    ~ControlFixture();

    HttpResponse request(const std::string& method, const std::string& path,
                         LoopbackHttp::Headers headers = {}, std::optional<std::string> body = std::nullopt,
                         bool authorised = true);
    EditorControlResponse control(const std::string& operation, StringMap arguments = {});
    std::uint16_t port() const { return *service->port(); }
    std::string bearer() const { return "Bearer " + secret; }
    std::size_t openConnectionsForTest() const;

    testsupport::TempDir dir;
    std::string secret;
    ScriptedShell shell;
    std::shared_ptr<GatedTools> tools = std::make_shared<GatedTools>();
    std::unique_ptr<EditorRuntimeStore> store;
    std::unique_ptr<ControlService> service;
};

}  // namespace klavora::editor::test_support
