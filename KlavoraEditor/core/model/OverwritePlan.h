#pragma once
// What clearing a frame range [start, end) does to each clip of a track that overlaps it.

#include "KlavoraEditor/core/model/Clip.h"

#include <string>
#include <variant>
#include <vector>

namespace klavora::editor {

struct OverwritePlan {
    struct Remove {
        std::string clipId;
        bool operator==(const Remove&) const = default;
    };
    struct TrimEnd {
        std::string clipId;
        int64_t newDuration = 0;
        bool operator==(const TrimEnd&) const = default;
    };
    struct TrimStart {
        std::string clipId;
        int64_t newStartFrame = 0;
        int64_t newTrimStart = 0;
        int64_t newDuration = 0;
        bool operator==(const TrimStart&) const = default;
    };
    struct Split {
        std::string clipId;
        int64_t leftDuration = 0;
        std::string rightId;
        int64_t rightStartFrame = 0;
        int64_t rightTrimStart = 0;
        int64_t rightDuration = 0;
        bool operator==(const Split&) const = default;
    };
    using Action = std::variant<Remove, TrimEnd, TrimStart, Split>;

    // One action per overlapping clip, in list order; nothing for start >= end.
    static std::vector<Action> make(const std::vector<Clip>& clips, int64_t start, int64_t end);
};

} // namespace klavora::editor
