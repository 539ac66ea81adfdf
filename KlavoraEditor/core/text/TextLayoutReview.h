#pragma once
// An advisory legibility check of the text on the canvas at one frame: text outside the safe
// margins, small type, faint text, a solid box with too little contrast, text covered from above.
// A pure function of its inputs; it changes nothing.

#include "KlavoraEditor/core/model/Timeline.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace klavora::editor::TextLayoutReview {

struct Finding {
    std::string clipId;
    std::int64_t frame = 0;
    std::string code;
    std::string message;
    std::optional<std::string> relatedClipId;

    std::string id() const { return clipId + ":" + code; }
    bool operator==(const Finding&) const = default;
};

struct Report {
    std::int64_t frame = 0;
    std::vector<Finding> findings;
    bool partial = false;
    std::string note;

    bool operator==(const Report&) const = default;
};

inline constexpr std::size_t kMaximumClips = 512;
inline constexpr std::size_t kMaximumFindings = 100;

// Margins are fractions of the canvas measured inwards from each edge.
Report review(const Timeline& timeline, std::int64_t frame, double top, double bottom, double left, double right);

void to_json(nlohmann::json& out, const Finding& finding);
void from_json(const nlohmann::json& in, Finding& finding);
void to_json(nlohmann::json& out, const Report& report);
void from_json(const nlohmann::json& in, Report& report);

} // namespace klavora::editor::TextLayoutReview
