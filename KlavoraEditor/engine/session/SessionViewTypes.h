#pragma once
// The small value types of the session's selection, view and panel state.

#include "KlavoraEditor/core/model/FrameRange.h"
#include "KlavoraEditor/core/model/MediaKind.h"

#include <cstdint>
#include <string>
#include <variant>

namespace klavora::editor {

struct SelectedGap {
    int64_t trackIndex = 0;
    FrameRange range;
    bool operator==(const SelectedGap&) const = default;
};

// The ends may come in either order.
struct SequenceRangeSelection {
    int64_t startFrame = 0;
    int64_t endFrame = 0;
    bool operator==(const SequenceRangeSelection&) const = default;
};

// How far the viewer's zoomed canvas is panned, in points.
struct CanvasOffset {
    double width = 0;
    double height = 0;
    bool operator==(const CanvasOffset&) const = default;
};

enum class EditTool { pointer, razor, rangeSelection, zoom, hand };
enum class WorkspaceRegion { drawer, stage, dock, sequence };
enum class RetimeRipple { ripple, overwrite };
enum class InspectorDestination { automatic, text, textAnimate, captions, video, color, effects, audio };

struct InspectorRevealRequest {
    int64_t sequence = 0;
    InspectorDestination destination = InspectorDestination::automatic;
    bool operator==(const InspectorRevealRequest&) const = default;
};

// A preview tab of the stage: a library asset, or the timeline ("stage.sequence").
struct StageTab {
    struct MediaAsset {
        std::string id;
        std::string name;
        MediaKind type = MediaKind::video;
        bool operator==(const MediaAsset&) const = default;
    };
    struct TimelineTab {
        bool operator==(const TimelineTab&) const = default;
    };
    static constexpr const char* kTimelineTabId = "stage.sequence";

    std::variant<TimelineTab, MediaAsset> content;

    bool operator==(const StageTab&) const = default;
    std::string id() const {
        if (auto* asset = std::get_if<MediaAsset>(&content)) return "media_" + asset->id;
        return kTimelineTabId;
    }
};

struct CaptionGenerationStatus {
    enum class State { idle, running, finished, failed };
    State state = State::idle;
    int64_t count = 0;        // finished
    std::string message;      // failed
    bool operator==(const CaptionGenerationStatus&) const = default;
};

} // namespace klavora::editor
