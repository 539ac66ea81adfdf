#include "KlavoraEditor/engine/export/WideGamutWriter.h"

#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/engine/audio/CompositionAudioMixer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

namespace klavora::editor {

namespace WideGamutWriter {

namespace {

// Scene light of the SDR white: HLG's reference white (75 % signal).
constexpr double kReferenceWhite = 0.2647;

double hlgOETF(double e) {
    constexpr double a = 0.17883277, b = 0.28466892, c = 0.55991073;
    e = std::max(e, 0.0);
    return e <= 1.0 / 12 ? std::sqrt(3 * e) : a * std::log(12 * e - b) + c;
}

// BT.709 signal to scene-linear light, one entry per 8-bit code.
const std::array<double, 256>& linearOf() {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double v = i / 255.0;
            t[static_cast<std::size_t>(i)] = v < 0.081 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1 / 0.45);
        }
        return t;
    }();
    return table;
}

// HLG signal of a scene-linear value in 0 ... 1, sampled finely.
double hlgSignal(double linear) {
    static const std::vector<double> table = [] {
        std::vector<double> t(4097);
        for (std::size_t i = 0; i < t.size(); ++i) t[i] = hlgOETF(static_cast<double>(i) / 4096);
        return t;
    }();
    const double position = std::clamp(linear, 0.0, 1.0) * 4096;
    const std::size_t i = std::min<std::size_t>(static_cast<std::size_t>(position), 4095);
    const double f = position - static_cast<double>(i);
    return table[i] + (table[i + 1] - table[i]) * f;
}

// The first failure recorded by a lane; later ones are dropped.
class FirstFailureLatch {
public:
    void record(const std::string& text) {
        std::lock_guard lock(lock_);
        if (!stored_) stored_ = text;
    }
    std::optional<std::string> stored() const {
        std::lock_guard lock(lock_);
        return stored_;
    }

private:
    mutable std::mutex lock_;
    std::optional<std::string> stored_;
};

}  // namespace

platform::media::PlanarPicture10 convertToHLG(const platform::media::VideoFrame& frame) {
    platform::media::PlanarPicture10 out;
    const int w = frame.width, h = frame.height;
    out.width = w;
    out.height = h;
    out.y.resize(static_cast<std::size_t>(w * h));
    const int cw = w / 2, ch = h / 2;
    out.cb.assign(static_cast<std::size_t>(cw * ch), 512);
    out.cr.assign(static_cast<std::size_t>(cw * ch), 512);
    std::vector<double> cbSum(static_cast<std::size_t>(cw * ch), 0), crSum(static_cast<std::size_t>(cw * ch), 0);
    const auto& linear = linearOf();
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = frame.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.stride);
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = row + x * 4;
            const double r = linear[p[2]], g = linear[p[1]], b = linear[p[0]];
            // BT.709 primaries to BT.2020, then the SDR white placed at HLG's reference white.
            const double r2 = (0.6274 * r + 0.3293 * g + 0.0433 * b) * kReferenceWhite;
            const double g2 = (0.0691 * r + 0.9195 * g + 0.0114 * b) * kReferenceWhite;
            const double b2 = (0.0164 * r + 0.0880 * g + 0.8956 * b) * kReferenceWhite;
            const double rs = hlgSignal(r2), gs = hlgSignal(g2), bs = hlgSignal(b2);
            const double luma = 0.2627 * rs + 0.6780 * gs + 0.0593 * bs;
            out.y[static_cast<std::size_t>(y * w + x)] = static_cast<std::uint16_t>(std::clamp(std::lround(64 + 876 * luma), 64L, 940L));
            if (x / 2 < cw && y / 2 < ch) {
                const std::size_t c = static_cast<std::size_t>((y / 2) * cw + x / 2);
                cbSum[c] += (bs - luma) / 1.8814;
                crSum[c] += (rs - luma) / 1.4746;
            }
        }
    }
    for (std::size_t c = 0; c < cbSum.size(); ++c) {
        out.cb[c] = static_cast<std::uint16_t>(std::clamp(std::lround(512 + 896 * cbSum[c] / 4), 64L, 960L));
        out.cr[c] = static_cast<std::uint16_t>(std::clamp(std::lround(512 + 896 * crSum[c] / 4), 64L, 960L));
    }
    return out;
}

