#include "KlavoraEditor/engine/editplanning/RangeRippleDelete.h"

#include "KlavoraEditor/core/model/ClipOverwriteMutation.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/RetimePlan.h"

#include <algorithm>
#include <map>

namespace klavora::editor {
namespace {

bool overlapsAny(const Clip& clip, const std::vector<FrameRange>& merged) {
    return std::any_of(merged.begin(), merged.end(),
                       [&](const FrameRange& r) { return r.start < clip.endFrame() && clip.startFrame < r.end; });
}

const Track* trackWithId(const Timeline& timeline, const std::string& id) {
    for (const auto& track : timeline.tracks)
        if (track.id == id) return &track;
    return nullptr;
}

// The anchor track and, to a fixed point, the tracks of linked partners of clips that overlap the
// ranges.
std::vector<std::string> tracksToClear(const Timeline& timeline, std::size_t anchor, const std::vector<FrameRange>& merged) {
    std::map<std::string, std::set<std::string>> tracksByGroup;
    for (const auto& track : timeline.tracks)
        for (const auto& clip : track.clips)
            if (clip.linkGroupId) tracksByGroup[*clip.linkGroupId].insert(track.id);
    std::vector<std::string> clear{timeline.tracks[anchor].id};
    std::vector<std::string> frontier = clear;
    while (!frontier.empty()) {
        std::vector<std::string> next;
        for (const auto& id : frontier) {
            const Track* track = trackWithId(timeline, id);
            if (!track) continue;
            for (const auto& clip : track->clips) {
                if (!clip.linkGroupId || !overlapsAny(clip, merged)) continue;
                for (const auto& partnerTrack : tracksByGroup[*clip.linkGroupId])
                    if (std::find(clear.begin(), clear.end(), partnerTrack) == clear.end()) {
                        clear.push_back(partnerTrack);
                        next.push_back(partnerTrack);
                    }
            }
        }
        frontier = std::move(next);
    }
    return clear;
}

}  // namespace

std::vector<FrameRange> mergeFrameRanges(const std::vector<FrameRange>& ranges) {
    std::vector<FrameRange> kept;
    for (const auto& range : ranges)
        if (range.end > range.start) kept.push_back(range);
    std::stable_sort(kept.begin(), kept.end(), [](const FrameRange& a, const FrameRange& b) { return a.start < b.start; });
    std::vector<FrameRange> merged;
    for (const auto& range : kept) {
        if (!merged.empty() && range.start <= merged.back().end)
            merged.back().end = std::max(merged.back().end, range.end);
        else
            merged.push_back(range);
    }
    return merged;
}

std::vector<RippleShift> rippleShifts(const std::vector<Clip>& clips, const std::vector<FrameRange>& merged) {
    std::vector<RippleShift> shifts;
    for (const auto& clip : clips) {
        std::int64_t removed = 0;
        for (const auto& range : merged)
            if (range.end <= clip.startFrame) removed += range.end - range.start;
        if (removed > 0) shifts.push_back({clip.id, clip.startFrame - removed});
    }
    return shifts;
}

std::optional<std::string> validateRippleShifts(const Track& track, const std::string& label,
                                                const std::vector<RippleShift>& shifts) {
    if (shifts.empty()) return std::nullopt;
    std::map<std::string, std::int64_t> planned;
    for (const auto& shift : shifts) planned[shift.clipId] = shift.newStartFrame;
    std::vector<FrameRange> spans;
    for (const auto& clip : track.clips) {
        auto it = planned.find(clip.id);
        const std::int64_t start = it == planned.end() ? clip.startFrame : it->second;
        if (start < 0) return "Sync-locked track \"" + label + "\" would be pushed back before the timeline start.";
        spans.push_back({start, start + clip.durationFrames});
    }
    std::stable_sort(spans.begin(), spans.end(), [](const FrameRange& a, const FrameRange& b) { return a.start < b.start; });
    for (std::size_t i = 1; i < spans.size(); ++i)
        if (spans[i].start < spans[i - 1].end) return "Sync-locked track \"" + label + "\" has no room to ripple.";
    return std::nullopt;
}

std::string deleteRangesActionName(std::size_t rangeCount) {
    return rangeCount < 2 ? "Delete Range" : "Delete " + std::to_string(rangeCount) + " Ranges";
}

RippleRangeResult rippleDeleteRanges(EditorSession& session, std::size_t anchorTrack, const std::vector<FrameRange>& ranges,
                                     const std::set<std::string>& ignoredTrackIds,
                                     const std::optional<std::string>& actionName) {
    const Timeline& timeline = session.activeTimeline();
    if (anchorTrack >= timeline.tracks.size())
        return {"Track index " + std::to_string(anchorTrack) + " is out of range"};
    const auto merged = mergeFrameRanges(ranges);
    if (merged.empty()) return {std::string("Every range given was empty, so there is nothing to delete")};

    const auto clear = tracksToClear(timeline, anchorTrack, merged);
    auto cleared = [&](const std::string& id) { return std::find(clear.begin(), clear.end(), id) != clear.end(); };
    std::vector<std::string> shifting = clear;
    for (std::size_t i = 0; i < timeline.tracks.size(); ++i) {
        const auto& track = timeline.tracks[i];
        if (cleared(track.id) || !track.syncLocked || ignoredTrackIds.contains(track.id)) continue;
        if (auto refusal = validateRippleShifts(track, trackLabel(i, timeline.tracks), rippleShifts(track.clips, merged)))
            return {*refusal};
        shifting.push_back(track.id);
    }

    const std::string anchorId = timeline.tracks[anchorTrack].id;
    std::set<std::string> anchorClipsBefore;
    for (const auto& clip : timeline.tracks[anchorTrack].clips) anchorClipsBefore.insert(clip.id);

    RangeRemovalReport report;
    for (const auto& range : merged) report.removedFrames += range.end - range.start;
    report.clearedTracks = static_cast<std::int64_t>(clear.size());
    session.applyClipMutation(actionName.value_or(deleteRangesActionName(ranges.size())), true, actionName.has_value(), [&] {
        auto indexOf = [&](const std::string& id) -> std::optional<std::size_t> {
            const auto& tracks = session.activeTimeline().tracks;
            for (std::size_t i = 0; i < tracks.size(); ++i)
                if (tracks[i].id == id) return i;
            return std::nullopt;
        };
        for (const auto& id : clear)
            if (auto index = indexOf(id))
                for (const auto& range : merged) ClipOverwrite::apply(session, *index, range.start, range.end, false);
        for (const auto& id : shifting) {
            auto index = indexOf(id);
            if (!index) continue;
            const auto shifts = rippleShifts(session.activeTimeline().tracks[*index].clips, merged);
            report.shiftedClips += static_cast<std::int64_t>(shifts.size());
            {
                SessionChange change(session, SessionProperty::timelines);
                for (auto& clip : session.activeTimeline().tracks[*index].clips)
                    for (const auto& shift : shifts)
                        if (shift.clipId == clip.id) clip.startFrame = shift.newStartFrame;
            }
            session.sortClipsOfActiveTrack(*index);
        }
        session.bumpRenderRevision();
        session.bumpProjectRevision();
    });

    const auto& after = session.activeTimeline().tracks;
    report.anchorTrackIndex = static_cast<std::int64_t>(anchorTrack);
    for (std::size_t i = 0; i < after.size(); ++i)
        if (after[i].id == anchorId) {
            report.anchorTrackIndex = static_cast<std::int64_t>(i);
            for (const auto& clip : after[i].clips) {
                report.resultingFragments.push_back({clip.id, clip.startFrame, clip.durationFrames});
                anchorClipsBefore.erase(clip.id);
            }
            break;
        }
    report.droppedClipIds.assign(anchorClipsBefore.begin(), anchorClipsBefore.end());
    return {report};
}

void installRangeRippleDelete(EditorSession& session) {
    session.rangeRippleDeleter = [&session](std::size_t anchor, const std::vector<FrameRange>& ranges,
                                            const std::set<std::string>& ignored, const std::optional<std::string>& name) {
        return rippleDeleteRanges(session, anchor, ranges, ignored, name);
    };
}

}  // namespace klavora::editor
