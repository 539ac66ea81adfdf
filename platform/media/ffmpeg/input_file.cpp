#include "platform/media/ffmpeg/input_file.h"

#include "platform/media/ffmpeg/ffmpeg_asset_loader.h"
#include "platform/media/media_error.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::media::ffmpeg {

namespace {

using Code = MediaError::Code;

bool accepted(const char* names) {
    if (!names) return false;
    const std::string list = names;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const std::string name = list.substr(start, comma - start);
        if (std::ranges::find(FfmpegAssetLoader::accepted_formats(), name) !=
            FfmpegAssetLoader::accepted_formats().end())
            return true;
        start = comma + 1;
    }
    return false;
}

std::string joined_formats() {
    std::string out;
    for (const std::string& name : FfmpegAssetLoader::accepted_formats()) out += (out.empty() ? "" : ",") + name;
    return out;
}

// Refuses what FFmpeg must not be handed: missing files, folders, FIFOs and devices (which could block
// or never end), unreadable and empty files. Returns the file size.
std::int64_t check_file(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            throw MediaError(Code::not_found, "The media file " + quoted(path) + " does not exist.");
        throw MediaError(Code::not_readable,
                         "The media file " + quoted(path) + " cannot be read: " + std::strerror(errno) + ".");
    }
    if (S_ISDIR(st.st_mode))
        throw MediaError(Code::not_readable, "The media location " + quoted(path) + " is a folder, not a file.");
    if (!S_ISREG(st.st_mode))
        throw MediaError(Code::not_readable, "The media location " + quoted(path) + " is not a regular file.");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw MediaError(Code::not_readable,
                         "The media file " + quoted(path) + " cannot be read: " + std::strerror(errno) + ".");
    ::close(fd);
    if (st.st_size == 0)
        throw MediaError(Code::unsupported_format, "The file " + quoted(path) + " is empty, so it holds no media.");
    return st.st_size;
}

// After FFmpeg refused a file: a file whose content is recognised as an accepted format is damaged;
// anything else is not media of an accepted format.
MediaError classify_open_failure(const std::string& path, int error) {
    std::vector<unsigned char> head(64 * 1024 + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::size_t size = 0;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        size = std::fread(head.data(), 1, 64 * 1024, f);
        std::fclose(f);
    }
    AVProbeData probe{};
    probe.filename = "";
    probe.buf = head.data();
    probe.buf_size = static_cast<int>(size);
    int score = 0;
    const AVInputFormat* format = av_probe_input_format3(&probe, 1, &score);
    if (format && accepted(format->name) && score > AVPROBE_SCORE_EXTENSION)
        return MediaError(Code::damaged, "The media file " + quoted(path) + " is damaged or cut short (" +
                                             av_error_text(error) + ").");
    return MediaError(Code::unsupported_format,
                      "The file " + quoted(path) + " is not a movie, audio or image file that can be opened.");
}

struct Options {
    AVDictionary* dict = nullptr;
    ~Options() { av_dict_free(&dict); }
};

}  // namespace

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

std::string av_error_text(int error) {
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, buffer, sizeof buffer);
    return buffer;
}

const std::vector<std::string>& FfmpegAssetLoader::accepted_formats() {
    static const std::vector<std::string> formats = {
        "mov", "mp4", "m4a",  "matroska", "webm", "avi",      "wav",       "w64",       "aiff",      "caf",
        "mp3", "aac", "flac", "ogg",      "gif",  "png_pipe", "jpeg_pipe", "webp_pipe", "tiff_pipe", "bmp_pipe"};
    return formats;
}

InputFile::InputFile(const std::string& path) : path_(path), size_(check_file(path)) {
    Options options;
    av_dict_set(&options.dict, "protocol_whitelist", "file", 0);
    av_dict_set(&options.dict, "format_whitelist", joined_formats().c_str(), 0);
    // "file:" keeps a colon in the path from being read as a protocol name.
    const std::string url = "file:" + path;
    if (const int error = avformat_open_input(&ctx_, url.c_str(), nullptr, &options.dict); error < 0) {
        ctx_ = nullptr;
        if (error == AVERROR(EACCES) || error == AVERROR(EPERM))
            throw MediaError(Code::not_readable, "The media file " + quoted(path) + " cannot be read.");
        throw classify_open_failure(path, error);
    }
    if (!accepted(ctx_->iformat->name)) {
        avformat_close_input(&ctx_);
        throw MediaError(Code::unsupported_format,
                         "The file " + quoted(path) + " is not a movie, audio or image file that can be opened.");
    }
}

InputFile::~InputFile() {
    if (ctx_) avformat_close_input(&ctx_);
}

}  // namespace platform::media::ffmpeg
