#include "KlavoraEditor/engine/delivery/DeliveryDrafts.h"

#include <cstdio>
#include <tuple>
#include <limits>
#include <vector>

namespace klavora::editor {

namespace {

bool multiplyAdd(int64_t& value, int64_t factor, int64_t addend) {
    return !__builtin_mul_overflow(value, factor, &value) && !__builtin_add_overflow(value, addend, &value);
}

}  // namespace

std::optional<int64_t> DeliveryRangeDraft::frames(const std::string& timecode, int64_t fps) {
    if (fps <= 0) return std::nullopt;
    const auto first = timecode.find_first_not_of(" \t\n\r\v\f");
    if (first == std::string::npos) return std::nullopt;
    const std::string text = timecode.substr(first, timecode.find_last_not_of(" \t\n\r\v\f") - first + 1);
    std::vector<int64_t> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = text.find(':', start);
        const std::string piece = text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (piece.empty()) return std::nullopt;
        int64_t value = 0;
        for (const char c : piece) {
            if (c < '0' || c > '9' || !multiplyAdd(value, 10, c - '0')) return std::nullopt;
        }
        pieces.push_back(value);
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    if (pieces.size() != 4) return std::nullopt;
    const auto [hours, minutes, seconds, frame] = std::tuple(pieces[0], pieces[1], pieces[2], pieces[3]);
    if (minutes > 59 || seconds > 59 || frame >= fps) return std::nullopt;
    int64_t total = hours;
    if (!multiplyAdd(total, 60, minutes) || !multiplyAdd(total, 60, seconds) || !multiplyAdd(total, fps, frame)) return std::nullopt;
    return total;
}

std::optional<std::string> DeliveryRangeDraft::validationMessage(int64_t fps, int64_t timelineFrames) const {
    const auto from = frames(start, fps);
    const auto to = frames(end, fps);
    if (!from || !to) return "Enter Start and End as hours:minutes:seconds:frames, such as 00:00:05:00.";
    if (*from >= *to) return "End must be after Start.";
    if (*to > timelineFrames) return "End must be within the timeline, which ends at " + timecodeString(timelineFrames, fps) + ".";
    return std::nullopt;
}

std::string timecodeString(int64_t frames, int64_t fps) {
    if (fps < 1) return "00:00:00:00";
    const bool negative = frames < 0;
    const unsigned long long count = negative ? 0ULL - static_cast<unsigned long long>(frames) : static_cast<unsigned long long>(frames);
    const auto rate = static_cast<unsigned long long>(fps);
    const unsigned long long seconds = count / rate;
    char text[96];
    std::snprintf(text, sizeof text, "%s%02llu:%02llu:%02llu:%02llu", negative ? "-" : "", seconds / 3600, (seconds / 60) % 60, seconds % 60,
                  count % rate);
    return text;
}

}  // namespace klavora::editor