std::vector<std::string> exportMovie(const CompositionRender& render, const std::filesystem::path& outputURL,
                                     platform::media::MovieWriterFactory& writers, const std::function<void(double)>& onProgress,
                                     const CancellationToken& cancellation) {
    cancellation.check();
    const double total = static_cast<double>(render.frameCount) * render.frameDuration.seconds();
    if (!render.composition || render.composition->tracks(platform::media::MediaType::video).empty())
        throw WideGamutExportError("the asset has no video track");
    std::error_code ignored;
    std::filesystem::remove(outputURL, ignored);
    platform::media::VideoEncoding video;
    video.codec = platform::media::VideoCodec::hevc_main10;
    video.width = static_cast<int>(render.renderSize.width);
    video.height = static_cast<int>(render.renderSize.height);
    video.frame_duration = render.frameDuration;
    video.color = {"bt2020", "arib-std-b67", "bt2020nc"};
    std::vector<std::string> warnings;
    std::unique_ptr<platform::media::MovieWriter> writer;
    const bool sound = render.hasSound() && render.sound;
    try {
        writer = writers.open(outputURL.string(), platform::media::Container::mov, video,
                              sound ? std::optional(platform::media::AudioEncoding{}) : std::nullopt);
    } catch (const std::exception& error) {
        if (!sound) throw WideGamutExportError(std::string("writer could not start: ") + error.what());
        // The picture alone may still be written.
        writer = writers.open(outputURL.string(), platform::media::Container::mov, video, std::nullopt);
        EditorLog::write(EditorLog::Level::error, "delivery",
                         "hdr export: could not attach audio I/O (reader.canAdd=true writer.canAdd=false), so the export runs without audio");
        warnings.push_back("The HDR delivery has no audio because the audio mix could not be attached to the encoder.");
    }
    const bool withSound = sound && warnings.empty();

    FirstFailureLatch failure;
    std::atomic<bool> cancelled{false};
    CompositionFramePump pump(render);
    std::thread watchdog([&] {
        // Ends the lanes within a quarter second of a cancellation.
        while (!cancelled) {
            if (cancellation.isCancelled()) {
                cancelled = true;
                pump.cancel();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    std::thread audioLane;
    if (withSound) {
        audioLane = std::thread([&] {
            try {
                for (int64_t index = 0; index < render.frameCount && !cancelled && !failure.stored(); ++index) {
                    const auto samples = render.mix(index);
                    writer->write_audio(samples.data(), samples.size() / 2);
                }
            } catch (const std::exception&) {
                failure.record("an audio sample could not be appended");
                pump.cancel();
            }
        });
    }
    double lastReported = -1;
    try {
        while (!cancelled && !failure.stored()) {
            auto frame = pump.next();
            if (!frame) break;
            const auto time = render.relativeTime(frame->index);
            writer->write_video(convertToHLG(*frame->picture), time);
            const double seconds = time.seconds();
            if (onProgress && total > 0 && std::isfinite(seconds) && seconds - lastReported >= 0.25) {
                lastReported = seconds;
                onProgress(std::clamp(seconds / total, 0.0, 1.0));
            }
        }
    } catch (const std::exception&) {
        failure.record("a frame could not be appended");
    }
    if (audioLane.joinable()) audioLane.join();
    const bool wasCancelled = cancellation.isCancelled();
    cancelled = true;
    watchdog.join();
    if (wasCancelled) throw TaskCancelled();
    if (const auto latched = failure.stored()) throw WideGamutExportError(*latched);
    try {
        writer->finish();
    } catch (const std::exception& error) {
        throw WideGamutExportError(error.what());
    }
    return warnings;
}

}  // namespace WideGamutWriter

}  // namespace klavora::editor
