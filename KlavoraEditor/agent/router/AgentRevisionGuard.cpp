// The revision guard: an edit planned against state that has since moved is refused with a
// message that sends the agent to read again. The router locks nothing; it compares.

#include "KlavoraEditor/agent/router/AgentCommandRouter.h"

#include "KlavoraEditor/engine/session/EditorSession.h"

namespace klavora::editor {

std::optional<std::string> AgentCommandRouter::checkIfRevision(ToolWireName tool, const EditorSession& session,
                                                               const ToolArgs& args) const {
    const std::string current = std::to_string(session.projectRevision);
    if (args.is_object() && args.contains("ifRevision")) {
        const auto given = toolWholeNumberValue(args["ifRevision"]);
        if (!given || *given < 0) return "ifRevision takes a whole number, 0 or more.";
        if (*given == session.projectRevision) return std::nullopt;
        return "ifRevision " + std::to_string(*given) + " is out of date; the project is at revision " + current +
               " now. Re-read it before editing.";
    }
    if (tool == ToolWireName::timelineActivate || tool == ToolWireName::undo) return std::nullopt;
    if (!observed_ || *observed_ == TimelineStamp::of(session)) return std::nullopt;
    return "The timeline was edited elsewhere since this session last read it (the project is at revision " + current +
           " now). Re-read it with timeline_read before editing.";
}

void AgentCommandRouter::staleAnalysisRefusal(const EditorSession& session, std::int64_t startRevision,
                                              const std::string& label) {
    if (session.projectRevision == startRevision) return;
    throw ToolRefusal(label + ": the project changed while the analysis ran (it is at revision " +
                          std::to_string(session.projectRevision) +
                          " now), so nothing was written. Re-read and run it again.",
                      RefusalKind::staleContext);
}

}  // namespace klavora::editor
