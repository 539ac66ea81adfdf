#pragma once
// The ffmpeg program as an encoder fed raw BGRA pictures on its standard input: the caller names the
// output (codec, container, extra inputs); pictures go in one after another at a constant rate.
// A failure of ffmpeg surfaces as MediaError with its last error line. One thread at a time.

#include "platform/media/video_composition.h"
#include "platform/process/process.h"

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace klavora::editor {

class FfmpegEncoderPipe {
public:
    // Pictures of width x height at `rate` frames per second (a rational such as "30" or "30000/1001").
    // `beforeInput` goes before the picture input, `afterInput` after it (more inputs, then the output).
    FfmpegEncoderPipe(int width, int height, const std::string& rate, const std::vector<std::string>& beforeInput,
                      const std::vector<std::string>& afterInput);
    ~FfmpegEncoderPipe();
    FfmpegEncoderPipe(const FfmpegEncoderPipe&) = delete;
    FfmpegEncoderPipe& operator=(const FfmpegEncoderPipe&) = delete;

    // A picture of the pipe's size (larger rows are cut, a smaller picture is refused).
    void write(const platform::media::VideoFrame& frame);
    // Ends the input and waits for ffmpeg to complete the output.
    void finish();
    // Stops ffmpeg at once; the output is left incomplete.
    void cancel();

private:
    [[noreturn]] void fail(const std::string& fallback);

    int width_;
    int height_;
    platform::process::Child child_;
    std::thread errorReader_;
    std::mutex errorMutex_;
    std::string errorTail_;
    bool done_ = false;
};

}  // namespace klavora::editor
