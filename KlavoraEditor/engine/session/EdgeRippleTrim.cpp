#include "KlavoraEditor/engine/session/EdgeRippleTrim.h"

#include "KlavoraEditor/core/model/ClipNormalisation.h"
#include "KlavoraEditor/engine/session/ClipGroups.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/LinkedClips.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <tuple>

namespace klavora::editor {

namespace {

// New trims for an edge moved by `edgeMove` timeline frames; only images and titles trim below 0.
std::pair<int64_t, int64_t> movedTrims(const Clip& clip, bool trailing, int64_t edgeMove) {
    const int64_t change = sourceFrameDelta(clip, trailing ? TrimSide::right : TrimSide::left, edgeMove);
    int64_t start = clip.trimStartFrame;
    int64_t end = clip.trimEndFrame;
    if (trailing) end -= change;
    else start += change;
    if (clip.mediaType != MediaKind::image && clip.mediaType != MediaKind::text) {
        start = std::max<int64_t>(start, 0);
        end = std::max<int64_t>(end, 0);
    }
    return {start, end};
}

}  // namespace

std::vector<RippleShift> insertShifts(const std::vector<Clip>& clips, int64_t frame, int64_t length,
                                      const std::set<std::string>& excludedIds) {
    std::vector<RippleShift> shifts;
    for (const Clip& clip : clips)
        if (!excludedIds.contains(clip.id) && clip.startFrame >= frame)
            shifts.push_back({clip.id, clip.startFrame + length});
    return shifts;
}

std::vector<RippleShift> trimRippleShifts(const std::vector<Track>& tracks, const std::set<std::string>& anchorIds,
                                          int64_t editFrame, int64_t delta) {
    std::vector<RippleShift> shifts;
    for (const Track& track : tracks) {
        const auto anchor = std::find_if(track.clips.begin(), track.clips.end(),
                                         [&](const Clip& c) { return anchorIds.contains(c.id); });
        int64_t from = editFrame;
        if (anchor != track.clips.end()) from = anchor->endFrame();
        else if (!track.syncLocked) continue;
        auto more = insertShifts(track.clips, from, delta, anchorIds);
        shifts.insert(shifts.end(), more.begin(), more.end());
    }
    return shifts;
}

std::pair<int64_t, std::optional<int64_t>> clampPullDelta(int64_t delta, const std::vector<Track>& tracks,
                                                          const std::set<std::string>& anchorIds, int64_t editFrame) {
    if (delta >= 0) return {delta, std::nullopt};
    std::optional<std::pair<int64_t, int64_t>> tightest;  // room, previous end
    for (const Track& track : tracks) {
        if (!track.syncLocked) continue;
        if (std::any_of(track.clips.begin(), track.clips.end(), [&](const Clip& c) { return anchorIds.contains(c.id); }))
            continue;
        std::optional<int64_t> nextStart;
        int64_t previousEnd = 0;
        for (const Clip& clip : track.clips) {
            if (clip.startFrame >= editFrame) nextStart = std::min(nextStart.value_or(clip.startFrame), clip.startFrame);
            else previousEnd = std::max(previousEnd, clip.endFrame());
        }
        if (!nextStart) continue;
        const int64_t room = std::max<int64_t>(*nextStart - previousEnd, 0);
        if (!tightest || room < tightest->first) tightest = std::pair{room, previousEnd};
    }
    if (tightest && delta < -tightest->first) return {-tightest->first, tightest->second};
    return {delta, std::nullopt};
}

std::optional<EdgeRipplePlan> planEdgeRipple(const EditorSession& session, const std::string& clipId,
                                             bool trailingEdge, int64_t deltaFrames, bool propagateToLinked) {
    const Clip* dragged = session.findClip(clipId);
    if (deltaFrames == 0 || !dragged) return std::nullopt;
    const auto& tracks = session.activeTimeline().tracks;
    const int64_t editFrame = dragged->endFrame();
    std::vector<std::string> ids{clipId};
    if (propagateToLinked)
        for (const std::string& partner : linkedPartnerIds(clipId, linkGroupIndex(tracks))) ids.push_back(partner);
    std::vector<Clip> group;
    for (const std::string& id : ids)
        if (const Clip* clip = session.findClip(id)) group.push_back(*clip);
    std::set<std::string> groupIds;
    for (const Clip& clip : group) groupIds.insert(clip.id);

    // The group moves by the change of its most constrained member.
    std::optional<int64_t> change;
    for (const Clip& clip : group) {
        const auto [start, end] = movedTrims(clip, trailingEdge, deltaFrames);
        int64_t own = 0;
        if (const auto retimed = clip.retimedTrim(start, end)) {
            own = retimed->durationFrames - clip.durationFrames;
        } else {
            const double sourceChange = static_cast<double>((start - clip.trimStartFrame) + (end - clip.trimEndFrame));
            own = -static_cast<int64_t>(std::llround(sourceChange / std::max(clip.speed, 0.0001)));
        }
        if (!change || std::llabs(own) < std::llabs(*change)) change = own;
    }
    const auto [allowed, blocked] = clampPullDelta(change.value_or(0), tracks, groupIds, editFrame);
    if (allowed == 0 && !blocked) return std::nullopt;

    EdgeRipplePlan plan;
    plan.durationDelta = allowed;
    plan.blockedAtFrame = blocked;
    const int64_t edgeMove = trailingEdge ? allowed : -allowed;
    for (const Clip& clip : group) {
        EdgeRipplePlan::Resize resize;
        resize.clipId = clip.id;
        std::tie(resize.trimStart, resize.trimEnd) = movedTrims(clip, trailingEdge, edgeMove);
        resize.duration = std::max<int64_t>(clip.durationFrames + allowed, 1);
        if (clip.speedCurve) {
            if (const auto retimed = clip.retimedTrim(resize.trimStart, resize.trimEnd)) {
                resize.speedCurve = retimed->speedCurve;
                const double fullSource = static_cast<double>(clip.sourceFrameCount() + clip.trimStartFrame + clip.trimEndFrame);
                const double source = fullSource - static_cast<double>(resize.trimStart + resize.trimEnd);
                const double speed = source / static_cast<double>(resize.duration);
                resize.speed = speed > 0 && std::isfinite(speed) ? std::clamp(speed, 0.01, 1000.0) : clip.speed;
            }
        }
        plan.resizes.push_back(std::move(resize));
    }
    plan.shifts = trimRippleShifts(tracks, groupIds, editFrame, allowed);
    return plan;
}

void applyEdgeRipple(EditorSession& session, const EdgeRipplePlan& plan, bool trailingEdge) {
    const int64_t headCut = !trailingEdge && plan.durationDelta < 0 ? -plan.durationDelta : 0;
    std::set<std::string> touched = EdgeRipplePlan::resizedClipIds(plan.resizes);
    for (const RippleShift& shift : plan.shifts) touched.insert(shift.clipId);
    for (const auto& resize : plan.resizes) {
        const auto location = session.clipLocation(resize.clipId);
        if (!location) continue;
        Clip clip = session.activeTimeline().tracks[location->trackIndex].clips[location->clipIndex];
        const int64_t oldDuration = clip.durationFrames;
        clip.trimStartFrame = resize.trimStart;
        clip.trimEndFrame = resize.trimEnd;
        if (resize.speed) {
            clip.speed = *resize.speed;
            clip.speedCurve = resize.speedCurve;
        }
        if (headCut > 0) dropClipAnimationHead(clip, headCut);
        clip.durationFrames = resize.duration;
        if (clip.durationFrames > 0 && clip.incomingTransition &&
            clip.incomingTransition->durationFrames > clip.durationFrames)
            clip.incomingTransition->durationFrames = clip.durationFrames;
        if (clip.mediaType == MediaKind::text) scaleWordTimings(clip, oldDuration, clip.durationFrames);
        limitClipAnimationToDuration(clip);
        clampClipFades(clip);
        session.writeClipAt(*location, clip);
    }
    session.applyRippleShifts(plan.shifts);
    const auto& tracks = session.activeTimeline().tracks;
    for (std::size_t t = 0; t < tracks.size(); ++t)
        if (std::any_of(tracks[t].clips.begin(), tracks[t].clips.end(),
                        [&](const Clip& c) { return touched.contains(c.id); }))
            session.sortClipsOfActiveTrack(t);
}

}  // namespace klavora::editor
