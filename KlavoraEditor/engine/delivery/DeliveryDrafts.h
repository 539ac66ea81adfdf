#pragma once
// What the user types for an export: its start and end as timecode, and its name.

#include <cstdint>
#include <optional>
#include <string>

namespace klavora::editor {

struct DeliveryNameDraft {
    std::string value;
    bool isCustomized = false;
};

struct DeliveryRangeDraft {
    std::string start = "00:00:00:00";
    std::string end = "00:00:00:00";

    // hours:minutes:seconds:frames at a whole frame rate (non-drop-frame); none when unreadable.
    static std::optional<int64_t> frames(const std::string& timecode, int64_t fps);
    // Why the typed range cannot be exported; none when it can.
    std::optional<std::string> validationMessage(int64_t fps, int64_t timelineFrames) const;
};

// "HH:MM:SS:FF" with at least two digits each; "-" before a negative count; a rate below 1 gives zeros.
std::string timecodeString(int64_t frames, int64_t fps);

}  // namespace klavora::editor
