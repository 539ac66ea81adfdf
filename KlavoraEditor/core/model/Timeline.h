#pragma once
// One sequence of a project: frame rate, frame size, tracks in stacking order, markers.

#include "KlavoraEditor/core/model/DecodingError.h"
#include "KlavoraEditor/core/model/SequenceCue.h"
#include "KlavoraEditor/core/model/Track.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::editor {

struct Timeline {
    static constexpr std::array<std::string_view, 1> RetiredKeys = {"settingsConfigured"};
    static constexpr const char* kDefaultName = "Timeline 1";

    std::string id;
    std::string name = kDefaultName;
    int64_t fps = 30;
    int64_t width = 1920;
    int64_t height = 1080;
    bool settingsConfigured = false;   // the format has been confirmed
    std::optional<std::string> folderId;
    std::vector<Track> tracks;
    std::vector<SequenceCue> markers;

    bool operator==(const Timeline& other) const;
};

// The largest clip end over all tracks; 0 without clips.
int64_t timelineEndFrame(const std::vector<Track>& tracks);

struct ClipLocation {
    std::size_t trackIndex = 0;
    std::size_t clipIndex = 0;
    bool operator==(const ClipLocation&) const = default;
};

// The first clip with that id, tracks in order and clips in order.
std::optional<ClipLocation> clipLocationInTimeline(std::string_view clipId, const Timeline& timeline);

void to_json(nlohmann::json& out, const Timeline& timeline);
void from_json(const nlohmann::json& in, Timeline& timeline);

} // namespace klavora::editor
