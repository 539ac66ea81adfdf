#pragma once
// A real project opened as the editor opens it, a stand-in for the timeline surface (it counts
// redraws), hit tests that find clips by the surface geometry, and helpers to read and pick the
// items of a built menu.

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/UserDefaults.h"
#include "KlavoraEditor/persistence/document/ProjectDocument.h"
#include "KlavoraEditor/persistence/document/tests/DocumentTestSupport.h"
#include "KlavoraEditor/ui/timeline/geometry/SequenceSurfacePort.h"
#include "KlavoraEditor/ui/timeline/menus/TimelineContextMenuCoordinator.h"
#include "KlavoraEditor/ui/timeline/menus/TimelineMenuHitTests.h"
#include "platform/foundation/undo_manager.h"
#include "platform/pasteboard/memory/memory_pasteboard.h"

#include <QMenu>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace klavora::editor::menutest {

// Timeline "T1": video track V1 (v1 [0, 30) linked to a1, v2 [30, 60)), video track V2 (empty),
// audio track A1 (a1 [0, 30), media of v1).
Timeline sampleTimeline();
// A named timeline of those tracks, its settings already chosen.
Timeline timelineOf(const std::string& id, std::vector<Track> tracks);

class SurfaceStandIn : public SequenceSurfacePort {
public:
    explicit SurfaceStandIn(EditorSession& session);
    EditorSession& session() const override { return session_; }
    QWidget* surfaceWidget() const override { return widget_.get(); }
    QRectF bounds() const override { return {0, 0, 2000, 600}; }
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
    void showSnapGuide(std::optional<int64_t>) override {}
    void setNeedsDisplay(QRectF) override {}
    void redrawAll() override { ++redraws; }
    void beep() override {}

    int redraws = 0;

private:
    EditorSession& session_;
    std::unique_ptr<QWidget> widget_;
};

// Clips by their rectangles in their own lanes (folded audio is never hit); the fade handle and
// the volume keyframe under the point are whatever the test sets.
class LaneHitTests : public TimelineMenuHitTests {
public:
    explicit LaneHitTests(const EditorSession& session) : session_(session) {}
    std::optional<ClipHit> clipHit(std::size_t lane, QPointF point, const TimelineMath& geometry) const override;
    std::optional<FadeSide> fadeHandleHit(const Clip&, QPointF, QRectF) const override { return fade; }
    std::optional<int64_t> volumeKeyframeHit(const Clip&, QPointF, QRectF) const override { return keyframe; }

    std::optional<FadeSide> fade;
    std::optional<int64_t> keyframe;

private:
    const EditorSession& session_;
};

struct MenuFixture {
    explicit MenuFixture(std::vector<Timeline> timelines = {sampleTimeline()});
    ~MenuFixture();

    EditorSession& session() { return static_cast<EditorSession&>(document->sessionModel()); }
    platform::foundation::UndoManager& undo() { return document->undoManager(); }
    std::string undoName() { return undo().canUndo() ? undo().undoActionName() : std::string(); }
    TimelineMath geometry() const { return surface->geometry(); }
    // The middle of a clip's card in its own lane.
    QPointF on(const std::string& clipId);
    // A point on a lane's row at a frame.
    QPointF at(std::size_t lane, int64_t frame);
    std::unique_ptr<QMenu> menuAt(QPointF point) { return coordinator->menuAt(geometry(), *hits, point); }
    std::vector<std::string> clipIds(std::size_t track);

    documenttest::PrivateHome home;
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    std::unique_ptr<ProjectDocument> document;
    platform::pasteboard::MemoryPasteboard pasteboard;
    std::unique_ptr<SurfaceStandIn> surface;
    std::unique_ptr<LaneHitTests> hits;
    std::unique_ptr<TimelineContextMenuCoordinator> coordinator;
};

// The titles of a menu's items in order, "-" for a separator and "[Title]" for a section header.
QStringList titles(const QMenu& menu);
// The item with that title, looked for in the menu and its submenus; fails the test when absent.
QAction* item(const QMenu& menu, const QString& title);
bool has(const QMenu& menu, const QString& title);
// Picks the item as the menu does.
void pick(const QMenu& menu, const QString& title);

}  // namespace klavora::editor::menutest
