#include "KlavoraEditor/agent/recipes/AgentEditRecipeTrim.h"

#include "KlavoraEditor/agent/catalogue/ToolArguments.h"
#include "KlavoraEditor/core/model/PlacementAsset.h"
#include "KlavoraEditor/engine/session/ClipGroups.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

#include <cmath>

namespace klavora::editor {
namespace {

constexpr const char* kShortensOnly =
    "trim shortens matching source windows of linked clips. Use an adjust action to extend an edge or change individual "
    "properties.";

}  // namespace

// A clip id, a short id or "@" with the name of an earlier action.
std::string resolveEarlierClip(const std::string& given, const EditorSession& working,
                        const AgentShortIdentifiers::ResultNames& names) {
    if (!given.empty() && given.front() == '@') {
        auto named = names.find(given.substr(1));
        if (named == names.end()) throw ToolRefusal("No earlier action is named '" + given + "'.", RefusalKind::notFound);
        return named->second;
    }
    const auto expanded = AgentShortIdentifiers::resolveArgumentIds({{"clipId", given}}, working)["clipId"];
    return expanded.is_string() ? expanded.get<std::string>() : given;
}

std::string runTrimAction(const nlohmann::json& action, EditorSession& working,
                          const AgentShortIdentifiers::ResultNames& names) {
    rejectUnknownToolArguments(action, {"kind", "as", "clipId", "sourceSeconds"}, "trim");
    const std::string clipId = resolveEarlierClip(toolArgumentString("clipId", action), working, names);
    const auto clip = working.clip(clipId);
    if (!clip || (clip->mediaType != MediaKind::video && clip->mediaType != MediaKind::audio))
        throw ToolRefusal("trim needs an audio or video clip on this timeline.");
    auto seconds = action.find("sourceSeconds");
    if (seconds == action.end()) throw ToolRefusal("trim needs sourceSeconds.");
    const bool wellFormed = seconds->is_array() && seconds->size() == 2 && (*seconds)[0].is_number() &&
                            (*seconds)[1].is_number() && std::isfinite((*seconds)[0].get<double>()) &&
                            std::isfinite((*seconds)[1].get<double>()) && (*seconds)[0].get<double>() >= 0 &&
                            (*seconds)[0].get<double>() < (*seconds)[1].get<double>();
    if (!wellFormed) throw ToolRefusal("sourceSeconds needs [start, end] with finite seconds and 0 <= start < end.");
    const double fps = static_cast<double>(working.activeTimeline().fps);
    const std::int64_t newStart = framesForSeconds(fps, (*seconds)[0].get<double>());
    const std::int64_t newEnd = framesForSeconds(fps, (*seconds)[1].get<double>());

    std::vector<std::string> group{clipId};
    for (const auto& partner : linkedPartnerIds(clipId, linkGroupIndex(working.activeTimeline().tracks)))
        group.push_back(partner);
    std::vector<EditorSession::TrimEdit> edits;
    for (const auto& id : group) {
        const auto member = working.clip(id);
        if (!member || member->mediaRef != clip->mediaRef) throw ToolRefusal(kShortensOnly);
        const std::int64_t start = member->trimStartFrame;
        const auto used = static_cast<std::int64_t>(std::llround(member->speed * static_cast<double>(member->durationFrames)));
        const std::int64_t end = start + used;
        const std::int64_t length = end + member->trimEndFrame;
        if (newStart < start || newStart >= newEnd || newEnd > end) throw ToolRefusal(kShortensOnly);
        const auto placement = member->retimedTrim(newStart, length - newEnd);
        if (!placement || placement->startFrame < 0 || placement->durationFrames < 0 ||
            placement->startFrame + placement->durationFrames > 100000000)
            throw ToolRefusal(kShortensOnly);
        edits.push_back({id, newStart, length - newEnd});
    }
    working.rippleTrimEntry(edits);
    return clipId;
}

}  // namespace klavora::editor
