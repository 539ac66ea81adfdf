#pragma once
// What a track shows, as its header swatch and its label letter tell: the kind its clips share
// (captions apart from other text), or what the track was made for while it is empty.

#include "KlavoraEditor/core/model/Track.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::editor {

enum class TimelineTrackDisplayCategory { video, audio, image, text, caption, sequence };

// "V", "A", "I", "T", "C", "S".
std::string_view displayCategoryLetter(TimelineTrackDisplayCategory category);
std::optional<TimelineTrackDisplayCategory> displayCategoryFromLetter(std::string_view letter);
TimelineTrackDisplayCategory displayCategory(const Track& track);

}  // namespace klavora::editor
