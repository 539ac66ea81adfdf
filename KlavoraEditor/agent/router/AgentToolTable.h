#pragma once
// The tool bodies an editor serves, by tool. A tool whose body is not built yet has no entry: the
// router refuses it as not built and the tool list leaves it out.

#include "KlavoraEditor/agent/catalogue/ToolArguments.h"
#include "KlavoraEditor/agent/catalogue/ToolDescriptor.h"

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace klavora::editor {

class AgentCommandRouter;
class EditorSession;

// How a body answers: a reply, or the error that ended it. Called once, on the main thread.
using ToolOutcome = std::function<void(std::optional<ToolReply> reply, std::exception_ptr error)>;

struct ToolCall {
    ToolWireName tool;
    EditorSession& session;
    ToolArgs arguments;  // identifiers expanded, "ifRevision" removed for editing tools
    AgentCommandRouter& router;
};

// A body may answer at once or later; a body that throws before answering is answered with its error.
using ToolBody = std::function<void(ToolCall& call, ToolOutcome outcome)>;
// project_control runs without a session.
using ProjectControlBody = std::function<void(const ToolArgs& arguments, AgentCommandRouter& router, ToolOutcome outcome)>;

class AgentToolTable {
public:
    void add(ToolWireName tool, ToolBody body);
    // A body that answers before it returns.
    void addSynchronous(ToolWireName tool, std::function<ToolReply(ToolCall&)> body);
    void setProjectControl(ProjectControlBody body) { projectControl_ = std::move(body); }

    const ToolBody* body(ToolWireName tool) const;
    const ProjectControlBody* projectControl() const { return projectControl_ ? &projectControl_ : nullptr; }
    bool isBuilt(ToolWireName tool) const;
    // The catalogue's descriptors of the built tools, in catalogue order.
    std::vector<ToolDescriptor> listedDescriptors() const;
    // The catalogue's tools that are not built yet.
    std::vector<ToolWireName> waitingTools() const;

private:
    std::map<ToolWireName, ToolBody> bodies_;
    ProjectControlBody projectControl_;
};

// The bodies the router itself provides: undo.
void addRouterTools(AgentToolTable& table);

}  // namespace klavora::editor
