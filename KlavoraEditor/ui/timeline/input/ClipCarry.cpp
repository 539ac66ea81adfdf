// Moving and copying clips by their body: which clips follow the lead across lanes, how far the
// lane offset may go, and the release that moves or copies them, into a new track when asked.

#include "KlavoraEditor/ui/timeline/input/SequenceInputController.h"

#include "KlavoraEditor/core/model/ClipPlacementMutation.h"
#include "KlavoraEditor/engine/session/ClipGroups.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

#include <algorithm>
#include <limits>

namespace klavora::editor {

namespace {

// Audio clips only on audio tracks, other clips only on the other tracks.
bool fitsTrack(MediaKind clip, MediaKind track) {
    return clip == track || (clip != MediaKind::audio && track != MediaKind::audio);
}

struct Placement {
    std::string clipId;
    int64_t lane = 0;
    int64_t start = 0;
};

}  // namespace

SequencerDrag::CarryDrag SequenceInputController::beginCarry(const Clip& lead, int64_t lane, int64_t pointerFrame,
                                                             bool duplicate) const {
    const EditorSession& s = session();
    const auto& tracks = s.activeTimeline().tracks;
    SequencerDrag::CarryDrag carry;
    carry.lead = {lead.id, tracks[static_cast<std::size_t>(lane)].id, lane, lead.startFrame};
    const auto& selection = s.selectedClipIds();
    for (std::size_t t = 0; t < tracks.size(); ++t)
        for (const Clip& clip : tracks[t].clips)
            if (clip.id != lead.id && selection.contains(clip.id))
                carry.companions.push_back({clip.id, tracks[t].id, static_cast<int64_t>(t), clip.startFrame});
    carry.grabOffsetFrames = pointerFrame - lead.startFrame;
    carry.dropTarget = LaneDropTarget::existingTrack(lane);
    carry.isDuplicate = duplicate;
    return carry;
}

std::set<std::string> SequenceInputController::laneKeepingClipIds(const SequencerDrag::CarryDrag& carry) const {
    const EditorSession& s = session();
    const auto& tracks = s.activeTimeline().tracks;
    const Track* leadTrack = nullptr;
    const Clip* lead = nullptr;
    if (const auto location = s.clipLocation(carry.lead.clipId)) {
        leadTrack = &tracks[location->trackIndex];
        lead = &leadTrack->clips[location->clipIndex];
    } else if (auto byId = std::find_if(tracks.begin(), tracks.end(),
                                        [&](const Track& t) { return t.id == carry.lead.originalTrackId; });
               byId != tracks.end()) {
        leadTrack = &*byId;
    } else if (carry.lead.originalTrack >= 0 && carry.lead.originalTrack < static_cast<int64_t>(tracks.size())) {
        leadTrack = &tracks[static_cast<std::size_t>(carry.lead.originalTrack)];
    }
    std::set<std::string> keeping;
    if (!leadTrack) return keeping;
    const MediaKind kind = leadTrack->type;
    const std::optional<std::string> group = lead ? lead->linkGroupId : std::nullopt;
    for (const Track& track : tracks)
        for (const Clip& clip : track.clips) {
            if (clip.id == carry.lead.clipId) continue;
            const bool linked = group && clip.linkGroupId == group;
            const bool otherKind =
                clip.mediaType != kind && (clip.mediaType == MediaKind::audio || kind == MediaKind::audio);
            if (linked || otherKind) keeping.insert(clip.id);
        }
    return keeping;
}

int64_t SequenceInputController::allowedLaneDelta(const SequencerDrag::CarryDrag& carry, int64_t requested) const {
    if (requested == 0) return 0;
    const EditorSession& s = session();
    const auto& tracks = s.activeTimeline().tracks;
    const std::set<std::string> keeping = laneKeepingClipIds(carry);
    std::vector<const SequencerDrag::Participant*> checked{&carry.lead};
    for (const auto& companion : carry.companions)
        if (!keeping.contains(companion.clipId)) checked.push_back(&companion);
    const auto allowed = [&](int64_t m) {
        return std::all_of(checked.begin(), checked.end(), [&](const SequencerDrag::Participant* p) {
            const int64_t lane = p->originalTrack + m;
            if (lane < 0 || lane >= static_cast<int64_t>(tracks.size())) return false;
            const Clip* clip = s.findClip(p->clipId);
            return clip && fitsTrack(clip->mediaType, tracks[static_cast<std::size_t>(lane)].type);
        });
    };
    const int64_t step = requested > 0 ? -1 : 1;
    for (int64_t m = requested; m != 0; m += step)
        if (allowed(m)) return m;
    return 0;
}

void SequenceInputController::updateCarry(SequencerDrag::CarryDrag& carry, const PointerEvent& e,
                                          const TimelineMath& geometry) {
    const EditorSession& s = session();
    int64_t proposed = geometry.frameUnder(e.point.x()) - carry.grabOffsetFrames;
    std::vector<int64_t> probes;
    std::set<std::string> excluded{carry.lead.clipId};
    int64_t earliest = carry.lead.originalFrame;
    const auto addProbes = [&](const SequencerDrag::Participant& p) {
        excluded.insert(p.clipId);
        earliest = std::min(earliest, p.originalFrame);
        const Clip* clip = s.findClip(p.clipId);
        if (!clip) return;
        const int64_t offset = p.originalFrame - carry.lead.originalFrame;
        probes.push_back(offset);
        probes.push_back(offset + clip->durationFrames);
    };
    addProbes(carry.lead);
    for (const auto& companion : carry.companions) addProbes(companion);
    if (const auto snapped = snapDrag(proposed, probes, excluded, std::nullopt, geometry))
        proposed = snapped->frame - snapped->probeOffset;
    carry.deltaFrames = std::max(proposed - carry.lead.originalFrame, -earliest);

    LaneDropTarget target = geometry.dropTargetAt(e.point.y());
    if (!target.isNewTrack())
        target = LaneDropTarget::existingTrack(
            carry.lead.originalTrack + allowedLaneDelta(carry, target.index - carry.lead.originalTrack));
    carry.dropTarget = target;
    pinnedClipIds_ = laneKeepingClipIds(carry);
}

void SequenceInputController::commitMove(const SequencerDrag::CarryDrag& carry) {
    if (carry.dropTarget == LaneDropTarget::existingTrack(carry.lead.originalTrack) && carry.deltaFrames == 0) return;
    EditorSession& s = session();
    std::vector<Placement> current;
    const auto collect = [&](const SequencerDrag::Participant& p) {
        if (const auto location = s.clipLocation(p.clipId))
            current.push_back({p.clipId, static_cast<int64_t>(location->trackIndex),
                               s.activeTimeline().tracks[location->trackIndex].clips[location->clipIndex].startFrame});
    };
    collect(carry.lead);
    if (current.empty()) return;  // the lead is gone
    for (const auto& companion : carry.companions) collect(companion);
    const int64_t leadLane = current.front().lane;
    int64_t earliest = std::numeric_limits<int64_t>::max();
    for (const Placement& p : current) earliest = std::min(earliest, p.start);
    const int64_t delta = std::max(carry.deltaFrames, -earliest);
    const std::set<std::string> keeping = laneKeepingClipIds(carry);

    const auto place = [&](const std::vector<Placement>& placements) {
        if (carry.isDuplicate) {
            std::vector<EditorSession::DuplicateRequest> requests;
            for (const Placement& p : placements) requests.push_back({p.clipId, p.lane, p.start});
            s.duplicateClips(requests);
        } else {
            std::vector<ClipMoveRequest> requests;
            for (const Placement& p : placements) requests.push_back({p.clipId, p.lane, p.start});
            ClipPlacement::moveClips(s, requests);
        }
    };

    if (!carry.dropTarget.isNewTrack()) {
        const int64_t offset = carry.dropTarget.index - leadLane;
        std::vector<Placement> placements;
        for (const Placement& p : current)
            placements.push_back({p.clipId, keeping.contains(p.clipId) ? p.lane : p.lane + offset, p.start + delta});
        place(placements);
        return;
    }

    const MediaKind kind = s.activeTimeline().tracks[static_cast<std::size_t>(leadLane)].type;
    const std::string name = carry.isDuplicate ? "Duplicate " + countedNoun(static_cast<int64_t>(current.size()), "Clip") +
                                                     " to New Track"
                                               : "Move to New Track";
    s.applyClipMutation(name, true, false, [&] {
        const auto inserted = static_cast<int64_t>(s.addTrack(kind, carry.dropTarget.index));
        const Timeline afterInsert = s.activeTimeline();
        std::vector<Placement> placements;
        for (const Placement& p : current) {
            const int64_t shifted = p.lane >= inserted ? p.lane + 1 : p.lane;
            const bool toNewTrack = !keeping.contains(p.clipId) && p.lane == leadLane;
            placements.push_back({p.clipId, toNewTrack ? inserted : shifted, p.start + delta});
        }
        place(placements);
        // A refused move or copy leaves no empty track behind.
        if (s.activeTimeline() == afterInsert) {
            s.editActiveTimeline([&](Timeline& timeline) {
                timeline.tracks.erase(timeline.tracks.begin() + static_cast<std::ptrdiff_t>(inserted));
            });
            s.bumpRenderRevision();
            s.bumpProjectRevision();
        }
    });
}

}  // namespace klavora::editor
