#pragma once
// The audio operation of speech_apply: the editor's local audio processing on clips of the active
// timeline (voice cleaning, beats as markers, music ducked under speech, loudness measured and
// normalised) and the status and cancelling of the audio job that runs. The receipts, the save after
// a change and the reply envelope are the second interface's.

#include "KlavoraEditor/agent/catalogue/ToolArguments.h"
#include "KlavoraEditor/engine/session/LoudnessReport.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace klavora::editor {

class EditorSession;

namespace AgentAudioOperation {

using Done = std::function<void(std::optional<nlohmann::json> data, std::exception_ptr error)>;

nlohmann::json operationSchema();

// The action, its keys checked; throws ToolRefusal.
std::string admit(const ToolArgs& parameters);
// Whether the action edits the project (normalize, clean_voice, beats, duck).
bool changes(const std::string& action);
// The checks a changing action makes before anything starts (its clip lists); throws ToolRefusal.
void checkArguments(const EditorSession& session, const std::string& action, const ToolArgs& parameters);

// {running, progress, label, error} of the session's clip-derivation job.
nlohmann::json statusData(const EditorSession& session);
// Cancels the job when it is audio work; throws ToolRefusal when it is other media work.
nlohmann::json cancel(EditorSession& session);

// Runs loudness or a changing action; the data object goes to `done` on the main thread.
void run(EditorSession& session, const std::string& action, const ToolArgs& parameters, Done done);

// A clip list: 1 to 100 identifiers, "@" names refused, short forms expanded.
std::set<std::string> readClipIds(const EditorSession& session, const std::string& key, const ToolArgs& parameters);
double readFiniteNumber(const std::string& key, const ToolArgs& parameters, double fallback);

nlohmann::json loudnessReportJSON(const LoudnessReport& report);
nlohmann::json normalizationReplyJSON(const LoudnessNormalizationResult& result);

}  // namespace AgentAudioOperation
}  // namespace klavora::editor
