#pragma once
// Runs of the ffmpeg program for work the libraries do not do in one call (filter graphs into a new
// file): quiet, never reading input, overwriting its output.

#include <chrono>
#include <string>
#include <vector>

namespace platform::media::ffmpeg {

// `arguments` follow the common options. Throws MediaError with ffmpeg's last error line when it
// fails, or when it cannot start or outlives `limit`.
void run_ffmpeg(const std::vector<std::string>& arguments, std::chrono::seconds limit);

}  // namespace platform::media::ffmpeg
