#pragma once
// One caption group of a track summarised for a timeline read: the look most of its clips share
// is reported once, the clips that follow it are counted (and, on request, listed as compact rows),
// and the clips that do not follow it come back as ordinary clip rows.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace klavora::editor {

// A read's half-open frame window [first, second).
using FrameWindow = std::optional<std::pair<std::int64_t, std::int64_t>>;

inline constexpr std::size_t kCaptionDetailRowLimit = 200;
inline constexpr std::size_t kCaptionPreviewCharacters = 60;

struct CaptionGroupSummary {
    nlohmann::json summary;
    std::vector<nlohmann::json> outliers;  // clip rows, unchanged
};

// `rows`: the clip rows of the group's clips on one track, in track order.
CaptionGroupSummary summariseCaptionGroup(const std::string& groupId, const std::vector<nlohmann::json>& rows,
                                          const FrameWindow& window, bool includeCaptionRows);

// The row without its per-clip keys and without the transform's height, width and centerY.
nlohmann::json captionStyle(const nlohmann::json& row);

}  // namespace klavora::editor
