#include "KlavoraEditor/engine/session/RippleInsertWorkflow.h"

#include "KlavoraEditor/core/model/ClipPlacementMutation.h"
#include "KlavoraEditor/core/model/PlacementAsset.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

#include <algorithm>

namespace klavora::editor::RippleInsertWorkflow {
namespace {

struct GapAccumulators {
    std::map<int64_t, int64_t> byTrack;
    std::map<LaneDropTarget, int64_t> byNewTrack;
    std::map<std::string, int64_t> deltaByClip;
};

void accumulateInsertGap(std::optional<LaneDropTarget> target, std::optional<LaneDropTarget> other, int64_t length,
                         const std::vector<Track>& tracks, int64_t frame, GapAccumulators& into) {
    if (!target || length <= 0) return;
    if (target->isNewTrack()) into.byNewTrack[*target] += length;
    std::set<std::size_t> opening;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].syncLocked) opening.insert(i);
    if (!target->isNewTrack()) {
        int64_t index = target->index;
        // The other target's new track, inserted above, would renumber this one.
        if (other && other->isNewTrack() && other->index < index) --index;
        if (index >= 0 && index < static_cast<int64_t>(tracks.size())) opening.insert(static_cast<std::size_t>(index));
    }
    for (std::size_t index : opening) {
        const auto& clips = tracks[index].clips;
        for (const RippleShift& shift : insertShifts(clips, frame, length)) {
            const auto moved = std::find_if(clips.begin(), clips.end(), [&](const Clip& c) { return c.id == shift.clipId; });
            into.deltaByClip[shift.clipId] += shift.newStartFrame - moved->startFrame;
        }
        into.byTrack[static_cast<int64_t>(index)] += length;
    }
}

std::vector<std::size_t> rippledTracks(const std::vector<Track>& tracks, std::size_t target) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (i == target || tracks[i].syncLocked) out.push_back(i);
    return out;
}

}  // namespace

std::vector<RippleShift> insertShifts(const std::vector<Clip>& clips, int64_t frame, int64_t length,
                                      const std::set<std::string>& excludedIds) {
    std::vector<RippleShift> shifts;
    for (const Clip& clip : clips) {
        if (excludedIds.count(clip.id) || clip.startFrame < frame) continue;
        shifts.push_back({clip.id, clip.startFrame + length});
    }
    return shifts;
}

bool insertFits(const std::vector<Track>& tracks, const std::vector<std::size_t>& trackIndices, int64_t frame,
                int64_t length) {
    int64_t end = 0;
    if (frame < 0 || length < 0 || __builtin_add_overflow(frame, length, &end) || end > kSupportedTimelineFrames)
        return false;
    for (std::size_t index : trackIndices) {
        if (index >= tracks.size()) continue;
        for (const Clip& clip : tracks[index].clips) {
            const int64_t clipEnd = clip.startFrame + clip.durationFrames;
            if (clipEnd <= frame) continue;
            int64_t moved = 0;
            if (__builtin_add_overflow(clipEnd, length, &moved) || moved > kSupportedTimelineFrames) return false;
        }
    }
    return true;
}

int64_t insertedLength(const EditorSession& session, const LaneAssets& assets,
                       const std::map<std::string, std::pair<double, double>>& segments) {
    const double fps = static_cast<double>(session.activeTimeline().fps);
    int64_t total = 0;
    for (const auto& asset : assets) {
        const auto segment = segments.find(asset->id);
        const double seconds =
            segment != segments.end() ? segment->second.second - segment->second.first : asset->durationSeconds;
        const int64_t frames = std::max<int64_t>(framesForSeconds(fps, seconds), 1);
        if (__builtin_add_overflow(total, frames, &total)) return kSupportedTimelineFrames + 1;
    }
    return total;
}

