#include "KlavoraEditor/engine/composer/ClipGainEnvelopeBake.h"

#include "KlavoraEditor/core/model/ClipAnimation.h"
#include "KlavoraEditor/core/model/KeyframeSampling.h"
#include "KlavoraEditor/engine/composer/ClipVolumeRamps.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace klavora::editor {

namespace {

constexpr double kFloorDecibels = -60;
constexpr double kCeilingDecibels = 15;

double smoothstep01(double x) { return x * x * (3 - 2 * x); }

double keyGain(const Clip& clip, std::int64_t frame) {
    if (!clip.volumeTrack || clip.volumeTrack->empty()) return 1;
    const double level = clip.audioEnvelopeVersion == 1 ? keyframeInterpolate(frame, *clip.volumeTrack, 0)
                                                        : sampleKeyframedScalar(frame, *clip.volumeTrack, 0);
    return level <= kFloorDecibels ? 0 : std::pow(10.0, std::min(level, kCeilingDecibels) / 20.0);
}

double fadeGain(const Clip& clip, std::int64_t frame) {
    const std::int64_t d = clip.durationFrames;
    if (frame < 0 || frame > d) return 0;
    double in = 1, out = 1;
    if (clip.fadeInFrames >= 1) {
        const double x = std::min(static_cast<double>(frame) / static_cast<double>(clip.fadeInFrames), 1.0);
        in = clip.fadeInInterpolation == Interpolation::smooth ? smoothstep01(x) : x;
    }
    if (clip.fadeOutFrames >= 1) {
        const double y = std::min(static_cast<double>(d - frame) / static_cast<double>(clip.fadeOutFrames), 1.0);
        out = clip.fadeOutInterpolation == Interpolation::smooth ? smoothstep01(y) : y;
    }
    return std::min(in, out);
}

}  // namespace

double interpolateGainAt(std::int64_t frame, const std::vector<std::int64_t>& frames, const std::vector<double>& gains) {
    if (frames.empty() || gains.size() != frames.size()) return 0;
    if (frame <= frames.front()) return gains.front();
    if (frame >= frames.back()) return gains.back();
    const auto i = static_cast<std::size_t>(std::lower_bound(frames.begin(), frames.end(), frame) - frames.begin());
    const double t = static_cast<double>(frame - frames[i - 1]) / static_cast<double>(frames[i] - frames[i - 1]);
    return gains[i - 1] + t * (gains[i] - gains[i - 1]);
}

Clip bakeClipGainEnvelope(const Clip& source, const Clip& target, std::int64_t head, std::int64_t leadIn) {
    const std::int64_t d = std::max<std::int64_t>(source.durationFrames, 0);
    // Keys inside the clip; of two on one frame the later stored one wins.
    std::map<std::int64_t, Keyframe<double>> byFrame;
    if (source.volumeTrack)
        for (const auto& key : source.volumeTrack->keyframes)
            if (key.frame >= 0 && key.frame <= d) byFrame.insert_or_assign(key.frame, key);
    std::vector<Keyframe<double>> keys;
    for (const auto& [frame, key] : byFrame) keys.push_back(key);
    const std::int64_t ramp = std::clamp<std::int64_t>(leadIn, 0, d);
    std::vector<std::int64_t> extra;
    if (ramp > 0) extra.push_back(ramp);
    const std::vector<std::int64_t> breakpoints = volumeEnvelopeBreakpoints(source, keys, extra);

    std::vector<double> gains;
    gains.reserve(breakpoints.size());
    for (const std::int64_t o : breakpoints) {
        const double rise = ramp > 0 ? std::min(static_cast<double>(o) / static_cast<double>(ramp), 1.0) : 1.0;
        gains.push_back(source.volume * keyGain(source, o) * fadeGain(source, o) * rise);
    }

    const std::int64_t a = head;
    const std::int64_t b = head + target.durationFrames;
    std::vector<std::int64_t> window{a, b};
    for (const std::int64_t o : breakpoints)
        if (o > a && o < b) window.push_back(o);
    std::sort(window.begin(), window.end());
    window.erase(std::unique(window.begin(), window.end()), window.end());

    const double ceiling = std::pow(10.0, kCeilingDecibels / 20.0);
    const double u = std::isnan(source.volume) ? 0 : std::clamp(source.volume, 0.0, ceiling);

    Clip out = target;
    out.volumeTrack.reset();
    if (u > 0) {
        ScalarSeries track;
        for (const std::int64_t frame : window) {
            const double ratio = interpolateGainAt(frame, breakpoints, gains) / u;
            const double level = ratio > 0 ? std::clamp(20 * std::log10(ratio), kFloorDecibels, kCeilingDecibels) : kFloorDecibels;
            track.keyframes.push_back(Keyframe<double>{frame - a, level, Interpolation::linear});
        }
        out.volumeTrack = std::move(track);
    }
    out.fadeInFrames = 0;
    out.fadeOutFrames = 0;
    out.audioCrossfadeFrames = 0;
    out.audioEnvelopeVersion = 1;
    return out;
}

}  // namespace klavora::editor
