// Laying the clips of a picture track, nested timelines included, into video lanes.
#include "KlavoraEditor/engine/composer/TimelineComposer.h"

#include "KlavoraEditor/engine/composer/StageLog.h"

#include <limits>
#include <unordered_set>

namespace klavora::editor {

using platform::media::MediaTime;
using platform::media::MediaType;

void TimelineComposer::composeVideoLanes(const std::vector<Clip>& clips, std::int64_t trackIndex,
                                         const std::optional<Clip>& carrier, int depth, CompositionPass& pass) {
    std::shared_ptr<platform::media::CompositionTrack> laneTrack;
    MediaTime cursor = MediaTime::zero();
    std::int64_t laneEnd = std::numeric_limits<std::int64_t>::min();
    std::vector<Clip> inserted;
    std::unordered_set<std::string> insertedIds;
    insertedIds.reserve(clips.size());

    for (const Clip& clip : clips) {
        if (clip.durationFrames <= 0 || clip.startFrame < laneEnd) continue;
        if (clip.mediaType == MediaKind::text) continue;
        if (clip.solidColorHex) {
            laneEnd = clip.endFrame();
            continue;
        }
        if (clip.mediaType == MediaKind::sequence) {
            if (depth > kMaxNestDepth) {
                StageLog::write(3, "hit the nest depth limit; skipping " + clip.mediaRef.substr(0, 8));
                pass.unprocessableMediaRefs.insert(clip.mediaRef);
            } else if (auto nested = pass.resolveTimeline ? pass.resolveTimeline(clip.mediaRef) : std::nullopt) {
                const NestPlan::Flattened flat = NestPlan::flatten(clip, *nested, true);
                for (const std::vector<Clip>& lane : flat.videoTracks)
                    composeVideoLanes(lane, trackIndex, clip, depth + 1, pass);
            } else {
                pass.offlineMediaRefs.insert(clip.mediaRef);
            }
            laneEnd = clip.endFrame();
            continue;
        }
        const SourceLoadOutcome source = loadSource(clip, MediaType::video, pass);
        if (pass.recordUnloaded(source, clip.mediaRef)) continue;
        if (!laneTrack) {
            laneTrack = pass.composition->add_track(MediaType::video, 0);
            if (!laneTrack) continue;
        }
        recordClipGeometry(clip, *source.track, pass);
        std::optional<LeadingPictureHold> hold;
        if (clip.mediaType == MediaKind::video) hold = pass.leadingHold(source.track);
        if (insertClip(clip, *source.asset, source.track, *laneTrack, cursor, pass.timescale, hold)) {
            if (carrier) inserted.push_back(clip);  // top-level lanes keep ids only
            insertedIds.insert(clip.id);
            laneEnd = clip.endFrame();
        } else {
            pass.unprocessableMediaRefs.insert(clip.mediaRef);
        }
    }

    std::vector<const Clip*> visible;
    if (!carrier)
        for (const Clip& clip : clips)
            if (clip.solidColorHex || insertedIds.count(clip.id)) visible.push_back(&clip);

    if (laneTrack && !insertedIds.empty()) {
        LaneMapping lane;
        lane.compositionTrack = laneTrack;
        if (carrier)
            lane.kind = LaneMapping::NestedLane{std::move(inserted), *carrier, trackIndex};
        else
            lane.kind = LaneMapping::TimelineLane{trackIndex, std::move(insertedIds)};
        const platform::media::Size size = laneTrack->natural_size();
        lane.naturalSize = size.width > 0 && size.height > 0 ? size : pass.pixelSize;
        lane.endTime = cursor;
        lane.isVideo = true;
        pass.trackMappings.push_back(std::move(lane));
    } else if (laneTrack) {
        pass.composition->remove_track(*laneTrack);
    }

    if (!carrier) {
        composeTransitionHandleLanes(std::move(visible), trackIndex, pass);
        return;
    }
    for (const Clip& clip : clips)
        if (clip.incomingTransition) {
            pass.notes.insert("Transitions inside nested timeline clip '" + carrier->mediaRef +
                              "' render as hard cuts in this composition.");
            break;
        }
}

}  // namespace klavora::editor
