#include "platform/media/ffmpeg/ffmpeg_program.h"

#include "platform/media/media_error.h"

namespace platform::media::ffmpeg {

namespace {

std::vector<std::string> ffmpeg_command(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

std::vector<std::string> ffprobe_command(const std::vector<std::string>& options, const std::filesystem::path& input) {
    std::vector<std::string> argv = {"ffprobe", "-v", "error"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"--", input.string()});
    return argv;
}

std::string failure_text(std::string text, const std::string& program, const std::string& fallback) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (auto line = text.rfind('\n'); line != std::string::npos) text = text.substr(line + 1);
    return text.empty() ? fallback : program + ": " + text;
}

process::Output run_to_end(std::vector<std::string> argv, std::chrono::seconds limit) {
    const std::string program = argv.front();
    process::SpawnOptions options;
    options.argv = std::move(argv);
    process::Output result;
    try {
        result = process::run(options, limit);
    } catch (const std::exception& error) {
        throw MediaError(MediaError::Code::invalid_operation, program + " could not run: " + error.what());
    }
    if (!result.status.success())
        throw MediaError(MediaError::Code::invalid_operation, failure_text(result.err, program, program + " failed"));
    return result;
}

process::Child start(std::vector<std::string> argv, const ProgramStreams& streams) {
    const std::string program = argv.front();
    process::SpawnOptions options;
    options.argv = std::move(argv);
    options.stdin_mode = streams.input;
    options.stdout_mode = streams.output;
    options.stderr_mode = streams.error;
    try {
        return process::spawn(options);
    } catch (const std::exception& error) {
        throw MediaError(MediaError::Code::invalid_operation, program + " could not run: " + error.what());
    }
}

}  // namespace

std::string ffmpeg_failure(const std::string& errors, const std::string& fallback) {
    return failure_text(errors, "ffmpeg", fallback);
}

void run_ffmpeg(const std::vector<std::string>& arguments, std::chrono::seconds limit) {
    run_to_end(ffmpeg_command(arguments), limit);
}

process::Child start_ffmpeg(const std::vector<std::string>& arguments, const ProgramStreams& streams) {
    return start(ffmpeg_command(arguments), streams);
}

std::string run_ffprobe(const std::vector<std::string>& options, const std::filesystem::path& input,
                        std::chrono::seconds limit) {
    return run_to_end(ffprobe_command(options, input), limit).out;
}

process::Child start_ffprobe(const std::vector<std::string>& options, const std::filesystem::path& input) {
    return start(ffprobe_command(options, input), {process::Stdio::Null, process::Stdio::Pipe, process::Stdio::Null});
}

}  // namespace platform::media::ffmpeg
