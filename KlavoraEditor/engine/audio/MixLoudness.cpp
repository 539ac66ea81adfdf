#include "KlavoraEditor/engine/audio/MixLoudness.h"

#include "KlavoraEditor/core/model/ClipDerivationError.h"
#include "KlavoraEditor/engine/audio/CompositionAudioMixer.h"
#include "KlavoraEditor/engine/mediaservices/MediaDecode.h"
#include "KlavoraEditor/engine/mediaservices/MediaDecodeGuard.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace klavora::editor::MixLoudness {

namespace {

constexpr int kRate = 48000;
constexpr std::int64_t kChunkFrames = 480000;
constexpr std::size_t kBlockFrames = 4096;

// A read cancelled by its guard while the measurement itself was not.
struct Stalled {};

// What one chunk's read owns, so that a wedged read can be left behind.
struct ChunkRead {
    CompositionAudioMixer mixer;
    std::shared_ptr<MediaDecodeGuard> guard;
    std::atomic<bool> torn{false};
    Window window;
};

Window readWindow(std::int64_t start, std::int64_t end, const MixSource& source, double stallTimeout,
                  const std::function<bool()>& isCancelled) {
    auto read = std::make_shared<ChunkRead>(ChunkRead{
        CompositionAudioMixer(source.composition, source.audioMix, source.sound ? source.sound() : nullptr),
        MediaDecodeGuard::make(stallTimeout, 30), {}, {}});
    if (!read->guard->start([read = std::weak_ptr<ChunkRead>(read)] {
            if (auto strong = read.lock()) strong->torn = true;
        }))
        throw OperationCancelled();
    auto abandon = [&] {
        if (isCancelled && isCancelled()) read->guard->cancel();
        return read->guard->isCancelled();
    };
    try {
        runAbandonable(MediaDecode::analysisQueue(), abandon, [read, start, end] {
            const auto count = static_cast<std::size_t>(end - start);
            read->window.left.assign(count, 0.0f);
            read->window.right.assign(count, 0.0f);
            std::vector<float> block(kBlockFrames * 2);
            for (std::size_t done = 0; done < count && !read->torn && !read->guard->isCancelled();) {
                const std::size_t n = std::min(kBlockFrames, count - done);
                read->mixer.mix(static_cast<double>(start + static_cast<std::int64_t>(done)) / kRate, block.data(), n);
                read->guard->noteProgress();
                for (std::size_t i = 0; i < n; ++i) {
                    read->window.left[done + i] = block[2 * i];
                    read->window.right[done + i] = block[2 * i + 1];
                }
                done += n;
            }
        });
    } catch (const OperationCancelled&) {
        const bool stalled = read->guard->wasStalled();
        read->guard->stop();
        if (stalled && !(isCancelled && isCancelled())) throw Stalled{};
        throw;
    }
    const bool cancelled = read->guard->isCancelled() || read->torn;
    const bool stalled = read->guard->wasStalled();
    read->guard->stop();
    if (cancelled) {
        if (stalled && !(isCancelled && isCancelled())) throw Stalled{};
        throw OperationCancelled();
    }
    return std::move(read->window);
}

}  // namespace

platform::loudness::LoudnessFigures measure(const MixSource& source, const std::function<void()>& checkpoint,
                                            const std::function<void(double)>& progress, double stallTimeout) {
    return measureCancellable(source, checkpoint, progress, {}, stallTimeout);
}

platform::loudness::LoudnessFigures measureCancellable(const MixSource& source, const std::function<void()>& checkpoint,
                                                       const std::function<void(double)>& progress,
                                                       const std::function<bool()>& isCancelled, double stallTimeout) {
    auto meter = platform::loudness::makeLoudnessMeter(2, kRate);
    const auto tracks = source.composition ? source.composition->tracks(platform::media::MediaType::audio)
                                           : std::vector<std::shared_ptr<const platform::media::CompositionTrack>>{};
    std::int64_t trackEnd = 0;
    for (const auto& track : tracks) {
        const double seconds = track->time_range().end().seconds();
        if (std::isfinite(seconds)) trackEnd = std::max(trackEnd, static_cast<std::int64_t>(std::ceil(seconds * kRate)));
    }
    const std::int64_t total = source.frameCount;
    for (std::int64_t position = 0; position < total;) {
        if (checkpoint) checkpoint();
        const std::int64_t end = std::min(position + kChunkFrames, total);
        if (!tracks.empty() && position < trackEnd) {
            Window window;
            for (int attempt = 0;; ++attempt) {
                try {
                    window = readWindow(position, end, source, stallTimeout, isCancelled);
                    break;
                } catch (const Stalled&) {
                    if (attempt == 1)
                        throw ClipDerivationError("The mix stopped producing sound while it was measured. Nothing was changed; try again.");
                    if (checkpoint) checkpoint();
                }
            }
            runUnchecked(MediaDecode::analysisQueue(), [&] {
                std::vector<float> interleaved(window.left.size() * 2);
                for (std::size_t i = 0; i < window.left.size(); ++i) {
                    interleaved[2 * i] = window.left[i];
                    interleaved[2 * i + 1] = window.right[i];
                }
                meter->addFrames(interleaved.data(), window.left.size());
            });
        } else {
            runUnchecked(MediaDecode::analysisQueue(), [&] {
                const std::vector<float> silence(static_cast<std::size_t>(end - position) * 2, 0.0f);
                meter->addFrames(silence.data(), static_cast<std::size_t>(end - position));
            });
        }
        if (progress) progress(static_cast<double>(end) / static_cast<double>(total));
        position = end;
    }
    if (isCancelled && isCancelled()) throw OperationCancelled();
    return meter->figures();
}

}  // namespace klavora::editor::MixLoudness
