#include "KlavoraEditor/engine/audio/CompositionAudioMixer.h"

#include "KlavoraEditor/core/foundation/EditorLog.h"

#include <cmath>
#include <vector>

namespace klavora::editor {

using platform::media::MediaTime;

CompositionAudioMixer::CompositionAudioMixer(std::shared_ptr<const platform::media::Composition> composition,
                                             std::shared_ptr<const platform::media::AudioMix> mix,
                                             std::shared_ptr<platform::media::AudioSampleSource> source)
    : composition_(std::move(composition)), mix_(std::move(mix)), source_(std::move(source)) {}

void CompositionAudioMixer::mix(double start, float* out, std::size_t frames) {
    std::fill(out, out + frames * kChannels, 0.0f);
    if (!composition_ || !source_) return;
    const double end = start + static_cast<double>(frames) / kSampleRate;
    std::vector<float> piece;
    std::vector<float> read;
    for (const auto& track : composition_->tracks(platform::media::MediaType::audio)) {
        const platform::media::AudioMixInputParameters* params =
            mix_ ? mix_->parameters_for(track->track_id()) : nullptr;
        for (const auto& segment : track->segments()) {
            if (segment.is_empty()) continue;
            const double s0 = segment.target.start().seconds();
            const double s1 = s0 + segment.target.duration().seconds();
            if (s1 <= start || s0 >= end) continue;
            const double from = std::max(start, s0);
            const double to = std::min(end, s1);
            const std::size_t first = static_cast<std::size_t>(std::llround((from - start) * kSampleRate));
            const std::size_t last = std::min(frames, static_cast<std::size_t>(std::llround((to - start) * kSampleRate)));
            if (last <= first) continue;
            const std::size_t n = last - first;
            // Source seconds per composition second on this segment.
            const double ratio = segment.source_range.duration().seconds() / segment.target.duration().seconds();
            const double sourceStart = segment.source_range.start().seconds() + (from - s0) * ratio;
            const std::size_t need = static_cast<std::size_t>(std::ceil(static_cast<double>(n) * ratio)) + 2;
            read.assign(need * kChannels, 0.0f);
            try {
                source_->read(*segment.source, MediaTime::from_seconds(sourceStart, kSampleRate), kSampleRate,
                              kChannels, read.data(), need);
            } catch (const std::exception& e) {
                EditorLog::warning("playback", std::string("sound could not be read: ") + e.what());
                continue;
            }
            piece.assign(n * kChannels, 0.0f);
            for (std::size_t i = 0; i < n; ++i) {
                const double pos = static_cast<double>(i) * ratio;
                const std::size_t k = static_cast<std::size_t>(pos);
                const float t = static_cast<float>(pos - static_cast<double>(k));
                for (int c = 0; c < kChannels; ++c) {
                    const float a = read[std::min(k, need - 1) * kChannels + c];
                    const float b = read[std::min(k + 1, need - 1) * kChannels + c];
                    piece[i * kChannels + c] = a + (b - a) * t;
                }
            }
            if (params) {
                const float v0 = params->volume_at(MediaTime::from_seconds(from, kSampleRate));
                const float v1 = params->volume_at(MediaTime::from_seconds(to, kSampleRate));
                for (std::size_t i = 0; i < n; ++i) {
                    const float v = v0 + (v1 - v0) * static_cast<float>(i) / static_cast<float>(n);
                    for (int c = 0; c < kChannels; ++c) piece[i * kChannels + c] *= v;
                }
                if (params->tap())
                    params->tap()->process(MediaTime::from_seconds(from, kSampleRate), kSampleRate, kChannels,
                                           piece.data(), n);
            }
            for (std::size_t i = 0; i < n * kChannels; ++i) out[first * kChannels + i] += piece[i];
        }
    }
}

}  // namespace klavora::editor
