#include "platform/media/memory/memory_audio_sink.h"

namespace platform::media::memory {

void MemoryAudioSink::start(int sample_rate, int channels) {
    std::lock_guard lock(mutex_);
    rate_ = sample_rate;
    channels_ = channels;
    written_.clear();
    queued_from_ = 0;
    clock_start_ = std::chrono::steady_clock::now();
}

std::size_t MemoryAudioSink::played_locked() const {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - clock_start_).count();
    return static_cast<std::size_t>(seconds * rate_);
}

void MemoryAudioSink::write(const float* interleaved, std::size_t frames) {
    std::lock_guard lock(mutex_);
    if (channels_ <= 0) return;
    const std::size_t total = written_.size() / static_cast<std::size_t>(channels_);
    // After an underrun the device plays on from now, like a real one.
    if (queued_from_ + played_locked() > total) {
        queued_from_ = total;
        clock_start_ = std::chrono::steady_clock::now();
    }
    written_.insert(written_.end(), interleaved, interleaved + frames * static_cast<std::size_t>(channels_));
}

std::size_t MemoryAudioSink::buffered_frames() const {
    std::lock_guard lock(mutex_);
    if (channels_ <= 0) return 0;
    const std::size_t total = written_.size() / static_cast<std::size_t>(channels_);
    const std::size_t played = queued_from_ + played_locked();
    return played >= total ? 0 : total - played;
}

void MemoryAudioSink::flush() {
    std::lock_guard lock(mutex_);
    if (channels_ > 0) queued_from_ = written_.size() / static_cast<std::size_t>(channels_);
    clock_start_ = std::chrono::steady_clock::now();
}

void MemoryAudioSink::stop() { flush(); }

std::vector<float> MemoryAudioSink::written() const {
    std::lock_guard lock(mutex_);
    return written_;
}

int MemoryAudioSink::sample_rate() const {
    std::lock_guard lock(mutex_);
    return rate_;
}

int MemoryAudioSink::channels() const {
    std::lock_guard lock(mutex_);
    return channels_;
}

}  // namespace platform::media::memory
