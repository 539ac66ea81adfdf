#pragma once
// A recorded voiceover take as the session imports it: where and when recording began, the file
// the recorder wrote, the result of placing it, and the refusal shown to the user.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace klavora::editor {

struct VoiceoverTake {
    struct Context {
        std::string id;          // the take's identity
        std::string sessionID;   // the editing session that started it
        std::string timelineID;  // the timeline active at the start
        int64_t startFrame = 0;  // the playhead at the start, within 0...99,999,999
        int64_t fps = 30;        // that timeline's frame rate at the start
        double createdAt = 0;    // seconds since 1970
        std::optional<std::filesystem::path> projectPath;
        bool operator==(const Context&) const = default;
    };
    Context context;
    std::filesystem::path url;  // stays where the recorder wrote it
};

struct VoiceoverResult {
    std::string mediaRef;
    std::vector<std::string> clipIds;
    std::string timelineId;
    int64_t startFrame = 0;
    std::string recoveryPath;
};

class VoiceoverFailure : public std::runtime_error {
public:
    explicit VoiceoverFailure(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

} // namespace klavora::editor
