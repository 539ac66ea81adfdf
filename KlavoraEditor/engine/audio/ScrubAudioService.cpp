#include "KlavoraEditor/engine/audio/ScrubAudioService.h"

#include "KlavoraEditor/engine/audio/CompositionAudioMixer.h"
#include "KlavoraEditor/engine/mediaservices/MediaDecode.h"
#include "KlavoraEditor/engine/mediaservices/MediaDecodeGuard.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {

namespace {

constexpr std::int64_t kHalfGrain = ScrubAudioService::kGrain / 2;
constexpr std::size_t kBlockFrames = 4096;

}  // namespace

const std::vector<float>& ScrubAudioService::grainWindow() {
    static const std::vector<float> window = [] {
        std::vector<float> w(kGrain);
        for (int i = 0; i < kGrain; ++i)
            w[static_cast<std::size_t>(i)] =
                std::min({1.0f, static_cast<float>(i + 1) / 144.0f, static_cast<float>(kGrain - i) / 144.0f});
        return w;
    }();
    return window;
}

ScrubAudioService::ScrubAudioService(ScrubOutput::SinkFactory sinks, Post post)
    : output_(kRate, std::move(sinks)), post_(std::move(post)),
      decoder_(std::make_unique<MediaWorkQueue>("klavora-scrubdec", 1)) {}

ScrubAudioService::~ScrubAudioService() {
    *alive_ = false;
    cancelDecode();
    output_.teardown();
}

bool ScrubAudioService::covers(std::int64_t first, std::int64_t length, std::int64_t sample) {
    if (!(first <= sample && sample < first + length && sample + kHalfGrain < first + length)) return false;
    return first == 0 || sample - kHalfGrain >= first;
}

void ScrubAudioService::setSource(std::shared_ptr<const platform::media::Composition> composition,
                                  std::function<std::shared_ptr<const platform::media::AudioMix>()> audioMix,
                                  std::function<std::shared_ptr<platform::media::AudioSampleSource>()> sound) {
    cancelDecode();
    output_.halt();
    ++sourceGeneration_;
    cache_.reset();
    if (composition)
        source_ = Source{std::move(composition), std::move(audioMix), std::move(sound), sourceGeneration_};
    else
        source_.reset();
}

void ScrubAudioService::cue(double seconds, std::optional<bool> forward) {
    if (!source_ || !std::isfinite(seconds)) return;
    const auto sample = static_cast<std::int64_t>(std::llround(seconds * kRate));
    if (lastCuedSample_ == sample) return;
    Travel travel;
    if (forward) {
        travel = *forward ? Travel::forward : Travel::backward;
        lastTravel_ = travel;
    } else if (!lastCuedSample_) {
        travel = lastTravel_;
    } else {
        travel = *lastCuedSample_ >= sample ? Travel::backward : Travel::forward;
        lastTravel_ = travel;
    }
    lastCuedSample_ = sample;
    latestCue_ = Cue{sample, travel};
    if (cache_ && covers(cache_->firstSample, static_cast<std::int64_t>(cache_->left.size()), sample)) {
        answer(*latestCue_);
        return;
    }
    requestDecode(sample, *source_);
}

void ScrubAudioService::answer(const Cue& cue) {
    latestCue_.reset();
    if (cache_->carriesAudio)
        output_.submit(makeGrain(cue.sample, cue.travel, *cache_));
    else
        output_.halt();
}

ScrubGrain ScrubAudioService::makeGrain(std::int64_t sample, Travel travel, const DecodedSpan& span) {
    ScrubGrain grain{std::vector<float>(kGrain, 0.0f), std::vector<float>(kGrain, 0.0f)};
    const auto& window = grainWindow();
    const auto length = static_cast<std::int64_t>(span.left.size());
    for (std::int64_t i = 0; i < kGrain; ++i) {
        const std::int64_t from = travel == Travel::forward ? sample + (i - kHalfGrain) : sample + (kHalfGrain - 1 - i);
        const std::int64_t j = from - span.firstSample;
        if (j < 0 || j >= length) continue;
        grain.left[static_cast<std::size_t>(i)] = window[static_cast<std::size_t>(i)] * span.left[static_cast<std::size_t>(j)];
        grain.right[static_cast<std::size_t>(i)] = window[static_cast<std::size_t>(i)] * span.right[static_cast<std::size_t>(j)];
    }
    return grain;
}

