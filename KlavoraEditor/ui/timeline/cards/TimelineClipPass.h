#pragma once
// Places and paints every clip card of the active timeline for one repaint of the timeline surface,
// including how cards look while clips are moved, trimmed, ripple-trimmed or pushed aside by a
// ripple insert: the stored timeline never changes during a drag, only its drawing. Returns where
// each clip was placed, for hit tests and the overlays. Keeps three small caches (sync offsets of
// linked clips, audio folded under its video, partners of a trimmed clip) that it rebuilds only when
// the session's timeline render revision changes. Main thread only.

#include "KlavoraEditor/core/model/Clip.h"
#include "KlavoraEditor/engine/session/LinkedClips.h"
#include "KlavoraEditor/engine/session/RipplePlans.h"
#include "KlavoraEditor/ui/timeline/geometry/SequenceCardAnatomy.h"
#include "KlavoraEditor/ui/timeline/geometry/SequencerDrag.h"
#include "KlavoraEditor/ui/timeline/geometry/TimelineRenderScene.h"

#include <QRectF>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace klavora::editor {

class SequenceVisualCache;

// Clip id to the rectangle (surface coordinates) at which the clip was placed in this frame.
using ClipPlacements = std::unordered_map<std::string, QRectF>;

struct TimelineTrimPresentation {
    SequencerDrag::EdgeTrimDrag drag;
    TrimSide edge = TrimSide::left;
};

// What the gesture in progress changes about the cards of one repaint.
struct TimelineClipInteractionState {
    std::optional<SequencerDrag::CarryDrag> move;
    std::optional<TimelineTrimPresentation> trim;
    std::optional<EdgeRipplePlan> rippleTrim;
    std::optional<InsertRipplePreview> rippleInsert;
    std::set<std::string> movingClipIds;
    std::set<std::string> pinnedMovingClipIds;
    std::set<std::string> trimPartnerIds;
    std::map<std::string, int64_t> rippleShiftStart;
    std::map<std::string, EdgeRipplePlan::Resize> rippleResize;
    std::set<std::string> selectedIds;

    TimelineClipInteractionState(const TimelineRenderScene& scene, const TimelineInputState& input);
    bool isTrimTarget(const std::string& clipId) const;
};

class TimelineClipPass {
public:
    TimelineClipPass() = default;

    ClipPlacements drawClips(const TimelineRenderScene& scene);

    int64_t cacheRevision() const { return cacheRevision_; }
    const std::map<std::string, int64_t>& linkOffsets() const { return linkOffsets_; }
    const std::map<std::string, Clip>& attachedAudioByVideoId() const { return attachedAudioByVideoId_; }
    const std::set<std::string>& foldedAudioClipIds() const { return foldedAudioClipIds_; }
    // How many times the revision caches were built (they are built once per render revision).
    int64_t cacheBuilds() const { return cacheBuilds_; }

    // Linked partners of a trimmed clip, remembered for one clip and render revision.
    std::set<std::string> trimPartnerIds(const std::string& clipId, const EditorSession& session);

private:
    struct TrimPartnerCache {
        std::string clipId;
        int64_t revision = 0;
        std::set<std::string> ids;
    };
    // One card's drawing for this repaint.
    struct CardLook {
        double alpha = 1;
        bool selected = false;
        bool hovered = false;
        std::optional<int64_t> syncOffset = std::nullopt;
        std::optional<Clip> attachedAudio = std::nullopt;
    };
    struct Frame;

    void refreshCaches(const EditorSession& session);
    std::vector<std::size_t> clipsToVisit(const Track& track, const Frame& frame) const;
    void drawClip(const Clip& clip, int64_t track, Frame& frame);
    void drawMovingClip(const Clip& clip, int64_t track, const SequencerDrag::CarryDrag& move, Frame& frame);
    void drawTrimmedClip(const Clip& clip, int64_t track, Frame& frame);
    // Paints a card at a rectangle (recorded by the caller): a full card, or a plain fill when thin.
    void drawCard(const Clip& placed, const Clip& stored, const QRectF& rect, const CardLook& look, Frame& frame);
    std::optional<Clip> trimmedAttachedAudio(const Clip& trimmed, const Clip& stored,
                                             const TimelineTrimPresentation& trim) const;
    std::optional<SequenceCardAnatomy::End> trimEnd(const std::string& clipId, const Frame& frame);
    void drawRippleBlockMarker(int64_t frame, const Frame& state);
    // Asks the visual cache for the pictures of an asset the first time it is drawn.
    void prepareMedia(const std::string& assetId, Frame& frame);

    int64_t cacheRevision_ = -1;
    std::map<std::string, int64_t> linkOffsets_;
    std::map<std::string, Clip> attachedAudioByVideoId_;
    std::set<std::string> foldedAudioClipIds_;
    std::optional<TrimPartnerCache> trimPartnerCache_;
    int64_t cacheBuilds_ = 0;
};

}  // namespace klavora::editor
