#include "KlavoraEditor/ui/workbench/SelectionRippleDelete.h"

#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/engine/editplanning/RangeRippleDelete.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/RetimePlan.h"

#include <map>

namespace klavora::editor {
namespace {

void reportRippleRefusal(EditorSession& session, const std::string& message) {
    EditorLog::write(EditorLog::Level::info, "timeline", "ripple delete refused: " + message);
    session.showWarningToast(message);
}

// The refusal of a sync-locked track that cannot follow, or none.
std::optional<std::string> validateTrackShifts(const EditorSession& session, std::size_t trackIndex,
                                               const std::vector<RippleShift>& shifts) {
    const auto& tracks = session.activeTimeline().tracks;
    if (shifts.empty() || trackIndex >= tracks.size()) return std::nullopt;
    return validateRippleShifts(tracks[trackIndex], trackLabel(trackIndex, tracks), shifts);
}

}  // namespace

void rippleDeleteSelection(EditorSession& session) {
    if (!session.selectedClipIds().empty()) {
        rippleDeleteSelectedClips(session);
    } else if (session.selectedGap()) {
        deleteSelectedGap(session);
    }
}

void rippleDeleteSelectedClips(EditorSession& session) {
    const std::set<std::string> selection = session.selectedClipIds();
    if (selection.empty()) return;
    const auto& tracks = session.activeTimeline().tracks;
    std::vector<FrameRange> removed;
    for (const Track& track : tracks)
        for (const Clip& clip : track.clips)
            if (selection.count(clip.id)) removed.push_back({clip.startFrame, clip.startFrame + clip.durationFrames});

    std::map<std::size_t, std::vector<RippleShift>> shiftsByTrack;
    for (std::size_t index = 0; index < tracks.size(); ++index) {
        const Track& track = tracks[index];
        std::vector<FrameRange> ownHoles;
        std::vector<Clip> remaining;
        for (const Clip& clip : track.clips) {
            if (selection.count(clip.id)) {
                ownHoles.push_back({clip.startFrame, clip.startFrame + clip.durationFrames});
            } else {
                remaining.push_back(clip);
            }
        }
        if (!ownHoles.empty()) {
            // Only this track's own selected clips open the hole on it.
            shiftsByTrack[index] = rippleShifts(remaining, mergeFrameRanges(ownHoles));
        } else if (track.syncLocked) {
            auto shifts = rippleShifts(track.clips, mergeFrameRanges(removed));
            if (auto refusal = validateTrackShifts(session, index, shifts)) {
                reportRippleRefusal(session, *refusal);
                return;
            }
            shiftsByTrack[index] = std::move(shifts);
        }
    }
    session.applyClipMutation("Delete", false, false, [&] {
        session.mutateClips(selection, true);
        for (const auto& [index, shifts] : shiftsByTrack) session.applyRippleShifts(shifts);
    });
}

void deleteSelectedGap(EditorSession& session) {
    const auto gap = session.selectedGap();
    if (!gap) return;
    const auto& tracks = session.activeTimeline().tracks;
    if (gap->trackIndex < 0 || static_cast<std::size_t>(gap->trackIndex) >= tracks.size()) return;
    if (gap->range.end <= gap->range.start) return;
    const auto gapTrack = static_cast<std::size_t>(gap->trackIndex);
    for (const Clip& clip : tracks[gapTrack].clips) {
        if (clip.startFrame < gap->range.end && gap->range.start < clip.startFrame + clip.durationFrames) {
            // Something fills it now: the selection no longer describes a gap.
            session.selectedGap.set(std::nullopt);
            return;
        }
    }
    std::map<std::size_t, std::vector<RippleShift>> shiftsByTrack;
    for (std::size_t index = 0; index < tracks.size(); ++index) {
        if (index != gapTrack && !tracks[index].syncLocked) continue;
        auto shifts = rippleShifts(tracks[index].clips, {gap->range});
        if (index != gapTrack) {
            if (auto refusal = validateTrackShifts(session, index, shifts)) {
                reportRippleRefusal(session, *refusal);
                return;
            }
        }
        shiftsByTrack[index] = std::move(shifts);
    }
    session.applyClipMutation("Delete Gap", true, false, [&] {
        for (const auto& [index, shifts] : shiftsByTrack) session.applyRippleShifts(shifts);
    });
    session.selectedGap.set(std::nullopt);
}

}  // namespace klavora::editor
