#include "KlavoraEditor/core/model/ClipPlacementMutation.h"

#include "KlavoraEditor/core/model/ClipOverwriteMutation.h"

#include <algorithm>

namespace klavora::editor {

namespace {

// start + length within the supported timeline, without overflow.
bool fitsTimeline(int64_t start, int64_t length) {
    if (start < 0 || length < 0) return false;
    return length <= kSupportedTimelineFrames && start <= kSupportedTimelineFrames - length;
}

} // namespace

std::optional<ClipMovePlan> ClipMovePlan::make(const std::vector<ClipMoveRequest>& requests, const Timeline& timeline) {
    if (requests.empty()) return std::nullopt;
    ClipMovePlan plan;
    const auto trackCount = static_cast<int64_t>(timeline.tracks.size());
    for (const ClipMoveRequest& request : requests) {
        if (request.trackIndex < 0 || trackCount == 0 || request.trackIndex >= trackCount) continue;
        auto location = clipLocationInTimeline(request.clipId, timeline);
        if (!location) continue;
        // A clip named twice would be dropped twice and its id would no longer be unique.
        if (std::any_of(plan.landings.begin(), plan.landings.end(),
                        [&](const Landing& landing) { return landing.clip.id == request.clipId; })) {
            continue;
        }
        const Track& source = timeline.tracks[location->trackIndex];
        const Track& destination = timeline.tracks[static_cast<std::size_t>(request.trackIndex)];
        const bool sameKind = source.type == destination.type;
        const bool neitherAudio = source.type != MediaKind::audio && destination.type != MediaKind::audio;
        if (!sameKind && !neitherAudio) continue;
        plan.landings.push_back({source.clips[location->clipIndex], static_cast<int64_t>(location->trackIndex),
                                 request.trackIndex, destination.id, std::max<int64_t>(request.frame, 0)});
    }
    if (plan.landings.empty()) return std::nullopt;
    plan.requestedMoveCount = static_cast<int64_t>(requests.size());
    return plan;
}

void ClipMovePlan::apply(EditingSession& session) const {
    for (const Landing& landing : landings) {
        auto location = session.clipLocation(landing.clip.id);
        if (!location) continue;
        {
            SessionChange change(session, SessionProperty::timelines);
            auto& clips = session.activeTimeline().tracks[location->trackIndex].clips;
            clips.erase(clips.begin() + static_cast<std::ptrdiff_t>(location->clipIndex));
        }
        session.bumpRenderRevision();
    }
    for (const Landing& landing : landings) {
        if (auto index = ClipPlacement::trackIndexForId(session, landing.destinationTrackId)) {
            ClipOverwrite::apply(session, *index, landing.frame, landing.frame + landing.clip.durationFrames, false);
        }
    }
    for (const Landing& landing : landings) {
        auto index = ClipPlacement::trackIndexForId(session, landing.destinationTrackId);
        if (!index) continue;
        Clip clip = landing.clip;
        clip.startFrame = landing.frame;
        {
            SessionChange change(session, SessionProperty::timelines);
            session.activeTimeline().tracks[*index].clips.push_back(std::move(clip));
        }
        session.bumpRenderRevision();
        session.bumpProjectRevision();
    }
    for (std::size_t i = 0; i < session.activeTimeline().tracks.size(); ++i) session.sortClipsOfActiveTrack(i);
    session.pruneEmptyTracks();
}

namespace ClipPlacement {

std::optional<std::string> trackIdAtIndex(const EditingSession& session, int64_t index) {
    const auto& tracks = session.activeTimeline().tracks;
    if (index < 0 || index >= static_cast<int64_t>(tracks.size())) return std::nullopt;
    return tracks[static_cast<std::size_t>(index)].id;
}

std::optional<std::size_t> trackIndexForId(const EditingSession& session, const std::string& trackId) {
    const auto& tracks = session.activeTimeline().tracks;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i].id == trackId) return i;
    }
    return std::nullopt;
}

