#include "KlavoraEditor/engine/composer/AudioEnvelopeTap.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {

std::shared_ptr<AudioEnvelopeTap> AudioEnvelopeTap::make(std::vector<Segment> segments) {
    for (const Segment& s : segments)
        if (!std::isfinite(s.start) || !std::isfinite(s.end) || !std::isfinite(s.from) || !std::isfinite(s.to) ||
            s.end < s.start)
            return nullptr;
    std::stable_sort(segments.begin(), segments.end(), [](const Segment& a, const Segment& b) { return a.start < b.start; });
    return std::shared_ptr<AudioEnvelopeTap>(new AudioEnvelopeTap(std::move(segments)));
}

double AudioEnvelopeTap::gainAt(double seconds) const {
    auto next = std::upper_bound(segments_.begin(), segments_.end(), seconds,
                                 [](double t, const Segment& s) { return t < s.start; });
    if (next == segments_.begin()) return 1;
    const Segment& s = *(next - 1);
    if (seconds >= s.end) return 1;
    const double span = s.end - s.start;
    if (span <= 0) return s.to;
    return s.from + (s.to - s.from) * (seconds - s.start) / span;
}

void AudioEnvelopeTap::process(const platform::media::MediaTime& time, int sampleRate, int channels, float* samples,
                               std::size_t frames) {
    if (sampleRate <= 0 || channels <= 0 || !time.is_numeric()) return;
    const double start = time.seconds();
    for (std::size_t i = 0; i < frames; ++i) {
        const auto gain = static_cast<float>(gainAt(start + static_cast<double>(i) / sampleRate));
        for (int c = 0; c < channels; ++c) samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] *= gain;
    }
}

}  // namespace klavora::editor
