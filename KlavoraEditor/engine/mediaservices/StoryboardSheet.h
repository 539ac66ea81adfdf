#pragma once
// An overview sheet of a window of a video: frames sampled evenly across the window (at most 120),
// near-duplicates dropped, at most 36 kept, laid out six to a row as 160 x 90 tiles, each labelled
// with its time, and encoded as one JPEG. The tile times come back in sheet order.

#include "KlavoraEditor/engine/mediaservices/MediaReadBackend.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace klavora::editor {

namespace StoryboardSheet {

class RenderFault : public std::runtime_error {
public:
    explicit RenderFault(const std::string& message) : std::runtime_error(message) {}
};

struct Frame {
    double seconds = 0;
    platform::media::VideoFrame picture;
};

struct Sheet {
    std::string jpeg;
    std::vector<double> times;
};

// Throws RenderFault.
Sheet render(const std::filesystem::path& video, double start, double end, const MediaReadBackend& backend);

// "m:ss" below an hour, else "h:mm:ss", of the rounded seconds.
std::string timeLabel(double seconds);
// The brightness of the picture scaled to 8 x 8, row by row (64 values from 0 to 255).
std::optional<std::vector<float>> lumaSignature(const platform::media::VideoFrame& picture);
// The sheet of 1 to 36 frames; none when it cannot be drawn.
std::optional<platform::media::VideoFrame> compose(const std::vector<Frame>& frames);
// The sample times of a window: the step is the larger of 1 s and a 120th of the window.
std::vector<double> sampleTimes(double start, double end);

}  // namespace StoryboardSheet

}  // namespace klavora::editor
