#pragma once
// The media operations of the second edit interface that run inside its basic-operation flow:
// clip_media (reversed copies, freeze frames, smoothed slow motion and its removal, a clip's
// smoothing state, cancelling the running media operation) and voiceover (recording at the
// playhead, placing the take, keeping it unplaced, the recorder's state). Main thread.

#include "KlavoraEditor/agent/catalogue/ToolArguments.h"
#include "KlavoraEditor/engine/session/SmoothSlowMotionPlan.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

class EditorSession;

// How an operation answers: its reply object, or the error that ended it. Called once, on the
// main thread; at once for actions that do not wait.
using MediaOperationDone = std::function<void(std::optional<nlohmann::json> result, std::exception_ptr error)>;

// A clip reference as agents send it: "@name" (no earlier actions here, so refused) or a short or
// full clip id, expanded to the full id; an unknown id is passed on for the session to refuse.
std::string resolveClipReference(const EditorSession& session, const std::string& reference);

nlohmann::json smoothingStatusObject(const SmoothingStatus& status);
// "Clip <id> still repeats frames below <speed>: <fps> fps is the most frames a project holds for it."
std::string smoothingWarning(const SmoothedClip& clip);

// `undoName` is the step name of changing actions (reverse, freeze, smooth, unsmooth, stop).
void runClipMediaAction(EditorSession& session, const std::string& action, const ToolArgs& parameters,
                        const std::string& undoName, MediaOperationDone done);
void runVoiceoverAction(EditorSession& session, const std::string& action, const ToolArgs& parameters,
                        const std::string& undoName, MediaOperationDone done);

}  // namespace klavora::editor
