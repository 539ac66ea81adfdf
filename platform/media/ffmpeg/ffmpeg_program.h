#pragma once
// Runs of the ffmpeg and ffprobe programs for work the libraries do not do in one call (filter graphs
// into a new file, encoding piped pictures, listing packets without decoding). ffmpeg runs quiet,
// never reads the terminal and overwrites its output; ffprobe reports errors only and reads one input
// named after "--", so no path is ever taken for an option.

#include "platform/process/process.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace platform::media::ffmpeg {

// `arguments` follow the common options. Throws MediaError with ffmpeg's last error line when it
// fails, or when it cannot start or outlives `limit`.
void run_ffmpeg(const std::vector<std::string>& arguments, std::chrono::seconds limit);

// How a failed ffmpeg reads: "ffmpeg: " and its last error line, or `fallback` when it wrote none.
std::string ffmpeg_failure(const std::string& errors, const std::string& fallback);

// Standard streams of a started program.
struct ProgramStreams {
    process::Stdio input = process::Stdio::Null;
    process::Stdio output = process::Stdio::Null;
    process::Stdio error = process::Stdio::Null;
};

// ffmpeg with the common options and `arguments`, left running for the caller, who owns the child:
// it feeds or reads the piped streams, then waits for or stops it. Throws MediaError when it cannot
// start.
process::Child start_ffmpeg(const std::vector<std::string>& arguments, const ProgramStreams& streams);

// What ffprobe prints about `input` for `options`. Throws MediaError when it fails, cannot start or
// outlives `limit`.
std::string run_ffprobe(const std::vector<std::string>& options, const std::filesystem::path& input,
                        std::chrono::seconds limit);

// ffprobe on `input` left running, its standard output piped for reading as it goes (a long listing);
// its standard input and error are closed. Throws MediaError when it cannot start.
process::Child start_ffprobe(const std::vector<std::string>& options, const std::filesystem::path& input);

}  // namespace platform::media::ffmpeg
