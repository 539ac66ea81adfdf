#include "platform/media/ffmpeg/ffmpeg_program.h"

#include "platform/media/media_error.h"
#include "platform/process/process.h"

namespace platform::media::ffmpeg {

void run_ffmpeg(const std::vector<std::string>& arguments, std::chrono::seconds limit) {
    process::SpawnOptions options;
    options.argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    process::Output result;
    try {
        result = process::run(options, limit);
    } catch (const std::exception& error) {
        throw MediaError(MediaError::Code::invalid_operation, std::string("ffmpeg could not run: ") + error.what());
    }
    if (!result.status.success()) {
        std::string text = result.err;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (auto line = text.rfind('\n'); line != std::string::npos) text = text.substr(line + 1);
        throw MediaError(MediaError::Code::invalid_operation, text.empty() ? "ffmpeg failed" : "ffmpeg: " + text);
    }
}

}  // namespace platform::media::ffmpeg
