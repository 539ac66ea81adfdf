#pragma once
// Reading the sound of one audio track over a time range as an asset reader does: buffer by buffer
// (up to 4096 frames of non-interleaved floats at a chosen rate, or the track's own), with a status
// and a cancel that any thread may call. The drain is the read loop every audio decode of the media
// services follows under its decode guard.

#include "KlavoraEditor/engine/mediaservices/MediaDecodeGuard.h"
#include "platform/media/asset.h"
#include "platform/media/audio_output.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace klavora::editor {

// Decoded sound: one vector of samples per channel, all of one length.
struct PcmBuffer {
    double presentationSeconds = 0;
    double sampleRate = 0;
    std::vector<std::vector<float>> channels;
    std::size_t frames() const { return channels.empty() ? 0 : channels.front().size(); }
};

class AudioTrackReader {
public:
    enum class Status { unknown, reading, completed, failed, cancelled };

    // Reads [start, end) seconds of the track (never past its end) at `sampleRate` (none: the track's
    // own) as `channels` channels (at least 1).
    AudioTrackReader(std::shared_ptr<const platform::media::AssetTrack> track,
                     std::shared_ptr<platform::media::AudioSampleSource> source, std::optional<double> sampleRate,
                     int channels, double start, double end);

    bool startReading();
    // The next buffer; none at the end, after a failure or after a cancel.
    std::optional<PcmBuffer> next();
    void cancelReading();
    Status status() const;
    std::string error() const;

private:
    std::shared_ptr<const platform::media::AssetTrack> track_;
    std::shared_ptr<platform::media::AudioSampleSource> source_;
    double rate_;
    int channels_;
    std::int64_t first_ = 0;
    std::int64_t end_ = 0;
    std::int64_t position_ = 0;
    std::atomic<bool> cancelled_{false};
    mutable std::mutex mutex_;
    Status status_ = Status::unknown;
    std::string error_;
};

namespace PCMTrackDrain {

class DrainError : public std::runtime_error {
public:
    enum class Kind { noAudioTrack, readFailed };
    static DrainError noAudioTrack(const std::string& fileName) { return DrainError(Kind::noAudioTrack, fileName); }
    static DrainError readFailed(const std::string& reason) { return DrainError(Kind::readFailed, reason); }
    Kind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }

private:
    DrainError(Kind kind, const std::string& detail)
        : std::runtime_error(kind == Kind::noAudioTrack ? detail + " has no audio track." : detail), kind_(kind), detail_(detail) {}
    Kind kind_;
    std::string detail_;
};

// Starts the reader under the guard, hands every buffer to `consume` and judges the end: a failed
// reader gives readFailed, a cancelled guard or reader OperationCancelled; the guard is stopped on
// every path once started.
void drain(AudioTrackReader& reader, MediaDecodeGuard& guard, const std::function<void(PcmBuffer&)>& consume);

}  // namespace PCMTrackDrain

}  // namespace klavora::editor
