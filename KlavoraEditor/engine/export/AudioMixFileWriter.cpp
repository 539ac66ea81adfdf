#include "KlavoraEditor/engine/export/AudioMixFileWriter.h"

#include "KlavoraEditor/engine/delivery/DeliveryErrors.h"
#include "KlavoraEditor/engine/delivery/DeliveryRequests.h"
#include "KlavoraEditor/engine/delivery/StagedDelivery.h"
#include "KlavoraEditor/engine/mediaservices/MediaDecodeGuard.h"
#include "KlavoraEditor/engine/export/VideoDeliveryTransaction.h"
#include "KlavoraEditor/engine/audio/CompositionAudioMixer.h"

#include <atomic>
#include <cmath>
#include <future>
#include <mutex>
#include <thread>

namespace klavora::editor {

namespace AudioMixFileWriter {

namespace {

constexpr int kRate = 48000;
constexpr std::size_t kCapacity = 4096;

}  // namespace

void write(std::shared_ptr<const platform::media::Composition> composition,
           std::shared_ptr<const platform::media::AudioMix> audioMix, const platform::media::MediaTimeRange& timeRange,
           AudioDeliveryFormat format, const std::filesystem::path& url, const std::function<void(double)>& progress,
           const ExportBackend& backend, const CancellationToken& cancellation, double stallTimeoutSeconds) {
    cancellation.check();
    if (!composition || composition->tracks(platform::media::MediaType::audio).empty()) throw AudioDeliveryError::noAudio();
    const double seconds = timeRange.duration().seconds() * kRate;
    if (!(std::isfinite(seconds) && seconds > 0 && seconds < 9.2e18)) {
        if (std::isfinite(seconds) && seconds == 0) {
            // An empty range still gives a file, of no samples.
        } else {
            throw AudioDeliveryError::failed("the export duration is not valid");
        }
    }
    const std::int64_t total = std::llround(std::max(seconds, 0.0));
    platform::media::AudioEncoding encoding;
    encoding.codec = format == AudioDeliveryFormat::wav ? platform::media::AudioCodec::pcm_s16le : platform::media::AudioCodec::aac;
    auto writer = backend.writers->open(url.string(),
                                        format == AudioDeliveryFormat::wav ? platform::media::Container::wav : platform::media::Container::m4a,
                                        std::nullopt, encoding);
    // The mix runs on a thread of its own so the watchdog can give up on it when it stops moving; what
    // it uses lives as long as it does.
    struct Copy {
        Copy(std::unique_ptr<platform::media::MovieWriter> w, CompositionAudioMixer m, double stallTimeout)
            : writer(std::move(w)), mixer(std::move(m)), guard(MediaDecodeGuard::make(stallTimeout, 1)) {}
        std::unique_ptr<platform::media::MovieWriter> writer;
        CompositionAudioMixer mixer;
        std::shared_ptr<MediaDecodeGuard> guard;
        std::atomic<std::int64_t> written{0};
        std::atomic<bool> stop{false};
    };
    auto state = std::make_shared<Copy>(std::move(writer), CompositionAudioMixer(composition, audioMix, backend.sound()),
                                        stallTimeoutSeconds);
    const double start = timeRange.start().seconds();
    if (!state->guard->start([state = std::weak_ptr<Copy>(state)] {
            if (auto strong = state.lock()) strong->stop = true;
        }))
        throw TaskCancelled();
    auto copy = std::async(std::launch::async, [state, start, total, progress] {
        std::vector<float> buffer(kCapacity * 2);
        int lastPercent = -1;
        while (state->written < total) {
            if (state->stop || state->guard->isCancelled()) throw TaskCancelled();
            const std::int64_t done = state->written;
            const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(kCapacity, total - done));
            state->mixer.mix(start + static_cast<double>(done) / kRate, buffer.data(), n);
            state->guard->noteProgress();
            if (state->stop || state->guard->isCancelled()) throw TaskCancelled();
            state->writer->write_audio(buffer.data(), n);
            state->written += static_cast<std::int64_t>(n);
            const double fraction = static_cast<double>(state->written.load()) / static_cast<double>(total);
            const int percent = static_cast<int>(fraction * 100);
            if (percent != lastPercent) {
                lastPercent = percent;
                if (progress) progress(fraction);
            }
        }
        state->writer->finish();
    });
    while (copy.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        if (cancellation.isCancelled()) state->guard->cancel();
        if (state->guard->wasStalled()) break;
    }
    if (state->guard->wasStalled() && !cancellation.isCancelled()) {
        // The mix thread is wedged in a decoder; it ends on its own and finds the stop flag.
        std::thread([copy = std::move(copy)]() mutable {
            try {
                copy.get();
            } catch (...) {
            }
        }).detach();
        throw AudioDeliveryError::stalled(static_cast<double>(state->written.load()) / kRate, 30);
    }
    try {
        copy.get();
    } catch (...) {
        state->guard->stop();
        if (cancellation.isCancelled()) throw TaskCancelled();
        throw;
    }
    state->guard->stop();
    if (cancellation.isCancelled()) throw TaskCancelled();
}

}  // namespace AudioMixFileWriter

DeliveryRunReport runAudioDelivery(const AudioDeliveryRequest& request, const DeliveryRunCallbacks& callbacks,
                                   const ExportBackend& backend) {
    callbacks.checkCancellation();
    const Timeline& timeline = request.timeline;
    const int64_t end = timelineEndFrame(timeline.tracks);
    int64_t first = 0, last = end;
    if (request.range) {
        DeliveryRange::validate(timeline, *request.range);
        first = request.range->start;
        last = request.range->end;
    } else if (timeline.fps <= 0 || end <= 0) {
        throw AudioDeliveryError::noAudio();
    }
    requireAudibleAudio(timeline, first, last, request.missingMediaRefs, request.resolveTimeline);
    const PreparedAudioDelivery prepared = VideoDelivery::prepareAudioDelivery(request, callbacks, backend);
    const auto fps = static_cast<std::int32_t>(timeline.fps);
    const platform::media::MediaTimeRange range(platform::media::MediaTime(first, fps), platform::media::MediaTime(last - first, fps));
    runStagedDelivery(request.outputURL, request.overwriteExisting, request.preLandCheck, callbacks,
                      [&](const std::filesystem::path& staging, const CancellationToken& token) {
                          callbacks.setPhase(DeliveryPhase::exporting);
                          AudioMixFileWriter::write(prepared.composition, prepared.audioMix, range, request.format, staging,
                                                    callbacks.setProgress, backend, token);
                      });
    return prepared.report;
}

}  // namespace klavora::editor
