#include "KlavoraEditor/engine/audio/AudioToolTargets.h"

#include "KlavoraEditor/core/model/ClipDerivationError.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace klavora::editor {

namespace {

constexpr std::size_t kMaxClips = 100;
constexpr std::size_t kMaxRanges = 2000;

std::int64_t roundedFrames(double seconds, std::int64_t fps) {
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::llround(seconds * static_cast<double>(fps))));
}

}  // namespace

std::vector<Clip> audioToolTargets(const Timeline& timeline, const std::set<std::string>& selection) {
    std::vector<const Clip*> all;
    for (const Track& track : timeline.tracks)
        for (const Clip& clip : track.clips) all.push_back(&clip);
    auto first = [&](const std::string& id) -> const Clip* {
        for (const Clip* clip : all)
            if (clip->id == id) return clip;
        return nullptr;
    };
    if (selection.empty() || selection.size() > kMaxClips ||
        std::any_of(selection.begin(), selection.end(), [&](const std::string& id) { return !first(id); }))
        throw ClipDerivationError("Select between 1 and 100 audio clips or videos with linked audio.");
    std::set<std::string> targets;
    for (const std::string& id : selection) {
        const Clip& clip = *first(id);
        if (clip.sourceClipType == MediaKind::sequence) throw ClipDerivationError("Open the nested timeline to edit its audio.");
        if (clip.mediaType == MediaKind::audio) {
            targets.insert(clip.id);
            continue;
        }
        std::vector<const Clip*> linked;
        if (clip.linkGroupId)
            for (const Clip* other : all)
                if (other->mediaType == MediaKind::audio && other->linkGroupId == clip.linkGroupId) linked.push_back(other);
        std::vector<const Clip*> chosen;
        for (const Clip* other : linked)
            if (other->mediaRef == clip.mediaRef) chosen.push_back(other);
        if (chosen.empty() && linked.size() == 1) chosen = linked;
        if (clip.mediaType != MediaKind::video || chosen.empty())
            throw ClipDerivationError("This selection includes a clip without linked audio.");
        for (const Clip* other : chosen) targets.insert(other->id);
    }
    if (targets.size() > kMaxClips) throw ClipDerivationError("Process up to 100 audio clips at a time.");
    std::vector<Clip> out;
    for (const Clip* clip : all)
        if (targets.count(clip->id) &&
            std::none_of(out.begin(), out.end(), [&](const Clip& kept) { return kept.id == clip->id; }))
            out.push_back(*clip);
    return out;
}

Clip duckedMusicClip(const Clip& music, const std::vector<FrameRange>& speechRanges, std::int64_t fps,
                     bool replaceAutomation, double reductionDB, double attackSeconds, double releaseSeconds) {
    const bool valid = music.mediaType == MediaKind::audio && music.sourceClipType != MediaKind::sequence && fps >= 1 &&
                       std::isfinite(reductionDB) && reductionDB >= 1 && reductionDB <= 36 && std::isfinite(attackSeconds) &&
                       attackSeconds >= 0.02 && attackSeconds <= 2 && std::isfinite(releaseSeconds) &&
                       releaseSeconds >= 0.02 && releaseSeconds <= 3;
    if (!valid) throw ClipDerivationError("Choose audio, reduction 1\u201336 dB, attack 0.02\u20132 s and release 0.02\u20133 s.");
    if (!replaceAutomation && music.volumeTrack && !music.volumeTrack->empty())
        throw ClipDerivationError(
            "The music already has volume keyframes. Keep them, or explicitly choose to replace its volume automation.");
    const std::int64_t attack = roundedFrames(attackSeconds, fps);
    const std::int64_t release = roundedFrames(releaseSeconds, fps);
    std::vector<FrameRange> sorted;
    for (const FrameRange& range : speechRanges)
        if (range.start < range.end) sorted.push_back(range);
    std::stable_sort(sorted.begin(), sorted.end(), [](const FrameRange& a, const FrameRange& b) { return a.start < b.start; });
    std::vector<FrameRange> merged;
    for (const FrameRange& range : sorted) {
        if (!merged.empty() && merged.back().end + release >= range.start - attack)
            merged.back().end = std::max(merged.back().end, range.end);
        else
            merged.push_back(range);
    }
    const std::int64_t clipStart = music.startFrame;
    const std::int64_t clipEnd = music.startFrame + music.durationFrames;
    std::vector<FrameRange> kept;
    for (const FrameRange& range : merged)
        if (range.start - attack < clipEnd && clipStart < range.end + release) kept.push_back(range);
    if (kept.empty()) return music;
    if (kept.size() > kMaxRanges) throw ClipDerivationError("Select a shorter speech range before ducking music.");
    std::set<std::int64_t> positions{0, music.durationFrames};
    auto add = [&](std::int64_t frame) { positions.insert(std::clamp<std::int64_t>(frame - clipStart, 0, music.durationFrames)); };
    for (const FrameRange& range : kept) {
        add(range.start - attack);
        add(range.start);
        add(range.end);
        add(range.end + release);
    }
    ScalarSeries series;
    for (std::int64_t position : positions) {
        const std::int64_t at = clipStart + position;
        double weight = 0;
        for (const FrameRange& range : kept) {
            double w = 1;
            if (at < range.start)
                w = 1 - static_cast<double>(range.start - at) / static_cast<double>(attack);
            else if (at > range.end)
                w = 1 - static_cast<double>(at - range.end) / static_cast<double>(release);
            weight = std::max(weight, std::max(w, 0.0));
        }
        series.keyframes.push_back({position, weight * -reductionDB, Interpolation::linear});
    }
    Clip ducked = music;
    ducked.volumeTrack = std::move(series);
    ducked.audioEnvelopeVersion.reset();
    return ducked;
}

std::pair<double, double> sourceSecondsRange(const Clip& clip, std::int64_t fps) {
    const std::int64_t sourceFrames =
        clip.speed == 1 ? clip.durationFrames
                        : std::max<std::int64_t>(1, static_cast<std::int64_t>(clip.speed * static_cast<double>(clip.durationFrames)));
    const double rate = static_cast<double>(fps);
    return {static_cast<double>(clip.trimStartFrame) / rate, static_cast<double>(clip.trimStartFrame + sourceFrames) / rate};
}

}  // namespace klavora::editor