void placeClips(EditingSession& session, const std::vector<PlacementAsset>& assets, int64_t trackIndex,
                int64_t startFrame, std::optional<int64_t> linkedAudioTrackIndex, const SourceRanges& sourceRanges) {
    auto destination = trackIdAtIndex(session, trackIndex);
    if (!destination) return;
    const double fps = static_cast<double>(session.activeTimeline().fps);
    int64_t total = 0;
    bool overflow = false;
    for (const PlacementAsset& asset : assets) {
        auto range = sourceRanges.find(asset.id);
        const double seconds = range != sourceRanges.end() ? range->second.end - range->second.start : asset.duration;
        const int64_t frames = std::max<int64_t>(framesForSeconds(fps, seconds), 1);
        if (__builtin_add_overflow(total, frames, &total)) overflow = true;
    }
    if (overflow || !fitsTimeline(startFrame, total)) {
        session.showWarningToast(kNoRoomMessage);
        return;
    }
    ClipPlacementRecord placement{*destination,
                                  linkedAudioTrackIndex ? trackIdAtIndex(session, *linkedAudioTrackIndex) : std::nullopt,
                                  startFrame, total};
    session.applyClipMutation("Add Clips", true, false, [&] { applyPlacement(session, assets, placement, sourceRanges); });
}

void applyPlacement(EditingSession& session, const std::vector<PlacementAsset>& assets,
                    const ClipPlacementRecord& placement, const SourceRanges& sourceRanges) {
    if (session.activeTimeline().tracks.empty()) return;
    auto destination = trackIndexForId(session, placement.destinationTrackId);
    if (!destination) return;
    const int64_t end = placement.startFrame + placement.totalFrames;
    ClipOverwrite::apply(session, *destination, placement.startFrame, end, false);
    if (placement.linkedAudioTrackId) {
        if (auto audio = trackIndexForId(session, *placement.linkedAudioTrackId)) {
            ClipOverwrite::apply(session, *audio, placement.startFrame, end, false);
        }
    }
    destination = trackIndexForId(session, placement.destinationTrackId);
    if (!destination) {
        session.pruneEmptyTracks();
        return;
    }
    std::optional<std::size_t> audioIndex;
    if (placement.linkedAudioTrackId) audioIndex = trackIndexForId(session, *placement.linkedAudioTrackId);
    session.insertAssetClips(assets, *destination, placement.startFrame, true, audioIndex, sourceRanges);
    session.sortClipsOfActiveTrack(*destination);
    session.pruneEmptyTracks();
}

void moveClips(EditingSession& session, const std::vector<ClipMoveRequest>& requests) {
    auto plan = ClipMovePlan::make(requests, session.activeTimeline());
    if (!plan) return;
    for (const auto& landing : plan->landings) {
        if (!fitsTimeline(landing.frame, landing.clip.durationFrames)) {
            session.showWarningToast(kPastEndMessage);
            return;
        }
    }
    session.applyClipMutation(plan->requestedMoveCount == 1 ? "Move Clip" : "Move Clips", true, false,
                              [&] { plan->apply(session); });
}

std::vector<ClipMoveRequest> nudgeRequests(const Timeline& timeline, const std::set<std::string>& clipIds,
                                           int64_t offset) {
    if (offset == 0 || clipIds.empty()) return {};
    std::vector<std::pair<const Clip*, int64_t>> found;
    for (std::size_t t = 0; t < timeline.tracks.size(); ++t) {
        for (const Clip& clip : timeline.tracks[t].clips) {
            if (clipIds.contains(clip.id)) found.emplace_back(&clip, static_cast<int64_t>(t));
        }
    }
    if (found.empty()) return {};
    int64_t earliest = found.front().first->startFrame;
    for (const auto& [clip, track] : found) earliest = std::min(earliest, clip->startFrame);
    offset = std::max(offset, -earliest);
    if (offset == 0) return {};
    std::vector<ClipMoveRequest> requests;
    for (const auto& [clip, track] : found) requests.push_back({clip->id, track, clip->startFrame + offset});
    return requests;
}

} // namespace ClipPlacement
} // namespace klavora::editor
