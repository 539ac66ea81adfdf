#pragma once
// A reversed copy of a source file, made in an empty working folder: the picture reversed into
// picture.mov (ProRes) through a frame index on disk and batches decoded from the end, the sound
// reversed on its exact sample grid into sound.caf through a forward copy, and the two combined into
// reversed.mov without re-encoding. Nothing holds a whole track in memory. Blocking; one job per
// thread. Refusals are ClipDerivationError with the sentence shown to the user; media and file
// errors pass through; a cancelled job throws OperationCancelled.

#include "KlavoraEditor/core/model/MediaKind.h"
#include "platform/media/asset.h"
#include "platform/media/audio_output.h"
#include "platform/media/media_time.h"
#include "platform/media/video_composition.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace klavora::editor::SourceMediaReverser {

using Progress = std::function<void(double)>;
using IsCancelled = std::function<bool()>;

struct Result {
    std::filesystem::path url;   // reversed.mov, picture.mov or sound.caf inside the working folder
    std::int64_t sourceFrames = 0;  // the copy's length in frames at the job's rate
    MediaKind kind = MediaKind::video;
};

// The decoders the job reads through; the production ones are FFmpeg's.
struct Decoders {
    std::shared_ptr<platform::media::AssetLoader> assets;
    std::shared_ptr<platform::media::FrameSource> frames;
    std::shared_ptr<platform::media::AudioSampleSource> sound;
    static Decoders standard();
};

Result reverseSourceMedia(const std::filesystem::path& source, std::int64_t fps, const std::filesystem::path& folder,
                          const Progress& progress, const IsCancelled& isCancelled, const Decoders& decoders);

// ceil(seconds x fps), at least 1; refuses durations that are not positive and finite, rates outside
// 1 ... 120 and more than 100,000,000 frames.
std::int64_t reversalFrameCount(const platform::media::MediaTime& duration, std::int64_t fps);

// Bytes a reversal may write: two bytes a pixel of every frame plus 2,000,000 a second for sound,
// and 256 MiB kept free. `video` is the picture's natural size and nominal frame rate.
struct VideoFacts {
    double width = 0;
    double height = 0;
    double frameRate = 0;
};
double reversalSpaceNeeded(double seconds, const std::optional<VideoFacts>& video);
// Refuses when the folder's volume has less space available than the estimate.
void ensureReversalSpace(double seconds, const std::filesystem::path& folder, const std::optional<VideoFacts>& video);

// ---- The frame index: every source frame's time and duration, 32 bytes a record on disk.
struct VideoFrameTiming {
    platform::media::MediaTime time;
    platform::media::MediaTime duration;
    bool operator==(const VideoFrameTiming&) const = default;
};
struct VideoFrameIndex {
    std::filesystem::path url;
    std::int64_t count = 0;
};
// Writes the index of presentation times given in order by `nextTime` (none at the end): times
// outside [0, end) are skipped, each frame lasts until the next, the last until `end`.
VideoFrameIndex buildFrameIndex(const std::filesystem::path& url,
                                const std::function<std::optional<platform::media::MediaTime>()>& nextTime,
                                const platform::media::MediaTime& end, const Progress& progress,
                                const IsCancelled& isCancelled);
std::vector<VideoFrameTiming> readFrameIndexRange(const VideoFrameIndex& index, std::int64_t start, std::int64_t end);
// Samples paired with their timings, last frame first.
template <class Sample>
std::vector<std::pair<Sample, VideoFrameTiming>> reversedFramePairs(const std::vector<Sample>& samples,
                                                                    const std::vector<VideoFrameTiming>& timings) {
    std::vector<std::pair<Sample, VideoFrameTiming>> pairs;
    for (std::size_t k = 0; k < std::min(samples.size(), timings.size()); ++k) pairs.emplace_back(samples[k], timings[k]);
    return {pairs.rbegin(), pairs.rend()};
}

// ---- The stages.
// Frames per decoded batch: as many of `bytesPerFrame` as fit in 96 MiB, 1 ... 60.
std::int64_t framesPerBatch(std::int64_t bytesPerFrame);
void writeReversedVideo(const platform::media::AssetTrack& track, const platform::media::MediaTime& end,
                        std::int64_t fps, const std::filesystem::path& output, const Progress& progress, bool hasSound,
                        const IsCancelled& isCancelled, const Decoders& decoders);
void reverseSound(const platform::media::AssetTrack& track, const platform::media::MediaTime& end,
                  const std::filesystem::path& folder, const std::filesystem::path& output, const Progress& progress,
                  const IsCancelled& isCancelled, const Decoders& decoders);
void combinePictureAndSound(const std::filesystem::path& picture, const std::filesystem::path& sound,
                            const platform::media::MediaTime& end, const std::filesystem::path& output,
                            const IsCancelled& isCancelled);

}  // namespace klavora::editor::SourceMediaReverser
