#pragma once
// The agent tools that look at the project's media: media_view (one asset's details with its picture,
// sampled frames or an overview sheet, and a transcript of its speech) and media_list (the library,
// filtered by ids, folder or pending generation, with its folders and timelines). Neither changes the
// project. media_view decodes on the media decode queue and answers on the main thread.

#include "KlavoraEditor/agent/catalogue/ToolArguments.h"
#include "KlavoraEditor/agent/mediatools/MediaInspectionRequest.h"
#include "KlavoraEditor/engine/mediaservices/MediaReadBackend.h"

#include <memory>
#include <optional>
#include <set>
#include <string>

namespace klavora::editor {

class AgentToolTable;
class EditorSession;

void addMediaTools(AgentToolTable& table, std::shared_ptr<const MediaReadBackend> backend);

// media_view's work, in steps the tests call directly: the request's handler runs `background` off the
// main thread and `finish` on it.
struct MediaViewPlan {
    std::function<void()> background;
    std::function<ToolReply()> finish;
};
// Throws ToolRefusal for what is refused before any media is opened.
MediaViewPlan planMediaView(const MediaInspectionRequest& request, const EditorSession& session,
                            std::shared_ptr<const MediaReadBackend> backend);
// Runs a plan to its reply on the calling thread (tests and synchronous callers).
ToolReply inspectMediaNow(const MediaInspectionRequest& request, const EditorSession& session,
                          std::shared_ptr<const MediaReadBackend> backend);

struct MediaListFilter {
    std::set<std::string> ids;
    bool pending = false;
    std::optional<std::set<std::string>> folders;
};
MediaListFilter parseMediaListArguments(const ToolArgs& arguments, const EditorSession& session);
nlohmann::json mediaListEntry(const nlohmann::json& entry, const EditorSession& session);
ToolReply mediaListReply(const EditorSession& session, const MediaListFilter& filter);

}  // namespace klavora::editor
