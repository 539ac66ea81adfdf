#include "KlavoraEditor/engine/delivery/AudioDelivery.h"

#include "KlavoraEditor/engine/audio/AudioCrossfade.h"
#include "KlavoraEditor/engine/composer/ClipVolumeRamps.h"
#include "KlavoraEditor/engine/composer/NestPlan.h"
#include "KlavoraEditor/engine/composer/TimelineComposer.h"
#include "KlavoraEditor/engine/composer/TransitionHandlePlan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

namespace klavora::editor {

std::string rawValue(AudioDeliveryFormat format) { return format == AudioDeliveryFormat::wav ? "wav" : "m4a"; }

std::optional<AudioDeliveryFormat> audioDeliveryFormat(const std::string& raw) {
    if (raw == "wav") return AudioDeliveryFormat::wav;
    if (raw == "m4a") return AudioDeliveryFormat::m4a;
    return std::nullopt;
}

std::string formatElapsedSeconds(double seconds) {
    double floored = std::isfinite(seconds) ? std::floor(seconds) : 0;
    if (floored < 0) floored = 0;
    const auto whole = static_cast<long long>(std::min(floored, 9.2e18));
    if (whole > 59) {
        char text[48];
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
        return text;
    }
    if (whole == 1) return "1 second";
    return std::to_string(whole) + " seconds";
}

AudioDeliveryError AudioDeliveryError::failed(const std::string& message) {
    return {Kind::failed, "Audio export did not finish: " + message};
}

AudioDeliveryError AudioDeliveryError::stalled(double atSeconds, double quietSeconds) {
    const double quiet = std::isfinite(quietSeconds) ? std::trunc(quietSeconds) : 0;
    return {Kind::stalled, "Audio export did not finish: the sound stopped decoding " + formatElapsedSeconds(atSeconds) +
                               " in and did not resume for " + std::to_string(static_cast<long long>(quiet)) +
                               " seconds. This usually means the timeline mixes audio with different sample rates. "
                               "Exporting it as a video usually still works."};
}

AudioDeliveryError AudioDeliveryError::noAudio() {
    return {Kind::noAudio, "This export range has no audible clips. Add audio or unmute an audio track."};
}

AudioDeliveryError AudioDeliveryError::offlineAudio() {
    return {Kind::offlineAudio, "The audible media in this export range is offline. Relink the missing audio and try again."};
}

namespace {

using LeadIns = std::map<std::string, int64_t>;

struct Walk {
    int64_t start = 0;
    int64_t end = 0;
    const std::set<std::string>& missing;
    const TimelineLookup& resolveTimeline;

    bool overlaps(const Clip& clip) const { return clip.startFrame < end && start < clip.startFrame + clip.durationFrames; }

    // Whether the clip's volume ramps rise above silence anywhere inside the range.
    bool probe(const Clip& clip, int64_t fps, const std::optional<Clip>& enclosing, int64_t leadIn) const {
        if (fps < 1 || fps > std::numeric_limits<std::int32_t>::max()) return false;
        const double from = static_cast<double>(start) / static_cast<double>(fps);
        const double to = static_cast<double>(end) / static_cast<double>(fps);
        bool audible = false;
        platform::media::AudioMixInputParameters parameters(0);
        applyClipVolumeRamps(parameters, clip, static_cast<std::int32_t>(fps), enclosing, leadIn,
                             [&](const platform::media::MediaTimeRange& range, float startVolume, float endVolume) {
                                 if (!(startVolume > 0 || endVolume > 0)) return;
                                 const double a = range.start().seconds();
                                 const double b = a + range.duration().seconds();
                                 if (std::min(b, to) - std::max(a, from) > 0) audible = true;
                             },
                             1.0);
        return audible;
    }

