#include "KlavoraEditor/engine/composer/TransitionHandlePlan.h"

#include "KlavoraEditor/core/model/ClipAnimation.h"
#include "KlavoraEditor/core/model/KeyframeSampling.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <unordered_map>

namespace klavora::editor {

namespace {

bool refusesHandle(const Clip& clip) {
    return clip.mediaType == MediaKind::audio || clip.mediaType == MediaKind::text ||
           clip.mediaType == MediaKind::sequence;
}

bool isDip(TransitionKind kind) { return kind == TransitionKind::dipToBlack || kind == TransitionKind::dipToWhite; }

std::int64_t sourceFramesFor(std::int64_t timelineFrames, double speed) {
    return std::llround(static_cast<double>(timelineFrames) * speed);
}

// The rate at which a clip uses source frames at its end; never below 0.0001.
double endRate(const Clip& clip) {
    const double rate = clip.speedCurve ? clip.speedCurve->speedAt(1.0) : clip.speed;
    return rate >= 0.0001 ? rate : 0.0001;
}

// A setting with keyframes becomes the constant value of its track at the outgoing clip's end, passed
// through its sample clamp; settings without keyframes stay as they are.
EffectSetting frozenSetting(const EffectSetting& setting, std::int64_t localFrame) {
    if (!setting.track || setting.track->empty()) return setting;
    double value = sampleKeyframedScalar(localFrame, *setting.track, setting.value.value_or(0));
    if (const auto& clamp = setting.sampleClamp) {
        value = clamp->scale.value_or(1) *
                (std::min(std::max(value, clamp->lowerBound), clamp->upperBound) - clamp->pivot.value_or(0));
    }
    EffectSetting frozen;
    frozen.value = value;
    frozen.string = setting.string;
    return frozen;
}

}  // namespace

std::optional<Clip> clipContinuation(const Clip& outgoing, std::int64_t startFrame, std::int64_t frames,
                                     const char* idSuffix) {
    const bool unlimited = outgoing.mediaType == MediaKind::image || outgoing.solidColorHex.has_value();
    if (!unlimited) {
        const double speed = outgoing.speed > 0 && std::isfinite(outgoing.speed) ? outgoing.speed : 1.0;
        const auto available = static_cast<std::int64_t>(std::floor(static_cast<double>(outgoing.trimEndFrame) / speed));
        frames = std::min(frames, available);
    }
    if (frames < 1) return std::nullopt;
    Clip handle = outgoing;
    handle.id = outgoing.id + idSuffix;
    handle.startFrame = startFrame;
    handle.durationFrames = frames;
    handle.trimStartFrame = outgoing.trimStartFrame + sourceFramesFor(outgoing.durationFrames, outgoing.speed);
    handle.trimEndFrame = std::max<std::int64_t>(0, outgoing.trimEndFrame - sourceFramesFor(frames, outgoing.speed));
    handle.incomingTransition.reset();
    handle.fadeInFrames = 0;
    handle.fadeOutFrames = 0;
    handle.audioCrossfadeFrames = 0;
    return handle;
}

std::optional<Clip> transitionHandlePlan(const Clip& outgoing, const Clip& incoming) {
    if (!incoming.incomingTransition) return std::nullopt;
    const Transition& transition = *incoming.incomingTransition;
    if (transition.durationFrames <= 0 || incoming.durationFrames < transition.durationFrames) return std::nullopt;
    if (outgoing.endFrame() != incoming.startFrame) return std::nullopt;
    if (refusesHandle(outgoing) || refusesHandle(incoming)) return std::nullopt;
    const double rate = endRate(outgoing);
    // A dip's outgoing half lasts half the transition.
    const auto needed = std::max<std::int64_t>(
        std::llround((isDip(transition.kind) ? 0.5 : 1.0) * static_cast<double>(transition.durationFrames)), 1);
    const std::int64_t sourceNeeded = std::llround(rate * static_cast<double>(needed));
    const bool unlimited = outgoing.mediaType == MediaKind::image || outgoing.solidColorHex.has_value();
    const std::int64_t available = unlimited ? sourceNeeded : outgoing.trimEndFrame;
    if (available < 1 || sourceNeeded < 1) return std::nullopt;
    const std::int64_t used = std::min(available, sourceNeeded);
    const auto handleFrames = static_cast<std::int64_t>(std::floor(static_cast<double>(used) / rate));
    if (handleFrames < 1) return std::nullopt;
    const std::int64_t length = std::min(needed, handleFrames);
    const std::int64_t cut = incoming.startFrame;

    // The outgoing clip continued past the cut, with everything animated about it frozen there.
    Clip handle = outgoing;
    handle.id = incoming.id + "#transition-handle";
    handle.startFrame = cut;
    handle.durationFrames = length;
    handle.trimStartFrame = outgoing.trimStartFrame + sourceFramesFor(outgoing.durationFrames, outgoing.speed);
    handle.trimEndFrame = std::max<std::int64_t>(available - used, 0);
    handle.fadeInFrames = 0;
    handle.fadeOutFrames = isDip(transition.kind) ? length : 0;
    handle.opacity = clipOpacityAt(outgoing, cut);
    handle.transform = clipAnimationSample(outgoing, cut);
    if (outgoing.cropTrack && !outgoing.cropTrack->empty())
        handle.crop = sampleKeyframedQuad(outgoing.durationFrames, *outgoing.cropTrack, outgoing.crop);
    if (handle.effects)
        for (Effect& effect : *handle.effects)
            for (auto& [name, setting] : effect.params) setting = frozenSetting(setting, outgoing.durationFrames);
    handle.linkGroupId.reset();
    handle.captionGroupId.reset();
    handle.incomingTransition.reset();
    handle.opacityTrack.reset();
    handle.positionTrack.reset();
    handle.scaleTrack.reset();
    handle.rotationTrack.reset();
    handle.cropTrack.reset();
    handle.volumeTrack.reset();
    return handle;
}

std::vector<LinkedAudioCrossfade> transitionAudioHandlePlan(const Timeline& timeline) {
    struct LocatedAudio {
        std::int64_t trackIndex;
        const Clip* clip;
    };
    std::unordered_map<std::string, std::vector<LocatedAudio>> linked;
    for (std::size_t t = 0; t < timeline.tracks.size(); ++t) {
        if (timeline.tracks[t].type != MediaKind::audio) continue;
        for (const Clip& clip : timeline.tracks[t].clips)
            if (clip.mediaType == MediaKind::audio && clip.linkGroupId)
                linked[*clip.linkGroupId].push_back({static_cast<std::int64_t>(t), &clip});
    }
    std::vector<LinkedAudioCrossfade> out;
    if (linked.empty()) return out;
    auto firstOf = [&](const std::string& group, auto&& matches) -> const LocatedAudio* {
        auto found = linked.find(group);
        if (found == linked.end()) return nullptr;
        for (const LocatedAudio& entry : found->second)
            if (matches(*entry.clip)) return &entry;
        return nullptr;
    };
    std::set<std::string> claimed;
    for (const Track& track : timeline.tracks) {
        if (track.type == MediaKind::audio) continue;
        std::vector<const Clip*> clips;
        for (const Clip& clip : track.clips) clips.push_back(&clip);
        std::stable_sort(clips.begin(), clips.end(),
                         [](const Clip* a, const Clip* b) { return a->startFrame < b->startFrame; });
        for (std::size_t i = 1; i < clips.size(); ++i) {
            const Clip& previous = *clips[i - 1];
            const Clip& current = *clips[i];
            if (previous.endFrame() != current.startFrame || !current.incomingTransition || !previous.linkGroupId ||
                !current.linkGroupId)
                continue;
            const LocatedAudio* outgoing = firstOf(*previous.linkGroupId, [&](const Clip& c) {
                return c.startFrame == previous.startFrame && c.endFrame() == current.startFrame;
            });
            const LocatedAudio* incoming =
                firstOf(*current.linkGroupId, [&](const Clip& c) { return c.startFrame == current.startFrame; });
            if (outgoing == nullptr || incoming == nullptr) continue;
            // An incoming sound gets at most one crossfade, the first one found.
            if (!claimed.insert(incoming->clip->id).second) continue;
            const Clip& sound = *outgoing->clip;
            const double rate = endRate(sound);
            const std::int64_t wanted = std::min(incoming->clip->durationFrames, current.incomingTransition->durationFrames);
            const std::int64_t sourceNeeded = std::llround(rate * static_cast<double>(wanted));
            const std::int64_t used = std::min(sound.trimEndFrame, sourceNeeded);
            if (wanted < 1 || used < 1) continue;
            const auto frames = static_cast<std::int64_t>(std::floor(static_cast<double>(used) / rate));
            if (frames < 1) continue;
            const std::int64_t duration = std::min(wanted, frames);

            Clip handle = sound;
            handle.id = incoming->clip->id + "#transition-audio-handle";
            handle.startFrame = current.startFrame;
            handle.durationFrames = duration;
            handle.trimStartFrame = sound.trimStartFrame + sourceFramesFor(sound.durationFrames, sound.speed);
            handle.trimEndFrame = std::max<std::int64_t>(sound.trimEndFrame - used, 0);
            handle.volume = clipGainAt(sound, current.startFrame);
            handle.volumeTrack.reset();
            handle.fadeInFrames = 0;
            handle.fadeOutFrames = duration;
            handle.fadeInInterpolation = Interpolation::linear;
            handle.fadeOutInterpolation = Interpolation::linear;
            handle.linkGroupId.reset();
            handle.captionGroupId.reset();
            handle.incomingTransition.reset();
            out.push_back({incoming->clip->id, outgoing->trackIndex, std::move(handle), duration});
        }
    }
    return out;
}

}  // namespace klavora::editor
