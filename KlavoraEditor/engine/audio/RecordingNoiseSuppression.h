#pragma once
// A noise-suppressed copy of sound written as it arrives: 48 kHz float buffers of one or two channels
// are cleaned in 480-sample frames, one suppressor per channel, and appended to an AAC file (96 kbit/s
// mono, 160 kbit/s stereo). Finishing pads the last partial frame, checks that exactly as many frames
// were written as received, and closes the file; abandoning closes it as it is.

#include "KlavoraEditor/engine/audio/NoiseSuppressor.h"
#include "KlavoraEditor/engine/mediaservices/AudioTrackReader.h"
#include "platform/media/movie_writer.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace klavora::editor {

class RecordingNoiseSuppression {
public:
    // Throws ClipDerivationError "Voice cleanup could not allocate its model." or the writer's error.
    RecordingNoiseSuppression(const std::filesystem::path& output, int channels,
                              platform::media::MovieWriterFactory& writers);
    // Throws ClipDerivationError "The microphone format changed during cleanup." for another format.
    void process(const PcmBuffer& buffer);
    // Throws ClipDerivationError "Voice cleanup did not preserve the microphone timing." on a mismatch.
    void finish();
    // Closes the output without finishing it.
    void abandon();
    bool isOpen() const { return writer_ != nullptr; }

private:
    void cleanFrames(bool flushPartial);

    int channels_;
    std::vector<std::unique_ptr<NoiseSuppressor>> suppressors_;
    std::unique_ptr<platform::media::MovieWriter> writer_;
    std::vector<std::vector<float>> pending_;  // per channel, fewer than a frame after each call
    std::int64_t received_ = 0;
    std::int64_t written_ = 0;
};

}  // namespace klavora::editor
