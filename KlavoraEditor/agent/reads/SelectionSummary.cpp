#include "KlavoraEditor/agent/reads/SelectionSummary.h"

#include "KlavoraEditor/agent/router/AgentCommandRouter.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

#include <algorithm>
#include <set>

namespace klavora::editor {

bool clipsByStartThenId(const Clip& a, const Clip& b) {
    if (a.startFrame != b.startFrame) return a.startFrame < b.startFrame;
    return a.id < b.id;
}

std::optional<nlohmann::json> timelineSelectionSummary(const EditorSession& session, const Timeline& timeline,
                                                       const AgentCommandRouter& router) {
    const auto& clipIds = session.selectedClipIds();
    const auto& gap = session.selectedGap();
    const auto& range = session.selectedTimelineRange();
    const auto& assetIds = session.selectedMediaAssetIds();
    std::optional<std::pair<std::int64_t, std::int64_t>> marked;
    if (range) {
        const auto lower = std::min(range->startFrame, range->endFrame), upper = std::max(range->startFrame, range->endFrame);
        if (lower < upper) marked = {lower, upper};
    }
    if (!marked && clipIds.empty() && assetIds.empty() && !gap) return std::nullopt;

    nlohmann::json summary = nlohmann::json::object();
    if (!clipIds.empty()) {
        nlohmann::json ids = nlohmann::json::array();
        nlohmann::json groups = nlohmann::json::array();
        std::set<std::string> seenGroups;
        for (const auto& track : timeline.tracks) {
            std::vector<const Clip*> selected;
            for (const auto& clip : track.clips)
                if (clipIds.contains(clip.id)) selected.push_back(&clip);
            std::sort(selected.begin(), selected.end(), [](const Clip* a, const Clip* b) { return clipsByStartThenId(*a, *b); });
            for (const Clip* clip : selected) {
                ids.push_back(clip->id);
                if (clip->captionGroupId && seenGroups.insert(*clip->captionGroupId).second)
                    groups.push_back(*clip->captionGroupId);
            }
        }
        if (!ids.empty()) summary["clipIds"] = std::move(ids);
        if (!groups.empty()) summary["captionGroupIds"] = std::move(groups);
    }
    if (gap && gap->trackIndex >= 0 && gap->trackIndex < static_cast<std::int64_t>(timeline.tracks.size()) &&
        gap->range.start < gap->range.end)
        summary["gap"] = {{"track", gap->trackIndex}, {"startFrame", gap->range.start}, {"endFrame", gap->range.end}};
    if (marked) summary["range"] = {{"startFrame", marked->first}, {"endFrame", marked->second}};
    if (!assetIds.empty()) {
        nlohmann::json ids = nlohmann::json::array();
        for (const auto& asset : session.libraryAssets())
            if (assetIds.contains(asset->id)) ids.push_back(asset->id);
        if (!ids.empty()) summary["mediaIds"] = std::move(ids);
    }
    if (summary.empty()) return std::nullopt;
    summary["visible"] = router.isShowingBoundProject();
    return summary;
}

}  // namespace klavora::editor
