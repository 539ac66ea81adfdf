#pragma once
// An audio sink for tests: keeps every frame written and plays them out on the steady clock, so
// callers that keep the sink filled a little ahead behave as with a real device.

#include "platform/media/audio_output.h"

#include <chrono>
#include <mutex>
#include <vector>

namespace platform::media::memory {

class MemoryAudioSink : public AudioSink {
public:
    void start(int sample_rate, int channels) override;
    void write(const float* interleaved, std::size_t frames) override;
    std::size_t buffered_frames() const override;
    void flush() override;
    void stop() override;

    // Everything written since start, interleaved.
    std::vector<float> written() const;
    int sample_rate() const;
    int channels() const;

private:
    std::size_t played_locked() const;

    mutable std::mutex mutex_;
    int rate_ = 0;
    int channels_ = 0;
    std::vector<float> written_;
    std::size_t queued_from_ = 0;  // frames written before the last flush or underrun
    std::chrono::steady_clock::time_point clock_start_;
};

}  // namespace platform::media::memory
