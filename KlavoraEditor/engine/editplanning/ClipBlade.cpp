#include "KlavoraEditor/engine/editplanning/ClipBlade.h"

#include "KlavoraEditor/core/model/Uuid.h"
#include "KlavoraEditor/engine/editplanning/ClipSplit.h"
#include "KlavoraEditor/engine/session/ClipGroups.h"

#include <algorithm>

namespace klavora::editor {
namespace {

bool holdsInside(const Clip& clip, std::int64_t frame) {
    return clip.startFrame < frame && frame < clip.startFrame + clip.durationFrames;
}

// Splits one clip in place; the right half's id, or none when the clip stays whole.
std::optional<std::string> splitInTimeline(Timeline& timeline, const std::string& clipId, std::int64_t frame) {
    auto location = clipLocationInTimeline(clipId, timeline);
    if (!location) return std::nullopt;
    auto& clips = timeline.tracks[location->trackIndex].clips;
    auto halves = splitClip(clips[location->clipIndex], frame);
    if (!halves) return std::nullopt;
    std::string rightId = halves->second.id;
    clips[location->clipIndex] = std::move(halves->first);
    clips.push_back(std::move(halves->second));
    std::stable_sort(clips.begin(), clips.end(), [](const Clip& a, const Clip& b) { return a.startFrame < b.startFrame; });
    return rightId;
}

}  // namespace

std::string bladeActionName(std::size_t cutCount) {
    return cutCount < 2 ? "Blade" : "Blade at " + std::to_string(cutCount) + " Points";
}

std::vector<std::string> bladeClips(EditingSession& session, const std::vector<CutPoint>& points,
                                    const std::string& actionName) {
    std::vector<std::string> rightHalves;
    session.applyClipMutation(actionName, true, false, [&] {
        Timeline timeline = session.activeTimeline();
        for (const auto& point : points) {
            if (point.trackIndex >= timeline.tracks.size()) continue;
            const auto& clips = timeline.tracks[point.trackIndex].clips;
            auto hit = std::find_if(clips.begin(), clips.end(), [&](const Clip& c) { return holdsInside(c, point.frame); });
            if (hit == clips.end()) continue;
            std::vector<std::string> group{hit->id};
            for (auto& partner : linkedPartnerIds(hit->id, linkGroupIndex(timeline.tracks))) group.push_back(partner);
            std::vector<std::string> made;
            for (const auto& id : group)
                if (auto right = splitInTimeline(timeline, id, point.frame)) made.push_back(*right);
            if (group.size() > 1 && !made.empty()) {
                const std::string newGroup = makeUuidString();
                for (auto& track : timeline.tracks)
                    for (auto& clip : track.clips)
                        if (std::find(made.begin(), made.end(), clip.id) != made.end()) clip.linkGroupId = newGroup;
            }
            rightHalves.insert(rightHalves.end(), made.begin(), made.end());
        }
        if (timeline == session.activeTimeline()) return;
        {
            SessionChange change(session, SessionProperty::timelines);
            session.activeTimeline() = std::move(timeline);
        }
        session.bumpRenderRevision();
        session.bumpProjectRevision();
    });
    return rightHalves;
}

}  // namespace klavora::editor
