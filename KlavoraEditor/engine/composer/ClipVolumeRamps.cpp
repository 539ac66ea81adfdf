#include "KlavoraEditor/engine/composer/ClipVolumeRamps.h"

#include "KlavoraEditor/engine/composer/TimelineComposer.h"
#include "KlavoraEditor/core/model/ClipAnimation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace klavora::editor {

using platform::media::MediaTime;
using platform::media::MediaTimeRange;

namespace {

void addEighths(std::vector<std::int64_t>& out, std::int64_t from, std::int64_t to) {
    for (int k = 1; k < 8; ++k)
        out.push_back(from + std::llround(static_cast<double>(to - from) * k / 8.0));
}

bool finiteFloat(double v) {
    return std::isfinite(v) && std::fabs(v) <= static_cast<double>(std::numeric_limits<float>::max());
}

}  // namespace

std::vector<std::int64_t> volumeEnvelopeBreakpoints(const Clip& clip, const std::vector<Keyframe<double>>& keyframes,
                                                    const std::vector<std::int64_t>& extraFrames) {
    const std::int64_t duration = clip.durationFrames;
    std::vector<std::int64_t> out{0, duration};
    out.insert(out.end(), extraFrames.begin(), extraFrames.end());
    for (std::size_t i = 0; i < keyframes.size(); ++i) {
        out.push_back(keyframes[i].frame);
        if (i + 1 == keyframes.size()) continue;
        const std::int64_t next = keyframes[i + 1].frame;
        if (keyframes[i].interpolationOut == Interpolation::hold && next - keyframes[i].frame > 1) out.push_back(next - 1);
        if (keyframes[i].interpolationOut == Interpolation::smooth) addEighths(out, keyframes[i].frame, next);
    }
    if (clip.fadeInFrames > 0) {
        const std::int64_t end = std::min(clip.fadeInFrames, duration);
        out.push_back(end);
        if (clip.fadeInInterpolation == Interpolation::smooth) addEighths(out, 0, end);
    }
    if (clip.fadeOutFrames > 0) {
        const std::int64_t begin = std::max<std::int64_t>(duration - clip.fadeOutFrames, 0);
        out.push_back(begin);
        if (clip.fadeOutInterpolation == Interpolation::smooth) addEighths(out, begin, duration);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

double clipVolumeGain(const Clip& clip, std::int64_t frame) { return clipGainAt(clip, frame); }

void applyClipVolumeRamps(platform::media::AudioMixInputParameters& parameters, const Clip& clip, std::int32_t fps,
                          const std::optional<Clip>& carrier, std::int64_t crossfadeIn,
                          const EnvelopeRecorder& recorder, double gainFactor) {
    if (clip.durationFrames < 1) return;
    const std::int64_t start = clip.startFrame;
    const std::int64_t fadeEnd = std::clamp<std::int64_t>(crossfadeIn, 0, clip.durationFrames);
    auto gainAt = [&](std::int64_t local) {
        const std::int64_t frame = start + local;
        double gain = clipGainAt(clip, frame) * gainFactor;
        if (carrier) gain *= clipGainAt(*carrier, frame);
        if (crossfadeIn >= 1) gain *= std::clamp(static_cast<double>(local) / static_cast<double>(fadeEnd), 0.0, 1.0);
        return gain;
    };
    if (!parameters.volume_ramp_at(MediaTime::zero())) {
        const double v = gainAt(0);
        if (finiteFloat(v)) parameters.set_volume(static_cast<float>(v), MediaTime::zero());
    }
    const std::vector<Keyframe<double>> keys = TimelineComposer::normalizedVolumeKeyframes(
        clip.volumeTrack ? clip.volumeTrack->keyframes : std::vector<Keyframe<double>>{}, clip.durationFrames);
    std::vector<std::int64_t> extra;
    if (crossfadeIn >= 1) extra.push_back(fadeEnd);
    if (carrier) {
        // The carrier's own fade boundaries and keys, in this clip's frames.
        const std::int64_t offset = carrier->startFrame - start;
        auto mapped = [&](std::int64_t carrierLocal) {
            const std::int64_t f = carrierLocal + offset;
            if (f > 0 && f < clip.durationFrames) extra.push_back(f);
        };
        if (carrier->fadeInFrames > 0) mapped(std::min(carrier->fadeInFrames, carrier->durationFrames));
        if (carrier->fadeOutFrames > 0) mapped(std::max<std::int64_t>(carrier->durationFrames - carrier->fadeOutFrames, 0));
        if (carrier->volumeTrack)
            for (const auto& key : carrier->volumeTrack->keyframes) mapped(key.frame);
    }
    const std::vector<std::int64_t> points = volumeEnvelopeBreakpoints(clip, keys, extra);
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const MediaTime from(start + points[i], fps);
        const MediaTime to(start + points[i + 1], fps);
        if (!(to > from)) continue;
        const double a = gainAt(points[i]);
        const double b = gainAt(points[i + 1]);
        if (!finiteFloat(a) || !finiteFloat(b)) continue;
        const auto range = MediaTimeRange::from_start_end(from, to);
        if (recorder) recorder(range, static_cast<float>(a), static_cast<float>(b));
        parameters.set_volume_ramp(static_cast<float>(a), static_cast<float>(b), range);
    }
}

}  // namespace klavora::editor