std::vector<std::string> rippleInsertAssets(EditorSession& session, const LaneAssets& assets, int64_t trackIndex,
                                            int64_t frame,
                                            const std::map<std::string, std::pair<double, double>>& segments,
                                            std::optional<int64_t> audioTrackIndex) {
    const auto& tracks = session.activeTimeline().tracks;
    if (trackIndex < 0 || trackIndex >= static_cast<int64_t>(tracks.size())) return {};
    const int64_t length = insertedLength(session, assets, segments);
    const auto affected = rippledTracks(tracks, static_cast<std::size_t>(trackIndex));
    if (!insertFits(tracks, affected, frame, length)) {
        session.reportRippleRefusal(kNoRoomMessage);
        return {};
    }
    std::vector<std::string> trackIds;
    std::optional<std::string> audioId;
    const int64_t audioIndex = audioTrackIndex.value_or(-1);
    for (std::size_t index : affected) {
        trackIds.push_back(tracks[index].id);
        // Only a lane that moves along can take the sound without covering what lies there.
        if (static_cast<int64_t>(index) == audioIndex) audioId = tracks[index].id;
    }
    const std::string targetId = tracks[static_cast<std::size_t>(trackIndex)].id;

    SourceRanges ranges;
    for (const auto& [id, segment] : segments) ranges[id] = SourceRange{segment.first, segment.second};
    std::vector<std::string> made;
    session.applyClipMutation(kActionName, true, false, [&] {
        auto indexOf = [&](const std::string& id) { return ClipPlacement::trackIndexForId(session, id); };
        for (const std::string& id : trackIds) {
            const auto index = indexOf(id);
            if (!index) continue;
            for (const Clip& clip : std::vector<Clip>(session.activeTimeline().tracks[*index].clips)) {
                if (clip.startFrame < frame && clip.startFrame + clip.durationFrames > frame) {
                    session.bladeClip(clip.id, frame);
                    break;
                }
            }
        }
        for (const std::string& id : trackIds) {
            if (const auto index = indexOf(id))
                session.applyRippleShifts(insertShifts(session.activeTimeline().tracks[*index].clips, frame, length));
        }
        const auto target = indexOf(targetId);
        if (!target) return;
        std::optional<int64_t> audio;
        if (audioId)
            if (const auto index = indexOf(*audioId)) audio = static_cast<int64_t>(*index);
        made = session.placeAssets(assets, static_cast<int64_t>(*target), frame, true, audio, ranges);
        for (std::size_t i = 0; i < session.activeTimeline().tracks.size(); ++i) session.sortClipsOfActiveTrack(i);
    });
    return made;
}

std::optional<InsertRipplePreview> insertRipplePreview(const LaneDropPlan& plan,
                                                       std::optional<LaneDropTarget> audioTarget,
                                                       const std::vector<Track>& tracks, int64_t frame) {
    int64_t visualLength = 0;
    int64_t audioLength = 0;
    for (const auto& placement : plan.placements) {
        if (placement.hasVisual) visualLength += placement.durationFrames;
        else if (placement.hasAudio) audioLength += placement.durationFrames;
    }
    GapAccumulators gaps;
    accumulateInsertGap(plan.visualTarget, std::nullopt, visualLength, tracks, frame, gaps);
    accumulateInsertGap(audioTarget, plan.visualTarget, audioLength, tracks, frame, gaps);
    if (gaps.byTrack.empty() && gaps.byNewTrack.empty() && gaps.deltaByClip.empty()) return std::nullopt;
    InsertRipplePreview preview;
    for (const auto& [index, gap] : gaps.byTrack) preview.gapRangesByTrackIndex[index] = FrameRange{frame, frame + gap};
    for (const auto& [target, gap] : gaps.byNewTrack)
        preview.newTrackGapRangesByTarget[target] = FrameRange{frame, frame + gap};
    preview.shiftDeltasByClipId = std::move(gaps.deltaByClip);
    return preview;
}

}  // namespace klavora::editor::RippleInsertWorkflow
