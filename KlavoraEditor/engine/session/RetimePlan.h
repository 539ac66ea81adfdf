#pragma once
// Planning speed changes: requested rates for clips become clip resizes plus either ripple shifts
// of later clips or frame ranges to overwrite. The planner reads the timeline and changes nothing.

#include "KlavoraEditor/core/model/Clip.h"
#include "KlavoraEditor/core/model/SpeedCurve.h"
#include "KlavoraEditor/core/model/Timeline.h"
#include "KlavoraEditor/engine/session/RipplePlans.h"
#include "KlavoraEditor/engine/session/SessionViewTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace klavora::editor {

// One wanted end state of one clip.
struct RetimeTarget {
    std::string clipId;
    double speed = 1;
    std::optional<SpeedCurve> curve;
    bool operator==(const RetimeTarget&) const = default;
};

struct RetimePlan {
    static constexpr double kMinRate = 0.01;
    static constexpr double kMaxRate = 1000;
    static constexpr double kRateTolerance = 1e-9;
    static constexpr int64_t kDurationCap = 100'000'001;
    static constexpr int64_t kTimelineEnd = 100'000'000;

    struct Resize {
        std::string clipId;
        int64_t newStartFrame = 0;
        int64_t newDurationFrames = 1;
        double newSpeed = 1;
        std::optional<SpeedCurve> newCurve;
        bool operator==(const Resize&) const = default;

        // Writes the new start, speed, curve and duration into the clip, rescaling what depends
        // on the duration (keyframe times, words, transition) and clamping fades.
        void apply(Clip& clip) const;
    };
    struct Overwrite {
        std::size_t trackIndex = 0;
        int64_t start = 0;
        int64_t end = 0;
        bool operator==(const Overwrite&) const = default;
    };
    // The part of a changed clip's old placement and how much its duration changed.
    struct DeltaEvent {
        int64_t start = 0;
        int64_t end = 0;
        int64_t delta = 0;
        bool operator==(const DeltaEvent&) const = default;
    };

    std::vector<Resize> resizes;
    std::vector<RippleShift> shifts;
    std::vector<Overwrite> overwrites;
    bool operator==(const RetimePlan&) const = default;
    bool empty() const { return resizes.empty() && shifts.empty() && overwrites.empty(); }

    // A plan (empty when nothing needs to change) or the refusal shown to the user.
    using Outcome = std::variant<RetimePlan, std::string>;
    static Outcome build(const Timeline& timeline, const std::vector<RetimeTarget>& targets, RetimeRipple mode);

    // Overlapping events merge into one (larger end, delta of larger magnitude); touching ones stay apart.
    static std::vector<DeltaEvent> mergeDeltaEvents(std::vector<DeltaEvent> events);
};

// The clip with a new speed, curve and duration (start unchanged); nothing for a duration of 0 or less.
void applyClipRetime(Clip& clip, double speed, const std::optional<SpeedCurve>& curve, int64_t newDuration);

// "V1", "A2", ...: the category letter and the track's ordinal in its category; empty outside the tracks.
std::string trackLabel(std::size_t trackIndex, const std::vector<Track>& tracks);

} // namespace klavora::editor
