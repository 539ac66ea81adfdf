#pragma once
// The decoded project document (document.json): its timelines, the active and open timelines and
// the per-timeline view states, with the format number it was written in.

#include "KlavoraEditor/core/model/Timeline.h"
#include "KlavoraEditor/persistence/package/SequenceSurfaceState.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::editor {

struct ProjectFormat {
    static constexpr std::int64_t baseFormat = 4;
    static constexpr std::int64_t newestFormat = 7;

    std::int64_t klavoraFormat = baseFormat;
    std::vector<Timeline> timelines;
    std::optional<std::string> activeTimelineId;
    std::optional<std::vector<std::string>> openTimelineIds;
    std::optional<std::map<std::string, SequenceSurfaceState>> viewStates;

    bool operator==(const ProjectFormat& other) const;

    // The first, minimal reading: only "klavoraFormat" is looked at.
    struct FormatMarker {
        std::optional<std::int64_t> klavoraFormat;
        bool isExplicitNull = false;
        bool isPresentButUnreadable = false;
    };

    // Decodes and validates; raises DecodingError (or the marker rules' CueIssue).
    static ProjectFormat decode(std::string_view bytes);
    // Canonical bytes with sorted keys; raises JsonEncodingError for non-finite numbers.
    static std::string encode(const ProjectFormat& project);
    // Raises DecodingError with the first rule the timelines break.
    static const ProjectFormat& validate(const ProjectFormat& project);
    // The smallest format (4, 6 or 7) able to hold these timelines.
    static std::int64_t requiredFormat(const std::vector<Timeline>& timelines);
    // An unmarked document brought to the current effect vocabulary, reported as format 4.
    static ProjectFormat fromLegacy(std::vector<Timeline> timelines, std::optional<std::string> activeTimelineId,
                                    std::optional<std::vector<std::string>> openTimelineIds,
                                    std::optional<std::map<std::string, SequenceSurfaceState>> viewStates);
    static bool isAcceptedMarkedFormat(std::int64_t format);
};

// Bounds of the effect parameters the validation checks: type -> parameter -> (minimum, maximum).
const std::map<std::string, std::map<std::string, std::pair<double, double>>>& boundedEffectParameters();
// "<type> <parameter> <value>, outside <min>...<max>" for the first value out of bounds.
std::optional<std::string> effectParameterViolation(const Clip& clip);
// The platform's double text: shortest round trip, whole numbers with ".0".
std::string doubleDescription(double value);
// Red, green, blue, alpha in 0...1, or none.
std::optional<std::array<double, 4>> colorComponentsFromHex(std::string_view text);

}  // namespace klavora::editor
