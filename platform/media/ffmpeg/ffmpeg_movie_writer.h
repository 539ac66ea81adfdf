#pragma once
// Media files written with FFmpeg's libraries: H.264 (libx264), HEVC and 10-bit HEVC (libx265),
// ProRes 422 (prores_ks) and PNG pictures; AAC and 16-bit PCM sound; MPEG-4, QuickTime, M4A and
// WAV containers. Files are opened through the "file" protocol only.

#include "platform/media/movie_writer.h"

namespace platform::media::ffmpeg {

class FfmpegMovieWriterFactory : public MovieWriterFactory {
public:
    std::unique_ptr<MovieWriter> open(const std::string& path, Container container,
                                      const std::optional<VideoEncoding>& video,
                                      const std::optional<AudioEncoding>& audio) override;
};

}  // namespace platform::media::ffmpeg
