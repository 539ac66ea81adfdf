#include "KlavoraEditor/engine/composer/NestPlan.h"

#include "KlavoraEditor/engine/audio/AudioCrossfade.h"
#include "KlavoraEditor/engine/composer/ClipGainEnvelopeBake.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace klavora::editor {

namespace {

std::int64_t sourceFrames(std::int64_t frames, double speed) {
    return static_cast<std::int64_t>(std::llround(static_cast<double>(frames) * speed));
}

std::optional<Clip> projected(const Clip& clip, const Clip& nest, std::int64_t windowStart, std::int64_t windowEnd) {
    if (clip.durationFrames < 1 || clip.startFrame >= windowEnd || clip.endFrame() <= windowStart) return std::nullopt;
    Clip out = clip;
    const std::int64_t head = std::max<std::int64_t>(0, windowStart - clip.startFrame);
    const std::int64_t tail = std::max<std::int64_t>(0, clip.endFrame() - windowEnd);
    if (head > 0 || tail > 0) {
        if (clip.speedCurve) {
            const double d = static_cast<double>(clip.durationFrames);
            const double from = clip.sourceProgressAt(static_cast<double>(head));
            const double to = clip.sourceProgressAt(d - static_cast<double>(tail));
            out.speedCurve = clip.speedCurve->slice(from, to);
        }
        out.startFrame += head;
        out.durationFrames -= head + tail;
        out.trimStartFrame += sourceFrames(head, clip.speed);
        out.trimEndFrame += sourceFrames(tail, clip.speed);
    }
    out.startFrame += nest.startFrame - nest.trimStartFrame;
    out.id = nest.id + "/" + clip.id;
    return out;
}

}  // namespace

NestPlan::Flattened NestPlan::flatten(const Clip& nest, const Timeline& child, bool video) {
    Flattened out;
    out.childCanvas = {static_cast<double>(child.width), static_cast<double>(child.height)};
    const std::int64_t windowStart = nest.trimStartFrame;
    const std::int64_t windowEnd = nest.trimStartFrame + nest.durationFrames;
    for (const Track& track : child.tracks) {
        const bool used = video ? track.type == MediaKind::video && !track.hidden
                                : track.type == MediaKind::audio && !track.muted;
        if (!used) continue;
        std::vector<Clip> ordered = track.clips;
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const Clip& a, const Clip& b) { return a.startFrame < b.startFrame; });
        // Crossfades are those of the nested track itself: the window may cut through one, and the
        // incoming clip and the handle then keep the levels they had there (baked into volume keys).
        std::map<std::string, std::int64_t> leadIns;
        std::vector<LinkedAudioCrossfade> crossfades;
        if (!video) {
            crossfades = AudioCrossfade::plan(ordered, 0);
            for (const LinkedAudioCrossfade& crossfade : crossfades)
                leadIns[crossfade.incomingClipId] = std::max(leadIns[crossfade.incomingClipId], crossfade.durationFrames);
        }
        const auto mapped = [&](const Clip& clip, std::int64_t leadIn, bool bake) -> std::optional<Clip> {
            auto p = projected(clip, nest, windowStart, windowEnd);
            if (!p || !bake) return p;
            return bakeClipGainEnvelope(clip, *p, std::max<std::int64_t>(0, windowStart - clip.startFrame), leadIn);
        };
        std::vector<Clip> lane;
        for (const Clip& clip : ordered) {
            const auto leadIn = leadIns.find(clip.id);
            if (auto p = mapped(clip, leadIn == leadIns.end() ? 0 : leadIn->second, leadIn != leadIns.end()))
                lane.push_back(std::move(*p));
        }
        if (!lane.empty()) (video ? out.videoTracks : out.audioTracks).push_back(std::move(lane));
        for (const LinkedAudioCrossfade& crossfade : crossfades) {
            if (auto handle = mapped(crossfade.outgoingHandle, 0, true)) {
                out.audioTracks.push_back({std::move(*handle)});
                out.hasIndependentAudioCrossfades = true;
            }
        }
    }
    return out;
}

}  // namespace klavora::editor
