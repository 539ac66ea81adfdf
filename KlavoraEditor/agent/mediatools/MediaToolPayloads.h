#pragma once
// The pieces of library and transcript replies the media tools share with the agent's read tools:
// library folder paths ("Top/Sub"), the project's timeline summaries, the transcript payload (rows of
// text, start and end; paged at 400 segments and 10,000 words) and the clip mapping note.

#include "KlavoraEditor/agent/mediatools/MediaInspectionRequest.h"
#include "KlavoraEditor/engine/mediaservices/SpeechTranscripts.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

class EditorSession;

// The folder's name and its ancestors', from the top down, joined by "/"; none without a folder.
std::optional<std::string> folderPath(const std::optional<std::string>& folderId, const EditorSession& session);
std::vector<std::string> allFolderPaths(const EditorSession& session);
// The folder a path names; throws ToolRefusal naming the library's folders otherwise.
std::string resolveFolderPath(const std::string& path, const EditorSession& session);

// One entry per timeline in stored order: "timelineId", "name", "active" on the active one only,
// and with `details` "durationSeconds" and "folder".
nlohmann::json timelineSummaries(const EditorSession& session, bool details);

// Times in source seconds (2 places), or in timeline frames of the mapped clip (what the clip does
// not show left out).
nlohmann::json transcriptPayload(const MediaTranscript& transcript, const std::optional<MediaTimelineMapping>& mapping,
                                 bool wordTimestamps);
nlohmann::json timelineMappingPayload(const Clip& clip, std::int64_t fps);

}  // namespace klavora::editor
