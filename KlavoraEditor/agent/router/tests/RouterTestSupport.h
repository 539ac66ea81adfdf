#pragma once
// Helpers of the router tests: a session with a small timeline, tool bodies of the kinds the tool
// families provide (a read, an edit, a slow read), a dispatch that waits for its reply, a shell
// over real project documents, and a capture of usage events and log lines.

#include "KlavoraEditor/agent/router/AgentCommandRouter.h"
#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"
#include "KlavoraEditor/persistence/document/ProjectDocument.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace klavora::editor::routertest {

// Active timeline "tl-1" with video track "v1" (clips "a" at 0 and "b" at 100, 50 frames each)
// and a second timeline "tl-2".
void addSampleTimelines(EditorSession& session);

// A clip move as the tool families make one: one agent undo group.
void moveClip(AgentCommandRouter& router, EditorSession& session, const std::string& clipId, std::int64_t toFrame);

// Bodies: timeline_read answers {"clipCount":n,"arguments":<args>}; clips_move moves
// arguments.clipId to arguments.toFrame; timeline_view answers later, when the test releases it.
struct TestTools {
    std::shared_ptr<AgentToolTable> table = std::make_shared<AgentToolTable>();
    std::vector<ToolOutcome> heldViews;  // timeline_view calls waiting for an answer
    int readCalls = 0;

    TestTools();
};

// Dispatches and returns the reply; the test fails when the reply has not come once `pump` ran.
ToolReply dispatchNow(AgentCommandRouter& router, const std::string& tool, ToolArgs args = ToolArgs::object(),
                      const std::string& client = "agent", const std::function<void()>& pump = nullptr);
// The same for a call that may answer later (an edit answers once the project is saved): the event
// loop runs until it does.
ToolReply dispatchAndWait(AgentCommandRouter& router, const std::string& tool, ToolArgs args = ToolArgs::object(),
                          const std::string& client = "mcp");

// Collects the usage events of the routers made with its recorder.
struct UsageCapture {
    AgentUsageRecorder recorder();
    std::vector<std::pair<std::string, nlohmann::json>> events;
    std::vector<nlohmann::json> named(const std::string& event) const;
};

struct LogCapture {
    LogCapture();
    ~LogCapture();
    std::vector<std::pair<EditorLog::Level, std::string>> lines;

private:
    EditorLog::Sink previous_;
};

// A shell over documents the test opens; windows are visible when the test says so.
class TestShell : public AgentProjectShell {
public:
    std::vector<ProjectDocument*> documents;
    ProjectDocument* frontmost = nullptr;
    bool visible = false;
    std::exception_ptr failNextSave;

    std::vector<ProjectDocument*> openDocuments() const override { return documents; }
    ProjectDocument* frontmostProject() const override { return frontmost; }
    bool hasVisibleWindow() const override { return visible; }
    bool showsWindowOf(const ProjectDocument&) const override { return visible; }
    void saveNow(ProjectDocument& document, std::function<void(std::exception_ptr)> done) override;
};

// A saved project package whose document holds a full editing session with the sample timelines.
struct SavedProject {
    SavedProject();
    ~SavedProject();
    std::filesystem::path package;
    std::unique_ptr<ProjectDocument> document;
    EditorSession& session();
    // The active timeline as the package on disk holds it.
    Timeline savedActiveTimeline() const;

private:
    struct Home;
    std::unique_ptr<Home> home_;
};

}  // namespace klavora::editor::routertest
