#include "KlavoraEditor/core/model/ClipSetEdit.h"

#include "KlavoraEditor/core/model/ClipNormalisation.h"

namespace klavora::editor::ClipProperty {

void editClipSet(EditingSession& session, const std::set<std::string>& clipIds, const std::string& actionName,
                 const Edit& edit) {
    std::vector<ClipStateSnapshot> before;
    const std::size_t trackCount = session.activeTimeline().tracks.size();
    for (std::size_t t = 0; t < trackCount && t < session.activeTimeline().tracks.size(); ++t) {
        for (std::size_t c = 0; c < session.activeTimeline().tracks[t].clips.size(); ++c) {
            Clip clip = session.activeTimeline().tracks[t].clips[c];
            if (!clipIds.contains(clip.id)) continue;
            before.push_back({clip.id, clip});
            edit(clip);
            session.writeClipAt({t, c}, clip);
        }
    }
    if (before.empty()) return;
    std::vector<ClipStateSnapshot> after;
    for (const ClipStateSnapshot& snapshot : before) {
        if (const Clip* now = session.findClip(snapshot.id)) after.push_back({snapshot.id, *now});
    }
    session.registerTimelineUndo([before, after, actionName](EditingSession& s) {
        applySnapshots(s, before, after, actionName);
    });
    session.setUndoActionName(actionName);
    session.refreshPlaybackAfterEdit(true);
}

void setLinkGroup(EditingSession& session, const std::set<std::string>& clipIds, const std::string& actionName,
                  const std::optional<std::string>& linkGroupId) {
    editClipSet(session, clipIds, actionName, [&](Clip& clip) { clip.linkGroupId = linkGroupId; });
}

void unlink(EditingSession& session, const std::set<std::string>& clipIds) {
    editClipSet(session, clipIds, "Unlink", [](Clip& clip) { clip.linkGroupId.reset(); });
}

void detachAudioFromSelection(EditingSession& session, const std::set<std::string>& clipIds) {
    editClipSet(session, clipIds, "Detach Audio", [](Clip& clip) { clip.audioAttached.reset(); });
}

void setAudioAttached(EditingSession& session, const std::set<std::string>& clipIds, bool attached) {
    editClipSet(session, clipIds, attached ? "Attach Audio" : "Detach Audio",
                [attached](Clip& clip) { clip.audioAttached = attached; });
}

void setPreservesPitch(EditingSession& session, const std::set<std::string>& clipIds, bool preserve) {
    editClipSet(session, clipIds, preserve ? "Preserve Pitch" : "Allow Pitch Shift",
                [preserve](Clip& clip) { clip.preservesPitch = preserve; });
}

void trimClipEdit(Clip& clip, int64_t newTrimEnd, const Clip& planned, const std::optional<Clip::RetimedTrim>& retimed,
                  int64_t newDuration) {
    const auto words = clip.wordTimings;
    clip.trimEndFrame = newTrimEnd;
    if (planned.speedCurve && retimed) {
        clip.speed = retimed->speed;
        clip.speedCurve = retimed->speedCurve;
    }
    clip.durationFrames = newDuration;
    if (newDuration >= 1 && clip.incomingTransition && newDuration < clip.incomingTransition->durationFrames) {
        clip.incomingTransition->durationFrames = newDuration;
    }
    limitClipAnimationToDuration(clip);
    clampClipFades(clip);
    clip.wordTimings = limitWordCues(words, 0, newDuration);
}

void trimClip(EditingSession& session, const std::string& clipId, int64_t newTrimEnd, const Clip& planned,
              const std::optional<Clip::RetimedTrim>& retimed, int64_t newDuration) {
    editClipSet(session, {clipId}, "Trim Clip",
                [&](Clip& clip) { trimClipEdit(clip, newTrimEnd, planned, retimed, newDuration); });
}

std::optional<Clip> linkedVisualPartner(const EditingSession& session, const Clip& clip) {
    if (clip.mediaType != MediaKind::audio || !clip.linkGroupId) return std::nullopt;
    for (const Track& track : session.activeTimeline().tracks) {
        for (const Clip& other : track.clips) {
            if (other.id == clip.id || !other.linkGroupId) continue;
            if (*other.linkGroupId == *clip.linkGroupId && other.mediaType != MediaKind::audio &&
                other.mediaRef == clip.mediaRef) {
                return other;
            }
        }
    }
    return std::nullopt;
}

} // namespace klavora::editor::ClipProperty
