#pragma once
// What the timeline paints of a drag hovering over it: the drop coordinator's state copied into a
// plain value before each paint, so painters never reach into the coordinator. It also holds the
// library item values (the payload read from the drag text and where it would land), which the
// drop code and the painters share.

#include "KlavoraEditor/core/model/Transition.h"
#include "KlavoraEditor/engine/session/DerivedMediaServices.h"
#include "KlavoraEditor/engine/session/LibraryAsset.h"
#include "KlavoraEditor/engine/session/RipplePlans.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace klavora::editor {

// A library item dragged from the effects, transitions, colours or titles palettes.
struct TimelineLibraryDragPayload {
    struct EffectItem {
        std::string effectId;
        bool operator==(const EffectItem&) const = default;
    };
    struct TransitionItem {
        std::optional<TransitionKind> kind;  // none removes the transition
        bool operator==(const TransitionItem&) const = default;
    };
    struct SolidColorItem {
        std::string hex;  // as it came in the drag text
        MatteAspect aspect = MatteAspect::project;
        std::string name;  // trimmed
        bool operator==(const SolidColorItem&) const = default;
    };
    struct TitleItem {
        std::string presetId;
        bool operator==(const TitleItem&) const = default;
    };
    std::variant<EffectItem, TransitionItem, SolidColorItem, TitleItem> item;
    bool operator==(const TimelineLibraryDragPayload&) const = default;
};

// Where a library item would land on the active timeline.
struct TimelineLibraryDropTarget {
    struct EffectTarget {
        std::string clipId;
        int64_t trackIndex = 0;
        bool operator==(const EffectTarget&) const = default;
    };
    // The cut at the start of the incoming clip; cutFrame is that clip's start.
    struct TransitionTarget {
        std::string incomingClipId;
        int64_t trackIndex = 0;
        int64_t cutFrame = 0;
        bool operator==(const TransitionTarget&) const = default;
    };
    struct SolidColorTarget {
        LaneDropTarget cursor;
        int64_t frame = 0;
        bool operator==(const SolidColorTarget&) const = default;
    };
    struct TitleTarget {
        std::string presetId;
        LaneDropTarget cursor;
        int64_t frame = 0;
        bool operator==(const TitleTarget&) const = default;
    };
    std::variant<EffectTarget, TransitionTarget, SolidColorTarget, TitleTarget> target;
    bool operator==(const TimelineLibraryDropTarget&) const = default;
};

struct TimelineDropPresentation {
    std::optional<LaneDropTarget> trackTarget;
    // Library assets named by the drag; none until the drag text was read.
    std::optional<std::vector<std::shared_ptr<LibraryAsset>>> assets;
    // The source segment (start, end seconds) the drag selects, by asset id.
    std::map<std::string, std::pair<double, double>> segments;
    int64_t frame = 0;
    bool isRippleInsert = false;
    bool isFinderImport = false;
    std::optional<TimelineLibraryDropTarget> libraryTarget;
    std::optional<TimelineLibraryDragPayload> libraryPayload;
};

}  // namespace klavora::editor
