#include "KlavoraEditor/engine/editplanning/nest/NestSelectionSnapshot.h"

#include "KlavoraEditor/core/model/Uuid.h"
#include "KlavoraEditor/engine/audio/AudioCrossfade.h"
#include "KlavoraEditor/engine/editplanning/nest/TimelineFreshIdentities.h"

#include <algorithm>

namespace klavora::editor {

std::optional<NestSelectionSnapshot> NestSelectionSnapshot::snapshot(const std::set<std::string>& clipIds,
                                                                     const Timeline& parent) {
    if (clipIds.empty()) return std::nullopt;
    NestSelectionSnapshot taken;
    std::optional<int64_t> start;
    int64_t end = 0;
    for (std::size_t t = 0; t < parent.tracks.size(); ++t) {
        Lane lane{static_cast<int64_t>(t), parent.tracks[t].type, {}};
        for (const Clip& clip : parent.tracks[t].clips) {
            if (!clipIds.count(clip.id)) continue;
            lane.clips.push_back(clip);
            start = std::min(start.value_or(clip.startFrame), clip.startFrame);
            end = std::max(end, clip.startFrame + clip.durationFrames);
        }
        if (!lane.clips.empty()) taken.lanes.push_back(std::move(lane));
    }
    if (!start) return std::nullopt;
    taken.start = *start;
    taken.duration = end - *start;
    return taken;
}

Timeline NestSelectionSnapshot::childTimeline(const std::string& name, const Timeline& parent,
                                              const std::vector<Lane>& lanes, int64_t start) {
    Timeline child;
    child.id = makeUuidString();
    child.name = name;
    child.fps = parent.fps;
    child.width = parent.width;
    child.height = parent.height;
    child.settingsConfigured = parent.settingsConfigured;
    for (const Lane& lane : lanes) {
        Track track;
        track.id = makeUuidString();
        track.type = lane.type;
        track.muted = false;
        track.hidden = false;
        track.syncLocked = true;
        track.displayHeight = Track::defaultDisplayHeight(lane.type);
        for (Clip clip : lane.clips) {
            clip.startFrame -= start;
            track.clips.push_back(std::move(clip));
        }
        child.tracks.push_back(std::move(track));
    }
    child = withFreshIdentities(std::move(child));
    // The child's clips all have new ids, so every crossfade is measured against what the child
    // holds: one whose outgoing sound stayed in the parent shrinks to what is left.
    if (auto reconciled = AudioCrossfadeMutation::reconcile(parent, child)) return std::move(*reconciled);
    return child;
}

} // namespace klavora::editor