void ScrubAudioService::requestDecode(std::int64_t sample, const Source& source) {
    if (pendingRange_ && covers(pendingRange_->first, pendingRange_->second, sample)) return;
    if (decodeCancel_) *decodeCancel_ = true;
    const std::int64_t lower = std::max<std::int64_t>(0, sample - kRate);
    pendingRange_ = std::pair{lower, kWindow};
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    decodeCancel_ = cancelled;
    std::weak_ptr<bool> alive = alive_;
    decoder_->submit([this, source, lower, cancelled, alive, post = post_] {
        std::optional<DecodedSpan> span;
        if (!*cancelled) span = decodeWindow(source, lower, kWindow);
        post([this, span = std::move(span), cancelled, alive, generation = source.generation]() mutable {
            if (alive.expired() || *cancelled) return;
            decodeCancel_.reset();
            pendingRange_.reset();
            if (!source_ || source_->generation != generation) return;
            if (!span) {
                if (latestCue_) lastCuedSample_.reset();
                return;
            }
            cache_ = std::move(span);
            if (!latestCue_) return;
            if (covers(cache_->firstSample, static_cast<std::int64_t>(cache_->left.size()), latestCue_->sample))
                answer(*latestCue_);
            else
                requestDecode(latestCue_->sample, *source_);
        });
    });
}

std::optional<ScrubAudioService::DecodedSpan> ScrubAudioService::decodeWindow(const Source& source, std::int64_t firstSample,
                                                                             std::int64_t frameCount, double stallTimeout) {
    if (!source.composition) return std::nullopt;
    if (source.composition->tracks(platform::media::MediaType::audio).empty())
        return DecodedSpan{firstSample, std::vector<float>(static_cast<std::size_t>(frameCount), 0.0f),
                           std::vector<float>(static_cast<std::size_t>(frameCount), 0.0f), false};
    CompositionAudioMixer mixer(source.composition, source.audioMix ? source.audioMix() : nullptr,
                                source.sound ? source.sound() : nullptr);
    auto guard = MediaDecodeGuard::make(stallTimeout, 1);
    std::atomic<bool> torn{false};
    if (!guard->start([&torn] { torn = true; })) return std::nullopt;
    DecodedSpan span{firstSample, std::vector<float>(static_cast<std::size_t>(frameCount), 0.0f),
                     std::vector<float>(static_cast<std::size_t>(frameCount), 0.0f), true};
    std::vector<float> block(kBlockFrames * 2);
    for (std::int64_t done = 0; done < frameCount && !torn && !guard->isCancelled();) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(kBlockFrames, frameCount - done));
        mixer.mix(static_cast<double>(firstSample + done) / kRate, block.data(), n);
        guard->noteProgress();
        for (std::size_t i = 0; i < n; ++i) {
            span.left[static_cast<std::size_t>(done) + i] = block[2 * i];
            span.right[static_cast<std::size_t>(done) + i] = block[2 * i + 1];
        }
        done += static_cast<std::int64_t>(n);
    }
    const bool cancelled = guard->isCancelled() || torn;
    guard->stop();
    if (cancelled) return std::nullopt;
    return span;
}

void ScrubAudioService::cancelDecode() {
    if (decodeCancel_) *decodeCancel_ = true;
    decodeCancel_.reset();
    pendingRange_.reset();
    latestCue_.reset();
    lastCuedSample_.reset();
    lastTravel_ = Travel::forward;
}

void ScrubAudioService::stop() {
    cancelDecode();
    output_.halt();
}

void ScrubAudioService::shutdown() {
    cancelDecode();
    source_.reset();
    cache_.reset();
    output_.teardown();
}

void ScrubAudioService::applicationDeactivated() {
    cancelDecode();
    output_.teardown();
}

}  // namespace klavora::editor
