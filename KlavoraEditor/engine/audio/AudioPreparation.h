#pragma once
// Audio of a source range for the audio tools: decoded in chunks of 2 seconds at a fixed rate and
// channel count, every buffer handed to a consumer, missing audio padded with silence so that exactly
// round(end x rate) - round(start x rate) frames arrive; progress after every chunk, and a checkpoint
// before every chunk through which the caller holds the work back or stops it. Each chunk's read runs
// on the analysis queue under a decode guard. Also the consumers of the tools: speech levels for
// ducking, music for beat detection, and the noise-suppressed copy of voice cleanup.

#include "KlavoraEditor/engine/audio/MusicBeatDetector.h"
#include "KlavoraEditor/engine/audio/SpeechPresence.h"
#include "KlavoraEditor/engine/mediaservices/AudioTrackReader.h"
#include "KlavoraEditor/engine/mediaservices/MediaReadBackend.h"
#include "platform/media/movie_writer.h"

#include <filesystem>
#include <functional>
#include <vector>

namespace klavora::editor {

namespace AudioPreparation {

using Checkpoint = std::function<void()>;  // throws to stop (OperationCancelled)
using Progress = std::function<void(double)>;
using Consumer = std::function<void(PcmBuffer&)>;

void decodeRange(const std::filesystem::path& url, int channelCount, double sampleRate, double start, double end,
                 const Checkpoint& checkpoint, const Progress& progress, const Consumer& consume,
                 const MediaReadBackend& backend);

// Speech levels for ducking: 512-sample blocks of the first channel, one dBFS level each.
struct SpeechFraming {
    std::vector<float> pending;
    std::vector<float> levels;
};
void feedSpeech(PcmBuffer& buffer, SpeechFraming& framing);
void appendSpeechLevel(const std::vector<float>& block, SpeechFraming& framing);
// The speech spans of the levels (a partial block counted), moved by `offset` and cut at `limit`.
std::vector<SpeechPresence::Span> speechSpans(SpeechFraming& framing, double offset, double limit);

// Beat detection: the first channel into the detector; beats moved by `offset` seconds.
void feedMusic(PcmBuffer& buffer, MusicBeatDetector& detector);
std::vector<double> beatTimes(MusicBeatDetector& detector, double sensitivity, double offset);

// Voice cleanup of one source into `output` (AAC at 48 kHz in the source's channel count); `progress`
// gets (index + fraction) / count.
void prepareVoiceCleanup(const std::filesystem::path& source, const std::filesystem::path& output,
                         const Checkpoint& checkpoint, const Progress& progress, std::size_t index, std::size_t count,
                         const MediaReadBackend& backend, platform::media::MovieWriterFactory& writers);

}  // namespace AudioPreparation

}  // namespace klavora::editor
