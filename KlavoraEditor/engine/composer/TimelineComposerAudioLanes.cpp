// Laying the clips of an audio track, nested timelines and panned clips included, into audio lanes.
#include "KlavoraEditor/engine/composer/TimelineComposer.h"

#include "KlavoraEditor/engine/audio/AudioCrossfade.h"
#include "KlavoraEditor/engine/composer/StageLog.h"


#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <unordered_set>

namespace klavora::editor {

using platform::media::MediaTime;
using platform::media::MediaType;

namespace {

struct Lane {
    std::shared_ptr<platform::media::CompositionTrack> track;
    MediaTime cursor = MediaTime::zero();
    std::vector<const Clip*> clips;  // the given clips, or their rewritten copies inside a nest
    std::vector<std::shared_ptr<const AudioPanSource>> panSources;
};

bool keepsPitch(const Clip& clip) {
    return clip.preservesPitch || (!clip.speedCurve && std::fabs(clip.speed - 1) <= 1e-9);
}

bool needsPreciseEnvelope(const std::vector<Clip>& clips, const std::optional<TimelineComposer::NestAudioContext>& nest,
                          bool hasIndependentAudioCrossfades) {
    if (hasIndependentAudioCrossfades) return true;
    if (nest && (nest->left != 1 || nest->right != 1)) return true;
    for (const Clip& clip : clips)
        if (clip.audioPan != 0 || std::isnan(clip.audioPan) || clip.audioCrossfadeFrames > 0 ||
            clip.audioEnvelopeVersion == 1)
            return true;
    return false;
}

}  // namespace

std::pair<double, double> TimelineComposer::panGains(double pan) {
    if (!std::isfinite(pan)) return {1, 1};
    if (pan < -1) return {1, 0};
    if (pan < 0) return {1, 1 + pan};
    if (pan < 1) return {1 - pan, 1};
    return {0, 1};
}

void TimelineComposer::composeAudioLanes(const std::vector<Clip>& clips, std::int64_t trackIndex,
                                         const std::optional<NestAudioContext>& nest,
                                         bool hasIndependentAudioCrossfades, int depth, CompositionPass& pass) {
    const bool precise = needsPreciseEnvelope(clips, nest, hasIndependentAudioCrossfades);
    std::map<bool, Lane> lanes;
    std::deque<Clip> rewritten;  // nested clips with the nest's volume and pan folded in; stable addresses
    std::int64_t previousEnd = std::numeric_limits<std::int64_t>::min();

    for (const Clip& original : clips) {
        if (original.durationFrames < 1 || original.startFrame < previousEnd) continue;
        previousEnd = original.endFrame();

        if (original.sourceClipType == MediaKind::sequence) {
            double gain = 1;
            double parentLeft = 1;
            double parentRight = 1;
            if (nest) {
                const bool shaped = (original.volumeTrack && !original.volumeTrack->keyframes.empty()) ||
                                    original.fadeInFrames > 0 || original.fadeOutFrames > 0;
                if (shaped)
                    pass.notes.insert("Volume keyframes/fades on nested timeline clip '" + original.mediaRef +
                                      "' inside another nest are not applied; only its static volume carries through.");
                gain = original.volume * nest->gain;
                parentLeft = nest->left;
                parentRight = nest->right;
            }
            const auto [l, r] = panGains(original.audioPan);
            if (depth > kMaxNestDepth) {
                StageLog::write(3, "hit the nest depth limit; skipping " + original.mediaRef.substr(0, 8));
                pass.unprocessableMediaRefs.insert(original.mediaRef);
                continue;
            }
            std::optional<Timeline> nested = pass.resolveTimeline ? pass.resolveTimeline(original.mediaRef) : std::nullopt;
            if (!nested) {
                pass.offlineMediaRefs.insert(original.mediaRef);
                continue;
            }
            const NestPlan::Flattened flat = NestPlan::flatten(original, *nested, false);
            const NestAudioContext context{original, gain, l * parentLeft, r * parentRight};
            for (const std::vector<Clip>& lane : flat.audioTracks)
                composeAudioLanes(lane, trackIndex, context, flat.hasIndependentAudioCrossfades, depth + 1, pass);
            continue;
        }

        const Clip* folded = &original;
        if (nest) {
            Clip& clip = rewritten.emplace_back(original);
            folded = &clip;
            const auto [l, r] = panGains(clip.audioPan);
            const double left = l * nest->left;
            const double right = r * nest->right;
            const double m = std::max(left, right);
            clip.volume = clip.volume * nest->gain * m;
            clip.audioPan = m > 0 ? (right - left) / m : 0;
        }
        const Clip& clip = *folded;
        const SourceLoadOutcome source = loadSource(clip, MediaType::audio, pass);
        if (pass.recordUnloaded(source, clip.mediaRef)) continue;
        const bool key = keepsPitch(clip);
        auto found = lanes.find(key);
        if (found == lanes.end()) {
            auto track = pass.composition->add_track(MediaType::audio, 0);
            if (!track) continue;
            found = lanes.emplace(key, Lane{track, MediaTime::zero(), {}, {}}).first;
        }
        Lane& lane = found->second;
        bool inserted = false;
        std::shared_ptr<const AudioPanSource> panSource;
        if (!precise && clip.audioPan == 0) {
            inserted = insertClip(clip, *source.asset, source.track, *lane.track, lane.cursor, pass.timescale,
                                  std::nullopt);
        } else {
            auto panned = insertPannedAudio(clip, *source.asset, *lane.track, lane.cursor, pass, panSource);
            if (!panned) {
                pass.unprocessableMediaRefs.insert(clip.mediaRef);
                continue;
            }
            inserted = *panned;
        }
        if (inserted) {
            lane.clips.push_back(&clip);
            if (panSource) lane.panSources.push_back(std::move(panSource));
        } else {
            pass.unprocessableMediaRefs.insert(clip.mediaRef);
        }
    }

    std::vector<const Clip*> laneClips;
    for (bool key : {true, false}) {
        auto found = lanes.find(key);
        if (found == lanes.end()) continue;
        Lane& lane = found->second;
        if (lane.clips.empty()) {
            pass.composition->remove_track(*lane.track);
            continue;
        }
        LaneMapping mapping;
        mapping.compositionTrack = lane.track;
        if (nest) {
            std::vector<Clip> clips;
            clips.reserve(lane.clips.size());
            for (const Clip* clip : lane.clips) clips.push_back(*clip);
            mapping.kind = LaneMapping::NestedLane{std::move(clips), nest->carrier, trackIndex};
        } else {
            std::unordered_set<std::string> ids;
            for (const Clip* clip : lane.clips) ids.insert(clip->id);
            mapping.kind = LaneMapping::TimelineLane{trackIndex, std::move(ids)};
        }
        mapping.naturalSize = {0, 0};
        mapping.endTime = MediaTime::zero();
        mapping.isVideo = false;
        mapping.pitchAlgorithm = pitchAlgorithm(lane.clips);
        mapping.audioPanSources = lane.panSources;
        mapping.usesPreciseAudioEnvelope = precise || pass.exactAudioEnvelopes;
        pass.trackMappings.push_back(std::move(mapping));
    }
    for (bool key : {true, false})
        if (auto found = lanes.find(key); found != lanes.end())
            laneClips.insert(laneClips.end(), found->second.clips.begin(), found->second.clips.end());
    const std::optional<Clip> carrier = nest ? std::optional<Clip>(nest->carrier) : std::nullopt;
    composeAudioTransitionLanes(AudioCrossfade::plan(laneClips, trackIndex), carrier, true, pass);
}

}  // namespace klavora::editor
