#pragma once
// The skimmer over the timeline surface: a stem with a soft halo at the frame under the pointer.
// The input controller sets its frame; starting playback hides it until a frame is set again.

#include "KlavoraEditor/ui/modelviews/EditorAppearance.h"

#include <QRectF>

#include <cstdint>
#include <optional>

namespace klavora::editor {

class EditorSession;
class OverlayShape;
class SequenceObservationLoop;
class SequenceSurfacePort;

class TimelineSkimmerOverlay {
public:
    TimelineSkimmerOverlay(SequenceSurfacePort& view, EditorSession& session);
    TimelineSkimmerOverlay(const TimelineSkimmerOverlay&) = delete;
    TimelineSkimmerOverlay& operator=(const TimelineSkimmerOverlay&) = delete;

    const std::optional<int64_t>& frame() const { return frame_; }
    // Followed by a refresh.
    void setFrame(std::optional<int64_t> frame);
    void refresh();

    QRectF stemFrame() const;
    QRectF haloFrame() const;
    bool isShown() const;
    const std::optional<Appearance>& inkedFor() const { return inkedFor_; }

private:
    void ink();
    void hide();

    SequenceSurfacePort& view_;
    EditorSession& session_;
    OverlayShape* halo_;
    OverlayShape* stem_;
    std::optional<int64_t> frame_;
    SequenceObservationLoop* loop_ = nullptr;
    std::optional<Appearance> inkedFor_;
};

}  // namespace klavora::editor
