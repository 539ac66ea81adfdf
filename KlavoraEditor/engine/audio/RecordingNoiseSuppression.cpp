#include "KlavoraEditor/engine/audio/RecordingNoiseSuppression.h"

#include "KlavoraEditor/core/model/ClipDerivationError.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {

namespace {

constexpr std::size_t kFrame = NoiseSuppressor::kFrame;

}  // namespace

RecordingNoiseSuppression::RecordingNoiseSuppression(const std::filesystem::path& output, int channels,
                                                     platform::media::MovieWriterFactory& writers)
    : channels_(channels), pending_(static_cast<std::size_t>(std::max(channels, 0))) {
    for (int c = 0; c < channels; ++c) {
        auto suppressor = NoiseSuppressor::makeSpeex();
        if (!suppressor) throw ClipDerivationError("Voice cleanup could not allocate its model.");
        suppressors_.push_back(std::move(suppressor));
    }
    platform::media::AudioEncoding encoding;
    encoding.codec = platform::media::AudioCodec::aac;
    encoding.sample_rate = NoiseSuppressor::kSampleRate;
    encoding.channels = channels;
    encoding.bit_rate = channels == 1 ? 96000 : 160000;
    writer_ = writers.open(output.string(), platform::media::Container::m4a, std::nullopt, encoding);
}

void RecordingNoiseSuppression::process(const PcmBuffer& buffer) {
    if (!writer_) throw ClipDerivationError("Voice cleanup could not start.");
    if (buffer.sampleRate != NoiseSuppressor::kSampleRate || static_cast<int>(buffer.channels.size()) != channels_)
        throw ClipDerivationError("The microphone format changed during cleanup.");
    for (int c = 0; c < channels_; ++c)
        pending_[static_cast<std::size_t>(c)].insert(pending_[static_cast<std::size_t>(c)].end(),
                                                     buffer.channels[static_cast<std::size_t>(c)].begin(),
                                                     buffer.channels[static_cast<std::size_t>(c)].end());
    received_ += static_cast<std::int64_t>(buffer.frames());
    cleanFrames(false);
}

void RecordingNoiseSuppression::cleanFrames(bool flushPartial) {
    const std::size_t available = pending_.front().size();
    std::size_t frames = available / kFrame * kFrame;
    if (flushPartial && available > frames) {
        for (auto& channel : pending_) channel.resize(frames + kFrame, 0.0f);
        frames += kFrame;
    }
    if (frames == 0) return;
    std::vector<float> interleaved(frames * static_cast<std::size_t>(channels_));
    for (int c = 0; c < channels_; ++c) {
        auto& samples = pending_[static_cast<std::size_t>(c)];
        for (std::size_t at = 0; at < frames; at += kFrame) suppressors_[static_cast<std::size_t>(c)]->processFrame(&samples[at]);
        for (std::size_t i = 0; i < frames; ++i) interleaved[i * static_cast<std::size_t>(channels_) + static_cast<std::size_t>(c)] = samples[i];
        samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(frames));
    }
    // Padding of the last frame is not part of the recording.
    const std::size_t keep = flushPartial ? static_cast<std::size_t>(received_ - written_) : frames;
    writer_->write_audio(interleaved.data(), std::min(keep, frames));
    written_ += static_cast<std::int64_t>(std::min(keep, frames));
}

void RecordingNoiseSuppression::finish() {
    if (!writer_) throw ClipDerivationError("Voice cleanup could not start.");
    cleanFrames(true);
    if (written_ != received_) {
        abandon();
        throw ClipDerivationError("Voice cleanup did not preserve the microphone timing.");
    }
    auto writer = std::move(writer_);
    writer->finish();
}

void RecordingNoiseSuppression::abandon() { writer_.reset(); }

}  // namespace klavora::editor
