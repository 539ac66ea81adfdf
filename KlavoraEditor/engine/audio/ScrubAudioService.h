#pragma once
// Playhead movements turned into sound while the user scrubs or steps without playing: for each cued
// time a 2400-sample grain (50 ms at 48 kHz) around it, forwards or reversed with the direction of
// travel and shaped with 3 ms ramps, goes to the scrub output. The sound comes from a two-second
// window of the composed timeline's mix around the playhead, decoded on a private serial thread under
// a decode guard and kept until the playhead leaves it. Main thread only; decoded windows come back
// through the owner's poster and are dropped when a newer source replaced theirs.

#include "KlavoraEditor/engine/audio/ScrubOutput.h"
#include "platform/media/audio_mix.h"
#include "platform/media/audio_output.h"
#include "platform/media/composition.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace klavora::editor {

class MediaWorkQueue;

class ScrubAudioService {
public:
    static constexpr int kRate = 48000;
    static constexpr int kGrain = 2400;
    static constexpr std::int64_t kWindow = 96000;

    enum class Travel { forward, backward };
    struct Source {
        std::shared_ptr<const platform::media::Composition> composition;
        std::function<std::shared_ptr<const platform::media::AudioMix>()> audioMix;
        std::function<std::shared_ptr<platform::media::AudioSampleSource>()> sound;
        int generation = 0;
    };
    struct DecodedSpan {
        std::int64_t firstSample = 0;
        std::vector<float> left;
        std::vector<float> right;
        bool carriesAudio = true;
    };
    using Post = std::function<void(std::function<void()>)>;

    ScrubAudioService(ScrubOutput::SinkFactory sinks, Post post);
    ~ScrubAudioService();

    void setSource(std::shared_ptr<const platform::media::Composition> composition,
                   std::function<std::shared_ptr<const platform::media::AudioMix>()> audioMix,
                   std::function<std::shared_ptr<platform::media::AudioSampleSource>()> sound);
    // A playhead time; `forward` is given by frame steps, inferred while dragging.
    void cue(double seconds, std::optional<bool> forward = std::nullopt);
    void stop();
    void shutdown();
    void cancelDecode();
    // The application went to the background (or the system to sleep): silence at once.
    void applicationDeactivated();

    // Blocking (the decode thread); none when the window cannot be read.
    static std::optional<DecodedSpan> decodeWindow(const Source& source, std::int64_t firstSample, std::int64_t frameCount,
                                                   double stallTimeout = 10);
    static ScrubGrain makeGrain(std::int64_t sample, Travel travel, const DecodedSpan& span);
    static bool covers(std::int64_t first, std::int64_t length, std::int64_t sample);
    static const std::vector<float>& grainWindow();

    ScrubOutput& output() { return output_; }
    const std::optional<DecodedSpan>& cache() const { return cache_; }
    bool decodeInFlight() const { return pendingRange_.has_value(); }

private:
    struct Cue {
        std::int64_t sample = 0;
        Travel travel = Travel::forward;
    };
    void requestDecode(std::int64_t sample, const Source& source);
    void answer(const Cue& cue);

    ScrubOutput output_;
    Post post_;
    std::unique_ptr<MediaWorkQueue> decoder_;
    std::optional<Source> source_;
    int sourceGeneration_ = 0;
    std::optional<DecodedSpan> cache_;
    std::optional<Cue> latestCue_;
    std::optional<std::int64_t> lastCuedSample_;
    Travel lastTravel_ = Travel::forward;
    std::shared_ptr<std::atomic<bool>> decodeCancel_;
    std::optional<std::pair<std::int64_t, std::int64_t>> pendingRange_;  // [lower, lower + length)
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace klavora::editor
