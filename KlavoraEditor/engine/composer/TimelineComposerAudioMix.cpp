// The audio mix: per audio lane its pitch algorithm and the volume of its clips as ramps, or as an
// exact envelope applied by a tap.
#include "KlavoraEditor/engine/composer/TimelineComposer.h"

#include "KlavoraEditor/engine/composer/ClipVolumeRamps.h"
#include "KlavoraEditor/engine/composer/StageLog.h"
#include "KlavoraEditor/core/model/ClipAnimation.h"
#include "KlavoraEditor/core/model/KeyframeSampling.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace klavora::editor {

using platform::media::AudioMixInputParameters;
using platform::media::MediaTime;
using platform::media::MediaTimeRange;

namespace {

bool finiteFloat(double v) {
    return std::isfinite(v) && std::fabs(v) <= static_cast<double>(std::numeric_limits<float>::max());
}

const Track* trackAt(const Timeline& timeline, std::int64_t index) {
    if (index < 0 || index >= static_cast<std::int64_t>(timeline.tracks.size())) return nullptr;
    return &timeline.tracks[static_cast<std::size_t>(index)];
}

AudioMixInputParameters makeParameters(const LaneMapping& lane) {
    AudioMixInputParameters parameters(lane.compositionTrack ? lane.compositionTrack->track_id() : 0);
    parameters.set_pitch_algorithm(lane.pitchAlgorithm);
    return parameters;
}

// The clip gain at a clip-relative frame: volume and the sampled volume keys.
double keyedGain(const Clip& clip, std::int64_t local) {
    if (!clip.volumeTrack || clip.volumeTrack->keyframes.empty()) return clip.volume;
    const double decibels = clip.audioEnvelopeVersion == 1 ? keyframeInterpolate(local, *clip.volumeTrack, 0)
                                                            : sampleKeyframedScalar(local, *clip.volumeTrack, 0);
    return clip.volume * gainForDecibels(decibels);
}

void writeTrackRamps(AudioMixInputParameters& parameters, const Track& track,
                     const LaneMapping::TimelineLane& timelineLane, std::int32_t fps,
                     const std::unordered_map<std::string, std::int64_t>& crossfadeIns, const EnvelopeRecorder& recorder) {
    std::int64_t laneEnd = std::numeric_limits<std::int64_t>::min();
    for (const Clip* ordered : TimelineComposer::clipsByStartFrame(track.clips)) {
        const Clip& clip = *ordered;
        if (timelineLane.clipIds && !timelineLane.clipIds->count(clip.id)) continue;
        if (clip.durationFrames < 1 || clip.startFrame < laneEnd) continue;
        laneEnd = clip.endFrame();
        const std::int64_t s = clip.startFrame;
        const std::int64_t d = clip.durationFrames;
        auto found = crossfadeIns.find(clip.id);
        const std::int64_t c = found != crossfadeIns.end() ? found->second : 0;
        const std::int64_t e = std::clamp<std::int64_t>(c, 0, d);
        const auto keys = TimelineComposer::normalizedVolumeKeyframes(
            clip.volumeTrack ? clip.volumeTrack->keyframes : std::vector<Keyframe<double>>{}, d);
        auto crossfadeFactor = [&](std::int64_t p) {
            if (c < 1) return 1.0;
            if (e <= 0) return 0.0;
            return std::clamp(static_cast<double>(p) / static_cast<double>(e), 0.0, 1.0);
        };
        if (!parameters.volume_ramp_at(MediaTime::zero())) {
            const double v = keyedGain(clip, 0) * clipFadeLevel(clip, s) * (c < 1 ? 1.0 : 0.0);
            if (finiteFloat(v)) parameters.set_volume(static_cast<float>(v), MediaTime::zero());
        }
        const bool ramped = !keys.empty() || clip.fadeInFrames >= 1 || clip.fadeOutFrames >= 1 || c >= 1;
        if (ramped) {
            std::vector<std::int64_t> extra;
            if (c >= 1) extra.push_back(e);
            const auto points = volumeEnvelopeBreakpoints(clip, keys, extra);
            for (std::size_t i = 0; i + 1 < points.size(); ++i) {
                const std::int64_t a = points[i];
                const std::int64_t b = points[i + 1];
                const MediaTime from(s + a, fps);
                const MediaTime to(s + b, fps);
                if (!(to > from)) continue;
                const double startVolume = crossfadeFactor(a) * keyedGain(clip, a) * clipFadeLevel(clip, s + a);
                const double endVolume = crossfadeFactor(b) * keyedGain(clip, b) * clipFadeLevel(clip, s + b);
                const auto range = MediaTimeRange::from_start_end(from, to);
                if (recorder) recorder(range, static_cast<float>(startVolume), static_cast<float>(endVolume));
                parameters.set_volume_ramp(static_cast<float>(startVolume), static_cast<float>(endVolume), range);
            }
            continue;
        }
        const double v = keyedGain(clip, 0) * clipFadeLevel(clip, s);
        const MediaTime from(s, fps);
        const MediaTime to(s + d, fps);
        if (finiteFloat(v) && to > from) {
            const auto range = MediaTimeRange::from_start_end(from, to);
            if (recorder) recorder(range, static_cast<float>(v), static_cast<float>(v));
            parameters.set_volume_ramp(static_cast<float>(v), static_cast<float>(v), range);
        }
    }
}

}  // namespace

