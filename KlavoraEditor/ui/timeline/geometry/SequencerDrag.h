#pragma once
// The one pointer gesture in progress on a timeline surface, from press to release: one case per
// kind of gesture, each with what was captured at the press and what changed since. The input
// controller replaces the whole value at every movement; painters read it to draw the gesture, and
// the release turns it into an edit. Plain values: copying a drag copies its arrays and sets.

#include "KlavoraEditor/core/model/ClipPropertyMutation.h"
#include "KlavoraEditor/engine/session/RipplePlans.h"

#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace klavora::editor {

// The gesture records, outside the drag so that they are complete where the drag is built from them.
namespace sequencerdrag {

// One clip taking part in a move, as it was when the drag began.
struct Participant {
    std::string clipId;
    std::string originalTrackId;
    int64_t originalTrack = 0;
    int64_t originalFrame = 0;
    bool operator==(const Participant&) const = default;
};

struct CarryDrag {
    Participant lead;
    std::vector<Participant> companions;  // track order, then clip order
    int64_t grabOffsetFrames = 0;         // pointer frame at the press minus the lead's start
    int64_t deltaFrames = 0;
    LaneDropTarget dropTarget;
    bool isDuplicate = false;
    bool operator==(const CarryDrag&) const = default;
};

struct EdgeTrimDrag {
    std::string clipId;
    int64_t trackIndex = 0;
    int64_t originalTrimStart = 0;  // room for extending the start edge, source frames
    int64_t originalTrimEnd = 0;    // room for extending the end edge, source frames
    int64_t originalStartFrame = 0;
    int64_t originalDuration = 0;
    bool hasNoSourceMedia = false;  // images and titles: edges not limited by source material
    double speed = 1;
    double headRate = 1;  // source frames per timeline frame at the first frame
    double tailRate = 1;  // ... and at the last frame
    bool propagateToLinked = true;
    bool isRipple = false;
    int64_t grabFrame = 0;
    int64_t deltaFrames = 0;
    bool operator==(const EdgeTrimDrag&) const = default;
};

struct GestureTarget {
    std::string clipId;
    int64_t trackIndex = 0;
    bool operator==(const GestureTarget&) const = default;
};

template <class T>
struct GestureValue {
    T original{};
    T current{};
    bool operator==(const GestureValue&) const = default;
};

struct VolumePosition {
    int64_t frame = 0;  // absolute timeline frame
    double db = 0;
    bool operator==(const VolumePosition&) const = default;
};

struct VolumeKeyframeDrag {
    GestureTarget target;
    int64_t grabFrame = 0;
    GestureValue<VolumePosition> value;
    bool operator==(const VolumeKeyframeDrag&) const = default;
};

struct FadeHandleDrag {
    GestureTarget target;
    FadeSide edge = FadeSide::left;
    int64_t grabFrame = 0;
    GestureValue<int64_t> value;
    bool operator==(const FadeHandleDrag&) const = default;
};

struct TransitionDurationDrag {
    GestureTarget target;
    int64_t grabFrame = 0;
    GestureValue<int64_t> value;
    bool operator==(const TransitionDurationDrag&) const = default;
};

struct RubberBandDrag {
    QPointF origin;               // surface coordinates
    QRectF current;               // normalised; empty at the press
    std::set<std::string> baseSelection;
    bool operator==(const RubberBandDrag&) const = default;
};

struct RangeMarkDrag {
    int64_t anchorFrame = 0;  // the fixed end
    bool operator==(const RangeMarkDrag&) const = default;
};

struct HandPanDrag {
    QPointF startWindowPoint;
    QPointF startOrigin;  // the visible origin at the press
    bool operator==(const HandPanDrag&) const = default;
};

struct Idle {
    bool operator==(const Idle&) const = default;
};
struct ScrubPlayhead {
    bool operator==(const ScrubPlayhead&) const = default;
};

// Trims of both edges carry the same record, so each edge has its own wrapper to keep the cases apart.
struct TrimLeft {
    EdgeTrimDrag trim;
    bool operator==(const TrimLeft&) const = default;
};
struct TrimRight {
    EdgeTrimDrag trim;
    bool operator==(const TrimRight&) const = default;
};

}  // namespace sequencerdrag

struct SequencerDrag {
    using Participant = sequencerdrag::Participant;
    using CarryDrag = sequencerdrag::CarryDrag;
    using EdgeTrimDrag = sequencerdrag::EdgeTrimDrag;
    using GestureTarget = sequencerdrag::GestureTarget;
    using VolumePosition = sequencerdrag::VolumePosition;
    using VolumeKeyframeDrag = sequencerdrag::VolumeKeyframeDrag;
    using FadeHandleDrag = sequencerdrag::FadeHandleDrag;
    using TransitionDurationDrag = sequencerdrag::TransitionDurationDrag;
    using RubberBandDrag = sequencerdrag::RubberBandDrag;
    using RangeMarkDrag = sequencerdrag::RangeMarkDrag;
    using HandPanDrag = sequencerdrag::HandPanDrag;
    using Idle = sequencerdrag::Idle;
    using ScrubPlayhead = sequencerdrag::ScrubPlayhead;
    using TrimLeft = sequencerdrag::TrimLeft;
    using TrimRight = sequencerdrag::TrimRight;
    template <class T>
    using GestureValue = sequencerdrag::GestureValue<T>;

    // The kinds, in the order of the payload alternatives below.
    enum class Kind {
        moveClip, trimLeft, trimRight, audioVolumeKf, fadeKnee, transitionDuration, marquee, timelineRange,
        handPan, idle, scrubPlayhead
    };

    using Payload = std::variant<CarryDrag, TrimLeft, TrimRight, VolumeKeyframeDrag, FadeHandleDrag,
                                 TransitionDurationDrag, RubberBandDrag, RangeMarkDrag, HandPanDrag, Idle,
                                 ScrubPlayhead>;
    Payload payload = Idle{};

    SequencerDrag() = default;
    // Any gesture record is a drag of its kind.
    template <class T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, SequencerDrag> && std::is_constructible_v<Payload, T>)
    SequencerDrag(T&& record) : payload(std::forward<T>(record)) {}  // NOLINT(google-explicit-constructor)

    static SequencerDrag idle() { return {}; }
    static SequencerDrag trimLeft(EdgeTrimDrag trim) { return SequencerDrag{TrimLeft{std::move(trim)}}; }
    static SequencerDrag trimRight(EdgeTrimDrag trim) { return SequencerDrag{TrimRight{std::move(trim)}}; }

    Kind kind() const { return static_cast<Kind>(payload.index()); }
    bool isIdle() const { return kind() == Kind::idle; }

    template <class T>
    const T* as() const {
        return std::get_if<T>(&payload);
    }
    template <class T>
    T* as() {
        return std::get_if<T>(&payload);
    }
    // The trim record of either edge; none for other gestures.
    const EdgeTrimDrag* edgeTrim() const {
        if (const auto* left = as<TrimLeft>()) return &left->trim;
        if (const auto* right = as<TrimRight>()) return &right->trim;
        return nullptr;
    }
    EdgeTrimDrag* edgeTrim() {
        return const_cast<EdgeTrimDrag*>(static_cast<const SequencerDrag*>(this)->edgeTrim());
    }

    bool operator==(const SequencerDrag&) const = default;
};

}  // namespace klavora::editor
