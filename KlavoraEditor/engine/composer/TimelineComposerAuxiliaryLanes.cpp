// Lanes the build adds of its own: audio crossfade handles, video transition handles, black background.
#include "KlavoraEditor/engine/composer/TimelineComposer.h"

#include "KlavoraEditor/engine/composer/CompositionCancelled.h"
#include "KlavoraEditor/engine/composer/StageLog.h"
#include "KlavoraEditor/engine/composer/TransitionHandlePlan.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

namespace klavora::editor {

using platform::media::MediaTime;
using platform::media::MediaTimeRange;
using platform::media::MediaType;

namespace {

bool laneCarriesPanSources(const LaneMapping& lane, const LinkedAudioCrossfade& crossfade) {
    if (lane.isVideo || lane.audioPanSources.empty()) return false;
    const auto* timeline = std::get_if<LaneMapping::TimelineLane>(&lane.kind);
    if (!timeline) return false;
    if (timeline->trackIndex == crossfade.outgoingTrackIndex) return true;
    return timeline->clipIds && timeline->clipIds->count(crossfade.incomingClipId) > 0;
}

}  // namespace

std::optional<bool> TimelineComposer::insertPannedAudio(const Clip& clip, const platform::media::Asset& source,
                                                        platform::media::CompositionTrack& track, MediaTime& cursor,
                                                        CompositionPass& pass,
                                                        std::shared_ptr<const AudioPanSource>& panSource) {
    try {
        pass.checkCancelled();
        panSource = pass.services->pannedSource(source.path(), clip, pass.timescale);
        auto rendered = pass.services->assetLoader().load(panSource->url);
        auto audio = rendered->tracks(MediaType::audio);
        if (audio.empty()) throw AudioPanSourceFailure("The panned audio could not be read.");
        Clip untrimmed = clip;
        untrimmed.trimStartFrame = 0;
        untrimmed.trimEndFrame = 0;
        return insertClip(untrimmed, *rendered, audio.front(), track, cursor, pass.timescale, std::nullopt);
    } catch (const CompositionCancelled&) {
        throw;
    } catch (const std::exception& error) {
        pass.checkCancelled();
        StageLog::write(3, fmt::format("audio preparation failed; skipping clip={} media={}: {}", clip.id,
                                       clip.mediaRef, error.what()));
        panSource.reset();
        return std::nullopt;
    }
}

void TimelineComposer::composeAudioTransitionLanes(const std::vector<LinkedAudioCrossfade>& crossfades,
                                                   const std::optional<Clip>& carrier, bool preciseEnvelope,
                                                   CompositionPass& pass) {
    for (const LinkedAudioCrossfade& crossfade : crossfades) {
        const Clip& handle = crossfade.outgoingHandle;
        bool panned = preciseEnvelope || handle.audioPan != 0;
        if (!panned) {
            for (const LaneMapping& lane : pass.trackMappings)
                if (laneCarriesPanSources(lane, crossfade)) {
                    panned = true;
                    break;
                }
        }
        const SourceLoadOutcome source = loadSource(handle, MediaType::audio, pass);
        if (source.status != SourceLoadOutcome::Status::loaded) continue;
        auto track = pass.composition->add_track(MediaType::audio, 0);
        if (!track) continue;
        MediaTime cursor = MediaTime::zero();
        bool inserted = false;
        std::shared_ptr<const AudioPanSource> panSource;
        if (!panned) {
            inserted = insertClip(handle, *source.asset, source.track, *track, cursor, pass.timescale, std::nullopt);
        } else {
            auto rendered = insertPannedAudio(handle, *source.asset, *track, cursor, pass, panSource);
            inserted = rendered.value_or(false);
        }
        if (!inserted) {
            pass.composition->remove_track(*track);
            continue;
        }
        LaneMapping lane;
        lane.compositionTrack = track;
        lane.kind = LaneMapping::AudioTransitionLane{handle, crossfade.incomingClipId, crossfade.outgoingTrackIndex,
                                                     crossfade.durationFrames};
        lane.naturalSize = {0, 0};
        lane.endTime = MediaTime::zero();
        lane.isVideo = false;
        lane.pitchAlgorithm = pitchAlgorithm({handle});
        if (panSource) lane.audioPanSources.push_back(panSource);
        lane.audioCarrier = carrier;
        lane.usesPreciseAudioEnvelope = panSource != nullptr || pass.exactAudioEnvelopes;
        pass.trackMappings.push_back(std::move(lane));
    }
}

void TimelineComposer::composeLinkedAudioCrossfades(const Timeline& timeline, CompositionPass& pass) {
    std::unordered_set<std::string> ownCrossfades;
    for (const Track& track : timeline.tracks)
        for (const Clip& clip : track.clips)
            if (clip.audioCrossfadeFrames > 0) ownCrossfades.insert(clip.id);
    std::vector<LinkedAudioCrossfade> kept;
    for (LinkedAudioCrossfade& crossfade : transitionAudioHandlePlan(timeline))
        if (!ownCrossfades.count(crossfade.incomingClipId)) kept.push_back(std::move(crossfade));
    composeAudioTransitionLanes(kept, std::nullopt, false, pass);
}

void TimelineComposer::composeTransitionHandleLanes(std::vector<const Clip*> clips, std::int64_t trackIndex,
                                                    CompositionPass& pass) {
    sortClipPointersByStartFrame(clips);
    for (std::size_t i = 1; i < clips.size(); ++i) {
        if (!clips[i]->incomingTransition) continue;
        auto handle = transitionHandlePlan(*clips[i - 1], *clips[i]);
        if (!handle || handle->solidColorHex) continue;
        const SourceLoadOutcome source = loadSource(*handle, MediaType::video, pass);
        if (source.status != SourceLoadOutcome::Status::loaded) continue;
        auto track = pass.composition->add_track(MediaType::video, 0);
        if (!track) continue;
        recordClipGeometry(*handle, *source.track, pass);
        std::optional<LeadingPictureHold> hold;
        if (handle->mediaType == MediaKind::video) hold = pass.leadingHold(source.track);
        MediaTime cursor = MediaTime::zero();
        if (!insertClip(*handle, *source.asset, source.track, *track, cursor, pass.timescale, hold)) {
            pass.composition->remove_track(*track);
            continue;
        }
        LaneMapping lane;
        lane.compositionTrack = track;
        lane.kind = LaneMapping::TimelineLane{trackIndex, std::unordered_set<std::string>{handle->id}};
        const platform::media::Size size = track->natural_size();
        lane.naturalSize = size.width > 0 && size.height > 0 ? size : pass.pixelSize;
        lane.endTime = cursor;
        lane.isVideo = true;
        pass.trackMappings.push_back(std::move(lane));
    }
}

std::optional<LaneMapping> TimelineComposer::makeBlackBackgroundLane(platform::media::Composition& composition,
                                                                     ComposerServices& services,
                                                                     const MediaTimeRange& range, double width,
                                                                     double height) {
    auto filler = services.blackFillerMovie(width, height);
    auto tracks = filler ? filler->tracks(MediaType::video)
                         : std::vector<std::shared_ptr<const platform::media::AssetTrack>>{};
    if (tracks.empty()) return std::nullopt;
    auto track = composition.add_track(MediaType::video, 0);
    if (!track) return std::nullopt;
    const MediaTime fillerDuration = filler->duration();
    const MediaTime& wanted = range.duration();
    if (!(wanted.is_numeric() && wanted > MediaTime::zero() && fillerDuration.is_numeric() &&
          fillerDuration > MediaTime::zero())) {
        composition.remove_track(*track);
        return std::nullopt;
    }
    const MediaTime length = platform::media::min(wanted, fillerDuration);
    track->insert_time_range(MediaTimeRange(MediaTime::zero(), length), tracks.front(), range.start());
    if (length != wanted) track->scale_time_range(MediaTimeRange(range.start(), length), wanted);
    LaneMapping lane;
    lane.compositionTrack = track;
    lane.kind = LaneMapping::BlackBackgroundLane{range};
    lane.naturalSize = {width, height};
    lane.endTime = range.end();
    lane.isVideo = true;
    return lane;
}

}  // namespace klavora::editor
