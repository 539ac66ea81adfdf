#pragma once
// The clips of one lane, in timeline order.

#include "KlavoraEditor/core/model/Clip.h"
#include "KlavoraEditor/core/model/MediaKind.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::editor {

struct Track {
    // Keys of earlier documents that are read but never written.
    static constexpr std::array<std::string_view, 1> RetiredKeys = {"displayHeight"};
    static constexpr double kMinLaneHeight = 28;
    static constexpr double kMaxLaneHeight = 240;

    std::string id;
    MediaKind type = MediaKind::video;
    bool muted = false;
    bool hidden = false;
    bool syncLocked = true;
    std::vector<Clip> clips;
    double displayHeight = 60;  // lane height in points

    static double defaultDisplayHeight(MediaKind type) { return type == MediaKind::audio ? 46 : 60; }

    bool operator==(const Track& other) const;
};

void to_json(nlohmann::json& out, const Track& track);
void from_json(const nlohmann::json& in, Track& track);

} // namespace klavora::editor
