#pragma once
// The compact per-track view of a timeline that agent replies share: each track's clips as
// {"id", "frames": [first, end]} (a picture clip carries its linked sound as "audio": {"id"}), and
// its caption groups summarised, optionally with their caption rows.

#include "KlavoraEditor/core/model/Timeline.h"

#include <nlohmann/json.hpp>

namespace klavora::editor {

inline constexpr std::size_t kCaptionRowLimit = 200;

// One object per track in track order: "index", "clips" and "captionGroups".
nlohmann::json projectTimelineTracks(const Timeline& timeline, bool includeCaptionRows);

}  // namespace klavora::editor