void TimelineComposer::recordEnvelopeSegment(const MediaTimeRange& range, float startVolume, float endVolume,
                                             std::vector<AudioEnvelopeTap::Segment>& collector) {
    collector.push_back({range.start().seconds(), range.end().seconds(), startVolume, endVolume});
}

AudioMixInputParameters TimelineComposer::applyExactAudioEnvelope(AudioMixInputParameters rampParameters,
                                                                  const LaneMapping& lane,
                                                                  const std::vector<AudioEnvelopeTap::Segment>& segments,
                                                                  const EnvelopeTapFactory& tapFactory) {
    if (!lane.usesPreciseAudioEnvelope || segments.empty()) return rampParameters;
    std::shared_ptr<platform::media::AudioProcessingTap> tap =
        tapFactory ? tapFactory(segments) : AudioEnvelopeTap::make(segments);
    if (!tap) {
        StageLog::write(4, "Could not prepare the exact audio envelope; using the standard mixer.");
        return rampParameters;
    }
    AudioMixInputParameters exact = makeParameters(lane);
    exact.set_volume(1.0f, MediaTime::zero());
    exact.set_tap(std::move(tap));
    return exact;
}

std::optional<AudioMixInputParameters> TimelineComposer::audioMixInputParameters(
    const LaneMapping& lane, const Timeline& timeline, std::int32_t fps,
    const std::unordered_map<std::string, std::int64_t>& crossfadeIns, const EnvelopeTapFactory& tapFactory) {
    std::vector<AudioEnvelopeTap::Segment> segments;
    EnvelopeRecorder recorder;
    if (lane.usesPreciseAudioEnvelope)
        recorder = [&segments](const MediaTimeRange& range, float from, float to) {
            recordEnvelopeSegment(range, from, to, segments);
        };

    if (std::holds_alternative<LaneMapping::BlackBackgroundLane>(lane.kind)) return std::nullopt;
    if (const auto* top = std::get_if<LaneMapping::TimelineLane>(&lane.kind)) {
        const Track* track = trackAt(timeline, top->trackIndex);
        if (!track) return std::nullopt;
        AudioMixInputParameters parameters = makeParameters(lane);
        if (track->muted) {
            parameters.set_volume(0, MediaTime::zero());
            return parameters;
        }
        writeTrackRamps(parameters, *track, *top, fps, crossfadeIns, recorder);
        return applyExactAudioEnvelope(std::move(parameters), lane, segments, tapFactory);
    }

    AudioMixInputParameters parameters = makeParameters(lane);
    if (const auto* nested = std::get_if<LaneMapping::NestedLane>(&lane.kind)) {
        const Track* parent = trackAt(timeline, nested->parentTrackIndex);
        if (!parent) return parameters;
        if (parent->muted) {
            parameters.set_volume(0, MediaTime::zero());
            return parameters;
        }
        std::optional<Clip> carrier = nested->carrier;
        for (const Clip& clip : parent->clips)
            if (clip.id == nested->carrier.id) {
                carrier = clip;
                break;
            }
        for (const Clip& clip : nested->clips) {
            auto found = crossfadeIns.find(clip.id);
            applyClipVolumeRamps(parameters, clip, fps, carrier, found != crossfadeIns.end() ? found->second : 0,
                                 recorder, 1);
        }
        return applyExactAudioEnvelope(std::move(parameters), lane, segments, tapFactory);
    }
    const auto& transition = std::get<LaneMapping::AudioTransitionLane>(lane.kind);
    const Track* parent = trackAt(timeline, transition.parentTrackIndex);
    if (!parent) return parameters;
    if (parent->muted) {
        parameters.set_volume(0, MediaTime::zero());
        return parameters;
    }
    applyClipVolumeRamps(parameters, transition.outgoingHandle, fps, lane.audioCarrier, 0, recorder, 1);
    return applyExactAudioEnvelope(std::move(parameters), lane, segments, tapFactory);
}

std::shared_ptr<platform::media::AudioMix> TimelineComposer::makeAudioMix(const Timeline& timeline,
                                                                          const std::vector<LaneMapping>& lanes,
                                                                          const EnvelopeTapFactory& tapFactory) {
    auto mix = std::make_shared<platform::media::AudioMix>();
    if (timeline.fps < 1 || timeline.fps > std::numeric_limits<std::int32_t>::max()) return mix;
    const auto fps = static_cast<std::int32_t>(timeline.fps);
    std::unordered_map<std::string, std::int64_t> crossfadeIns;
    for (const LaneMapping& lane : lanes)
        if (const auto* transition = std::get_if<LaneMapping::AudioTransitionLane>(&lane.kind)) {
            std::int64_t& value = crossfadeIns[transition->incomingClipId];
            value = std::max(value, transition->fadeInFrames);
        }
    for (const LaneMapping& lane : lanes) {
        if (lane.isVideo) continue;
        if (auto parameters = audioMixInputParameters(lane, timeline, fps, crossfadeIns, tapFactory))
            mix->input_parameters.push_back(std::move(*parameters));
    }
    return mix;
}

}  // namespace klavora::editor
