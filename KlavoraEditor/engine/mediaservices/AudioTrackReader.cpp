#include "KlavoraEditor/engine/mediaservices/AudioTrackReader.h"

#include "KlavoraEditor/core/model/ClipDerivationError.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {

namespace {

constexpr std::size_t kBufferFrames = 4096;

}  // namespace

AudioTrackReader::AudioTrackReader(std::shared_ptr<const platform::media::AssetTrack> track,
                                   std::shared_ptr<platform::media::AudioSampleSource> source,
                                   std::optional<double> sampleRate, int channels, double start, double end)
    : track_(std::move(track)), source_(std::move(source)), channels_(std::max(channels, 1)) {
    const auto& format = track_->audio_format();
    rate_ = sampleRate.value_or(format && format->sample_rate > 0 ? format->sample_rate : 48000);
    double stop = end;
    if (track_->time_range().is_numeric()) stop = std::min(stop, track_->time_range().end().seconds());
    first_ = static_cast<std::int64_t>(std::llround(std::max(start, 0.0) * rate_));
    end_ = std::max(first_, static_cast<std::int64_t>(std::llround(stop * rate_)));
    position_ = first_;
}

bool AudioTrackReader::startReading() {
    std::lock_guard lock(mutex_);
    if (status_ != Status::unknown) return false;
    if (!source_ || !std::isfinite(rate_) || rate_ < 1) {
        status_ = Status::failed;
        error_ = "The reader could not start";
        return false;
    }
    status_ = cancelled_ ? Status::cancelled : Status::reading;
    return status_ == Status::reading;
}

std::optional<PcmBuffer> AudioTrackReader::next() {
    {
        std::lock_guard lock(mutex_);
        if (status_ != Status::reading) return std::nullopt;
        if (cancelled_) {
            status_ = Status::cancelled;
            return std::nullopt;
        }
        if (position_ >= end_) {
            status_ = Status::completed;
            return std::nullopt;
        }
    }
    const std::size_t frames = static_cast<std::size_t>(std::min<std::int64_t>(kBufferFrames, end_ - position_));
    std::vector<float> interleaved(frames * static_cast<std::size_t>(channels_));
    const int rate = static_cast<int>(std::lround(rate_));
    try {
        source_->read(*track_, platform::media::MediaTime(position_, rate), rate, channels_, interleaved.data(), frames);
    } catch (const std::exception& error) {
        std::lock_guard lock(mutex_);
        status_ = Status::failed;
        error_ = error.what();
        return std::nullopt;
    }
    PcmBuffer buffer;
    buffer.presentationSeconds = static_cast<double>(position_) / rate_;
    buffer.sampleRate = rate_;
    buffer.channels.assign(static_cast<std::size_t>(channels_), std::vector<float>(frames));
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < static_cast<std::size_t>(channels_); ++c)
            buffer.channels[c][i] = interleaved[i * static_cast<std::size_t>(channels_) + c];
    std::lock_guard lock(mutex_);
    position_ += static_cast<std::int64_t>(frames);
    if (cancelled_) {
        status_ = Status::cancelled;
        return std::nullopt;
    }
    return buffer;
}

void AudioTrackReader::cancelReading() {
    cancelled_ = true;
    std::lock_guard lock(mutex_);
    if (status_ == Status::reading || status_ == Status::unknown) status_ = Status::cancelled;
}

AudioTrackReader::Status AudioTrackReader::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::string AudioTrackReader::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

namespace PCMTrackDrain {

void drain(AudioTrackReader& reader, MediaDecodeGuard& guard, const std::function<void(PcmBuffer&)>& consume) {
    if (!reader.startReading()) {
        const std::string reason = reader.error();
        throw DrainError::readFailed(reason.empty() ? "The reader could not start" : reason);
    }
    if (!guard.start([&reader] { reader.cancelReading(); })) {
        reader.cancelReading();
        throw OperationCancelled();
    }
    while (!guard.isCancelled()) {
        auto buffer = reader.next();
        if (!buffer) break;
        guard.noteProgress();
        try {
            consume(*buffer);
        } catch (...) {
            guard.stop();
            throw;
        }
    }
    const auto status = reader.status();
    const bool cancelled = guard.isCancelled() || status == AudioTrackReader::Status::cancelled;
    guard.stop();
    if (status == AudioTrackReader::Status::failed) {
        const std::string reason = reader.error();
        throw DrainError::readFailed(reason.empty() ? "The read failed" : reason);
    }
    if (cancelled) throw OperationCancelled();
}

}  // namespace PCMTrackDrain

}  // namespace klavora::editor
