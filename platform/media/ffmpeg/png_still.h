#pragma once
// One still picture of a media file as a PNG: a movie's picture a moment in (its first one when it
// is short), or the picture of an image file, scaled down to fit a square of `max_edge` pixels.

#include <string>

namespace platform::media::ffmpeg {

// Throws MediaError for files the loader refuses and for media without a picture.
std::string png_still(const std::string& path, int max_edge);

}  // namespace platform::media::ffmpeg
