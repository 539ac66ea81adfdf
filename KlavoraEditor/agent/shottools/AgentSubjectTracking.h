#pragma once
// The subject operation of inspect: finds a subject (a face, a person, the salient region, or an object
// the agent boxes) in one clip of the active timeline, follows it, and answers its sampled path with,
// on request, a plan of edit actions (a reframe that pans along it, a follow that keeps another clip on
// it) for the agent to apply as one recipe. Changes nothing in the project.

#include "KlavoraEditor/agent/catalogue/ToolArguments.h"
#include "KlavoraEditor/engine/session/SubjectAnalysis.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

class EditorSession;

namespace AgentSubjectTracking {

struct Checked {
    SubjectAnalysisRequest request;
    bool reframe = false;
    std::optional<std::string> overlayClipId;
};

using Done = std::function<void(std::optional<nlohmann::json> reply, std::exception_ptr error)>;

nlohmann::json operationSchema();

// The argument checks, in order, before any analysis. Throws ToolRefusal.
Checked check(const EditorSession& session, const ToolArgs& parameters);

// Checks, runs the session's analysis and answers the reply object on the main thread; a project that
// changed meanwhile, a cancellation and analysis failures answer refusals.
void inspect(EditorSession& session, const ToolArgs& parameters, Done done);

// The reply object for an analysis outcome; `displayIds` maps full identifiers to their short form.
nlohmann::json subjectReply(const EditorSession& session, const Checked& checked, const SubjectAnalysisOutcome& outcome,
                            const std::map<std::string, std::string>& displayIds);

// [first frame without a box, frame of the next sample with a box]; a run to the last sample ends at
// `endFrame` when it starts below it.
std::vector<std::pair<int64_t, int64_t>> lostSpans(const SubjectFramingPath& path, int64_t endFrame);

}  // namespace AgentSubjectTracking
}  // namespace klavora::editor