    bool clips(const std::vector<Clip>& list, int64_t fps, const std::optional<Clip>& enclosing, LeadIns leadIns,
               double gain, double left, double right, std::set<std::string> visited, int depth) const {
        std::vector<Clip> candidates;
        for (const auto& clip : list)
            if (clip.mediaType != MediaKind::text) candidates.push_back(clip);
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const Clip& a, const Clip& b) { return a.startFrame < b.startFrame; });
        std::vector<Clip> plain;
        for (const auto& clip : candidates)
            if (clip.sourceClipType != MediaKind::sequence && !missing.count(clip.mediaRef)) plain.push_back(clip);
        const auto crossfades = AudioCrossfade::plan(plain, 0);
        for (const auto& crossfade : crossfades)
            leadIns[crossfade.incomingClipId] = std::max(leadIns[crossfade.incomingClipId], crossfade.durationFrames);
        for (const auto& clip : candidates) {
            if (!(clip.volume > 0) || !overlaps(clip)) continue;
            const auto [bl, br] = TimelineComposer::panGains(clip.audioPan);
            if (clip.sourceClipType == MediaKind::sequence) {
                if (depth > 7 || !resolveTimeline) continue;
                const auto nested = resolveTimeline(clip.mediaRef);
                if (!nested || visited.count(nested->id)) continue;
                const auto flattened = NestPlan::flatten(clip, *nested, false);
                const double l = left * bl, r = right * br;
                if (!(std::max(l, r) > 0)) continue;
                const Clip carrier = enclosing ? *enclosing : clip;
                const double handedGain = enclosing ? 1.0 : gain * clip.volume;
                auto inner = visited;
                inner.insert(nested->id);
                for (const auto& track : flattened.audioTracks)
                    if (clips(track, fps, carrier, {}, handedGain, l, r, inner, depth + 1)) return true;
                continue;
            }
            if (missing.count(clip.mediaRef)) continue;
            Clip scaled = clip;
            scaled.volume = clip.volume * gain * std::max(left * bl, right * br);
            if (fps < 1) continue;
            const int64_t leadIn = leadIns.count(clip.id) ? leadIns.at(clip.id) : 0;
            if (scaled.volume > 0 && overlaps(scaled) && probe(scaled, fps, enclosing, leadIn)) return true;
            if (leadIn > 0 && scaled.volume > 0 && overlaps(scaled) && probe(scaled, fps, enclosing, 0)) return true;
        }
        for (const auto& crossfade : crossfades) {
            const Clip& handle = crossfade.outgoingHandle;
            if (missing.count(handle.mediaRef)) continue;
            const auto [bl, br] = TimelineComposer::panGains(handle.audioPan);
            Clip scaled = handle;
            scaled.volume = handle.volume * gain * std::max(left * bl, right * br);
            if (fps >= 1 && scaled.volume > 0 && overlaps(scaled) && probe(scaled, fps, enclosing, 0)) return true;
        }
        return false;
    }
};

}  // namespace

bool containsAudibleAudio(const Timeline& timeline, int64_t start, int64_t end, const std::set<std::string>& missingMediaRefs,
                          const TimelineLookup& resolveTimeline) {
    const Walk walk{start, end, missingMediaRefs, resolveTimeline};
    std::set<std::string> crossfaded;
    for (const auto& track : timeline.tracks)
        for (const auto& clip : track.clips)
            if (clip.audioCrossfadeFrames >= 1) crossfaded.insert(clip.id);
    std::vector<LinkedAudioCrossfade> handles;
    for (auto& handle : transitionAudioHandlePlan(timeline))
        if (!crossfaded.count(handle.incomingClipId)) handles.push_back(std::move(handle));
    LeadIns leadIns;
    for (const auto& handle : handles)
        leadIns[handle.incomingClipId] = std::max(leadIns[handle.incomingClipId], handle.durationFrames);
    for (const auto& track : timeline.tracks) {
        if (track.type != MediaKind::audio || track.muted) continue;
        if (walk.clips(track.clips, timeline.fps, std::nullopt, leadIns, 1, 1, 1, {timeline.id}, 0)) return true;
    }
    for (const auto& handle : handles) {
        if (handle.outgoingTrackIndex < 0 || handle.outgoingTrackIndex >= static_cast<int64_t>(timeline.tracks.size())) continue;
        if (timeline.tracks[static_cast<std::size_t>(handle.outgoingTrackIndex)].muted) continue;
        const Clip& clip = handle.outgoingHandle;
        if (missingMediaRefs.count(clip.mediaRef)) continue;
        if (timeline.fps < 1 || !(clip.volume > 0) || !walk.overlaps(clip)) continue;
        if (walk.probe(clip, timeline.fps, std::nullopt, 0)) return true;
    }
    return false;
}

void requireAudibleAudio(const Timeline& timeline, int64_t start, int64_t end, const std::set<std::string>& missingMediaRefs,
                         const TimelineLookup& resolveTimeline) {
    if (containsAudibleAudio(timeline, start, end, missingMediaRefs, resolveTimeline)) return;
    if (!missingMediaRefs.empty() && containsAudibleAudio(timeline, start, end, {}, resolveTimeline))
        throw AudioDeliveryError::offlineAudio();
    throw AudioDeliveryError::noAudio();
}

}  // namespace klavora::editor
