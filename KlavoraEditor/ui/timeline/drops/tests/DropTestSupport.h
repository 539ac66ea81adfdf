#pragma once
// A real project opened as the editor opens it, with FFmpeg-made media in its library, and a
// stand-in for the timeline surface: a plain widget that takes drops and hands them to a real drop
// coordinator, answering the surface's questions from the session (one point per frame).

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/persistence/document/ProjectDocument.h"
#include "KlavoraEditor/persistence/document/tests/DocumentTestSupport.h"
#include "KlavoraEditor/ui/timeline/drops/TimelineDropCoordinator.h"
#include "KlavoraEditor/ui/timeline/geometry/SequenceSurfacePort.h"
#include "platform/foundation/undo_manager.h"

#include <QMimeData>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace klavora::editor::droptest {

class SurfaceStandIn;

// The drop target widget; its drag events go to the coordinator as the surface's do.
class DropWidget : public QWidget {
public:
    explicit DropWidget(SurfaceStandIn& surface);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    SurfaceStandIn& surface_;
};

class SurfaceStandIn : public SequenceSurfacePort {
public:
    explicit SurfaceStandIn(EditorSession& session);

    EditorSession& session() const override { return session_; }
    QWidget* surfaceWidget() const override { return widget_.get(); }
    QRectF bounds() const override { return {0, 0, 4000, 600}; }
    QRectF visibleRect() const override { return bounds(); }
    TimelineMath geometry() const override;
    std::optional<std::string> hoveredClipId() const override { return std::nullopt; }
    void setHoveredClip(std::optional<std::string>) override {}
    std::optional<SequenceCardAnatomy::End> hoveredTrimEnd() const override { return std::nullopt; }
    void setHoveredTrimEnd(std::optional<SequenceCardAnatomy::End>) override {}
    bool autoscrollForDrag(QPointF) override { return false; }
    void scrollTo(QPointF) override {}
    void updateContentSize() override {}
    std::optional<double> lastAppliedZoomScale() const override { return std::nullopt; }
    void refreshPlayhead() override {}
    std::optional<int64_t> skimmerFrame() const override { return std::nullopt; }
    void setSkimmerFrame(std::optional<int64_t>) override {}
    void showSnapGuide(std::optional<int64_t> frame) override { guide = frame; ++guideUpdates; }
    void setNeedsDisplay(QRectF) override {}
    void redrawAll() override { ++redraws; }
    void beep() override { ++beeps; }

    TimelineDropCoordinator& drops() { return *coordinator_; }
    DropWidget& widget() { return *widget_; }

    std::optional<int64_t> guide;
    int guideUpdates = 0;
    int redraws = 0;
    int beeps = 0;

private:
    EditorSession& session_;
    std::unique_ptr<DropWidget> widget_;
    std::unique_ptr<TimelineDropCoordinator> coordinator_;
};

// The y of the middle of a lane, and x of a frame, on the stand-in (one point per frame, header 12).
double laneMiddle(const EditorSession& session, std::size_t lane);
double xOf(int64_t frame);

struct DropFixture {
    // Timeline "T1" (30 fps, 320x180 unless given, configured) with video track "V1" and audio track
    // "A1"; the library holds "picture" (2 s of 320x180 video with sound), "tone" (1 s of sound)
    // and "still".
    explicit DropFixture(int64_t canvasWidth = 320, int64_t canvasHeight = 180);
    ~DropFixture();

    EditorSession& session() { return static_cast<EditorSession&>(document->sessionModel()); }
    platform::foundation::UndoManager& undo() { return document->undoManager(); }
    const LibraryAsset& asset(const std::string& name);
    std::string assetLine(const std::string& name, const std::string& fragment = "");
    // Sends enter, one move and the drop of `mime` at `point` through Qt to the drop widget; the
    // drop's acceptance. The fixture keeps the drag data it is given.
    bool dragAndDrop(QMimeData* mime, QPointF point, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Enter and move only, leaving the drag over the surface; whether the move was accepted.
    bool hover(QMimeData* mime, QPointF point, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void leave();
    // The active timeline's clips of a track, as (start, duration, media name or ref).
    std::vector<Clip> clips(std::size_t track);
    // Imports files into the library and waits for them to be readable.
    void importMedia(const std::vector<std::filesystem::path>& files);

    documenttest::PrivateHome home;
    std::unique_ptr<ProjectDocument> document;
    std::unique_ptr<SurfaceStandIn> surface;
    std::vector<std::unique_ptr<QMimeData>> drags;

private:
    QMimeData* keep(QMimeData* mime);
};

QMimeData* textDrag(const std::string& text);

}  // namespace klavora::editor::droptest
