#include "KlavoraEditor/engine/derived/FfmpegEncoderPipe.h"

#include "platform/media/ffmpeg/ffmpeg_program.h"
#include "platform/media/media_error.h"

#include <csignal>
#include <string_view>

#include <unistd.h>

namespace klavora::editor {

using platform::media::MediaError;
using platform::process::Stdio;
namespace ffmpeg = platform::media::ffmpeg;

FfmpegEncoderPipe::FfmpegEncoderPipe(int width, int height, const std::string& rate,
                                     const std::vector<std::string>& beforeInput,
                                     const std::vector<std::string>& afterInput)
    : width_(width), height_(height) {
    std::vector<std::string> arguments = beforeInput;
    arguments.insert(arguments.end(), {"-f", "rawvideo", "-pix_fmt", "bgra", "-s",
                                       std::to_string(width) + "x" + std::to_string(height), "-r", rate, "-i", "pipe:0"});
    arguments.insert(arguments.end(), afterInput.begin(), afterInput.end());
    child_ = ffmpeg::start_ffmpeg(arguments, {Stdio::Pipe, Stdio::Null, Stdio::Pipe});
    const int fd = child_.release_stderr();
    errorReader_ = std::thread([this, fd] {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
            std::lock_guard lock(errorMutex_);
            errorTail_.append(buffer, static_cast<std::size_t>(n));
            if (errorTail_.size() > 8192) errorTail_.erase(0, errorTail_.size() - 4096);
        }
        ::close(fd);
    });
}

FfmpegEncoderPipe::~FfmpegEncoderPipe() {
    if (!done_) cancel();
    if (errorReader_.joinable()) errorReader_.join();
}

void FfmpegEncoderPipe::fail(const std::string& fallback) {
    if (!done_) cancel();
    if (errorReader_.joinable()) errorReader_.join();
    std::string text;
    {
        std::lock_guard lock(errorMutex_);
        text = errorTail_;
    }
    throw MediaError(MediaError::Code::invalid_operation, ffmpeg::ffmpeg_failure(text, fallback));
}

void FfmpegEncoderPipe::write(const platform::media::VideoFrame& frame) {
    if (done_) throw MediaError(MediaError::Code::invalid_operation, "The encoder has already finished.");
    if (frame.width < width_ || frame.height < height_ || frame.stride < frame.width * 4 ||
        frame.pixels.size() < static_cast<std::size_t>(frame.stride) * static_cast<std::size_t>(frame.height))
        throw MediaError(MediaError::Code::invalid_operation, "A picture of the wrong size reached the encoder.");
    const std::size_t rowBytes = static_cast<std::size_t>(width_) * 4;
    for (int y = 0; y < height_; ++y) {
        const auto* row = reinterpret_cast<const char*>(frame.pixels.data()) + static_cast<std::size_t>(y) * frame.stride;
        if (platform::process::write_all_to_pipe(child_.stdin_fd(), std::string_view(row, rowBytes)) != 0)
            fail("The encoder stopped taking pictures.");
    }
}

void FfmpegEncoderPipe::finish() {
    if (done_) return;
    child_.close_stdin();
    const auto status = child_.wait();
    done_ = true;
    if (!status.success()) fail("The encoder failed.");
}

void FfmpegEncoderPipe::cancel() {
    if (done_) return;
    done_ = true;
    child_.signal(SIGKILL);
    child_.close_stdin();
    try {
        child_.wait();
    } catch (const std::exception&) {
    }
}

}  // namespace klavora::editor
