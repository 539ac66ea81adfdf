#include "KlavoraEditor/core/model/ClipOverwriteMutation.h"

#include "KlavoraEditor/core/model/ClipNormalisation.h"
#include "KlavoraEditor/core/model/ClipSetEdit.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {

namespace {

int64_t roundAway(double v) { return static_cast<int64_t>(std::llround(v)); }

std::optional<std::size_t> trackIndexForId(const Timeline& timeline, const std::string& trackId) {
    for (std::size_t i = 0; i < timeline.tracks.size(); ++i) {
        if (timeline.tracks[i].id == trackId) return i;
    }
    return std::nullopt;
}

// Timeline fraction to source fraction under a curve that shapes the mapping.
double sourceFraction(const Clip& clip, double f) {
    if (clip.speedCurve && !clip.speedCurve->isConstant()) return clip.speedCurve->sourcePosition(f);
    return f;
}

} // namespace

bool timelineHasAudioCrossfades(const Timeline& timeline) {
    for (const Track& track : timeline.tracks) {
        for (const Clip& clip : track.clips) {
            if (clip.audioCrossfadeFrames > 0) return true;
        }
    }
    return false;
}

std::optional<LinkedOverwriteScope> LinkedOverwriteScope::resolve(const Timeline& timeline, std::size_t trackIndex,
                                                                  int64_t start, int64_t end) {
    if (trackIndex >= timeline.tracks.size()) return std::nullopt;
    const Track& primary = timeline.tracks[trackIndex];
    LinkedOverwriteScope scope{primary.id, {}};
    if (primary.type == MediaKind::audio) return scope;
    std::set<std::string> groups;
    for (const Clip& clip : primary.clips) {
        if (clip.linkGroupId && clip.startFrame < end && start < clip.startFrame + clip.durationFrames) {
            groups.insert(*clip.linkGroupId);
        }
    }
    if (groups.empty()) return scope;
    auto linked = [&](const Clip& clip) { return clip.linkGroupId && groups.contains(*clip.linkGroupId); };
    for (std::size_t i = 0; i < timeline.tracks.size(); ++i) {
        if (i == trackIndex) continue;
        const Track& track = timeline.tracks[i];
        if (std::none_of(track.clips.begin(), track.clips.end(), linked)) continue;
        PartnerTarget partner{track.id, {}};
        for (const Clip& clip : track.clips) {
            if (!linked(clip)) partner.excludedClipIds.insert(clip.id);
        }
        scope.partners.push_back(std::move(partner));
    }
    return scope;
}

namespace ClipOverwrite {

void applyLinked(EditingSession& session, std::size_t trackIndex, int64_t start, int64_t end, bool pruneEmpty) {
    auto scope = LinkedOverwriteScope::resolve(session.activeTimeline(), trackIndex, start, end);
    if (!scope) return;
    // Tracks are found again by id at each step: an earlier step may have pruned some.
    for (const auto& partner : scope->partners) {
        if (auto index = trackIndexForId(session.activeTimeline(), partner.trackId)) {
            apply(session, *index, start, end, false, partner.excludedClipIds);
        }
    }
    if (auto index = trackIndexForId(session.activeTimeline(), scope->primaryTrackId)) {
        apply(session, *index, start, end, pruneEmpty);
    }
}

void apply(EditingSession& session, std::size_t trackIndex, int64_t start, int64_t end, bool pruneEmpty,
           const std::set<std::string>& excludedClipIds) {
    const Timeline& timeline = session.activeTimeline();
    if (trackIndex >= timeline.tracks.size()) return;
    std::vector<Clip> clips;
    for (const Clip& clip : timeline.tracks[trackIndex].clips) {
        if (!excludedClipIds.contains(clip.id)) clips.push_back(clip);
    }
    const auto actions = OverwritePlan::make(clips, start, end);
    if (actions.empty()) return;
    if (session.timelineSwapDepth == 0 && timelineHasAudioCrossfades(timeline)) {
        session.applyClipMutation(kActionName, true, false, [&] {
            for (const auto& action : actions) applyAction(session, action, start, end, pruneEmpty);
        });
        return;
    }
    for (const auto& action : actions) applyAction(session, action, start, end, pruneEmpty);
}

void applyAction(EditingSession& session, const OverwritePlan::Action& action, int64_t start, int64_t end,
                 bool pruneEmpty) {
    std::visit(
        [&](const auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, OverwritePlan::Remove>) {
                session.mutateClips({a.clipId}, pruneEmpty);
            } else if constexpr (std::is_same_v<A, OverwritePlan::TrimEnd>) {
                trimEnd(session, a.clipId, a.newDuration);
            } else if constexpr (std::is_same_v<A, OverwritePlan::TrimStart>) {
                trimStart(session, a.clipId, a.newStartFrame, a.newTrimStart, a.newDuration);
            } else {
                cutOut(session, a.clipId, start, end, pruneEmpty);
            }
        },
        action);
}

