#pragma once
// The record a smoothed copy's asset carries, pointing back at the asset it was made from, and the
// identifier and frame-count rules it is checked with.

#include <cstdint>
#include <optional>
#include <string>

namespace klavora::editor {

// How a smoothed copy relates to the asset it was made from (stored on the copy's asset).
struct AssetSmoothing {
    std::string sourceMediaId;
    int64_t leadFrames = 0;
    int64_t tailFrames = 0;
    int64_t fps = 0;
    int64_t frameRate = 0;
    bool operator==(const AssetSmoothing&) const = default;

    bool isValid() const;
};

// Not empty, at most 200 characters, no leading dot, no "..", slash, backslash, colon or control
// character.
bool isSafeMediaIdentifier(const std::string& text);
// round(count x to / from); none for bad rates, a negative count or more than 100,000,000.
std::optional<int64_t> convertFrameCount(int64_t count, int64_t from, int64_t to);

} // namespace klavora::editor
