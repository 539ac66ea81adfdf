#pragma once
// A local media file opened for demuxing, shared by the FFmpeg loader and frame source. Only regular
// files are opened, only through FFmpeg's "file" protocol and only with the accepted demuxers.

#include <cstdint>
#include <string>

struct AVFormatContext;

namespace platform::media::ffmpeg {

class InputFile {
public:
    // `path` is an absolute local path (local_media_path). Throws MediaError.
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    AVFormatContext* context() const { return ctx_; }
    const std::string& path() const { return path_; }
    std::int64_t file_size() const { return size_; }

private:
    std::string path_;
    std::int64_t size_ = 0;
    AVFormatContext* ctx_ = nullptr;
};

std::string quoted(const std::string& path);
std::string av_error_text(int error);

}  // namespace platform::media::ffmpeg
