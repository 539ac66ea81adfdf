// Media and timeline look-ups that many tools share, refusing in words that send the agent to
// media_list.

#include "KlavoraEditor/agent/router/AgentCommandRouter.h"

#include "KlavoraEditor/engine/session/EditorSession.h"

#include <cctype>
#include <functional>
#include <set>

namespace klavora::editor {
namespace {

std::string lowercased(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

const Timeline* timelineNamed(const std::string& id, const std::vector<Timeline>& timelines) {
    for (const auto& timeline : timelines)
        if (timeline.id == id) return &timeline;
    return nullptr;
}

// Whether placing `candidate` into `target` would make `target` contain itself, through nesting.
bool nests(const std::string& candidate, const std::string& target, const std::vector<Timeline>& timelines) {
    std::set<std::string> visited;
    std::function<bool(const std::string&)> reaches = [&](const std::string& id) {
        if (id == target) return true;
        if (!visited.insert(id).second) return false;
        const auto* timeline = timelineNamed(id, timelines);
        if (!timeline) return false;
        for (const auto& track : timeline->tracks)
            for (const auto& clip : track.clips)
                if (clip.mediaType == MediaKind::sequence && reaches(clip.mediaRef)) return true;
        return false;
    };
    return reaches(candidate);
}

bool holdsAudio(const Timeline& timeline) {
    for (const auto& track : timeline.tracks)
        for (const auto& clip : track.clips)
            if (clip.mediaType == MediaKind::audio) return true;
    return false;
}

// Why a timeline may not be nested into the active one, or none.
std::optional<std::string> nestingRefusal(const Timeline& timeline, const EditorSession& session) {
    const std::string quoted = "\"" + timeline.name + "\"";
    if (nests(timeline.id, session.activeTimeline().id, session.timelines))
        return quoted + " cannot be nested here. It would end up containing itself.";
    if (timelineEndFrame(timeline.tracks) <= 0) return quoted + " holds nothing yet. Put clips in it before nesting it.";
    return std::nullopt;
}

}  // namespace

std::shared_ptr<LibraryAsset> AgentCommandRouter::resolveMediaAsset(const std::string& id, const EditorSession& session,
                                                                    const std::string& label) const {
    for (const auto& asset : session.libraryAssets())
        if (asset && asset->id == id) return asset;
    throw ToolRefusal("No " + lowercased(label) + " " + id + " in the library; media_list shows what it holds.",
                      RefusalKind::notFound);
}

std::shared_ptr<LibraryAsset> AgentCommandRouter::resolvePlacementSource(const std::string& id,
                                                                         const EditorSession& session,
                                                                         const std::string& label) const {
    for (const auto& asset : session.libraryAssets())
        if (asset && asset->id == id) return asset;
    const auto* timeline = timelineNamed(id, session.timelines);
    if (!timeline)
        throw ToolRefusal(label + ": " + id + " is neither a media asset nor a timeline. media_list lists both.",
                          RefusalKind::notFound);
    if (auto refusal = nestingRefusal(*timeline, session)) throw ToolRefusal(label + ": " + *refusal);
    auto proxy = std::make_shared<LibraryAsset>();
    proxy->id = timeline->id;
    proxy->name = timeline->name;
    proxy->type = MediaKind::sequence;
    proxy->url = "/dev/null";
    const auto fps = session.activeTimeline().fps;
    proxy->durationSeconds = fps > 0 ? static_cast<double>(timelineEndFrame(timeline->tracks)) / static_cast<double>(fps) : 0;
    proxy->sourceWidth = timeline->width;
    proxy->sourceHeight = timeline->height;
    proxy->hasAudio = holdsAudio(*timeline);
    return proxy;
}

}  // namespace klavora::editor