void trimEnd(EditingSession& session, const std::string& clipId, int64_t newDuration) {
    const Clip* found = session.findClip(clipId);
    if (found == nullptr) return;
    const Clip clip = *found;
    double f = std::clamp(static_cast<double>(newDuration) / static_cast<double>(std::max<int64_t>(clip.durationFrames, 1)),
                          0.0, 1.0);
    f = sourceFraction(clip, f);
    const int64_t span = clip.sourceFrameCount();
    const int64_t kept = roundAway(f * static_cast<double>(span));
    const int64_t newTrimEnd = clip.trimEndFrame + std::max<int64_t>(span - kept, 0);
    auto retimed = clip.retimedTrim(clip.trimStartFrame, newTrimEnd);
    ClipProperty::trimClip(session, clipId, newTrimEnd, clip, retimed, newDuration);
}

void trimStart(EditingSession& session, const std::string& clipId, int64_t newStartFrame, int64_t newTrimStart,
               int64_t newDuration) {
    std::optional<Clip::RetimedTrim> retimed;
    if (const Clip* found = session.findClip(clipId); found && found->speedCurve && found->durationFrames > 0) {
        const Clip& clip = *found;
        double f = static_cast<double>(std::max<int64_t>(newStartFrame - clip.startFrame, 0)) /
                   static_cast<double>(clip.durationFrames);
        f = sourceFraction(clip, std::clamp(f, 0.0, 1.0));
        newTrimStart = clip.trimStartFrame + roundAway(f * static_cast<double>(clip.sourceFrameCount()));
        retimed = clip.retimedTrim(newTrimStart, clip.trimEndFrame);
    }
    ClipProperty::editClipSet(session, {clipId}, "Trim Clip", [&](Clip& clip) {
        trimStartEdit(clip, newStartFrame, newTrimStart, newDuration, retimed);
    });
}

void cutOut(EditingSession& session, const std::string& clipId, int64_t start, int64_t end, bool pruneEmpty) {
    auto location = session.clipLocation(clipId);
    if (!location) return;
    const std::size_t trackIndex = location->trackIndex;
    session.bladeClip(clipId, start);
    const auto& tracks = session.activeTimeline().tracks;
    if (trackIndex >= tracks.size()) return;
    std::optional<Clip> right;
    for (const Clip& clip : tracks[trackIndex].clips) {
        if (clip.startFrame == start && clip.id != clipId) {
            right = clip;
            break;
        }
    }
    if (!right) return;
    if (end < right->startFrame + right->durationFrames) session.bladeClip(right->id, end);
    session.mutateClips({right->id}, pruneEmpty);
}

void trimStartEdit(Clip& clip, int64_t newStartFrame, int64_t newTrimStart, int64_t newDuration,
                   const std::optional<Clip::RetimedTrim>& retimed) {
    const int64_t shift = newStartFrame - clip.startFrame;
    const int64_t oldDuration = clip.durationFrames;
    // The source frames still shown after the head is cut: they must play in the new duration.
    const int64_t remainingSource = clip.sourceFrameCount() - (newTrimStart - clip.trimStartFrame);
    clip.startFrame = newStartFrame;
    clip.trimStartFrame = newTrimStart;
    if (retimed) {
        clip.speedCurve = retimed->speedCurve;
        const double speed =
            static_cast<double>(remainingSource) / static_cast<double>(std::max<int64_t>(newDuration, 1));
        if (std::isfinite(speed) && speed > 0) clip.speed = std::clamp(speed, 0.01, 1000.0);
    }
    if (shift > 0) dropClipAnimationHead(clip, shift);
    clip.durationFrames = newDuration;
    if (newDuration >= 1 && clip.incomingTransition && clip.incomingTransition->durationFrames > newDuration) {
        clip.incomingTransition->durationFrames = newDuration;
    }
    if (clip.mediaType == MediaKind::text) scaleWordTimings(clip, oldDuration, newDuration);
    limitClipAnimationToDuration(clip);
    clampClipFades(clip);
    clip.wordTimings = limitWordCues(clip.wordTimings, std::max<int64_t>(shift, 0), newDuration);
}

} // namespace ClipOverwrite
} // namespace klavora::editor
