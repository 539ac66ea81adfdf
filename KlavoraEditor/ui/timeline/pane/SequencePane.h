#pragma once
// The timeline area of the project window: the track header column on the left, a one-point
// divider and a scroll area whose document is the timeline surface, over the timeline backdrop.
// It keeps them in step with the session: the header column follows the tracks (84 or 100 points
// wide, none while the track controls are hidden) and scrolls with the lanes; the surface is
// resized and redrawn when the session's render key changes (and only then); a stored scroll
// position is restored once when the session asks; the view follows the playhead during playback.
// Main thread only.

#include "KlavoraEditor/ui/timeline/pane/SurfaceRenderKey.h"
#include "KlavoraEditor/ui/timeline/surface/ChromeSurfaceRefreshing.h"

#include <QWidget>

#include <memory>
#include <optional>

class QScrollArea;

namespace klavora::editor {

class EditorSession;
class SequenceSurface;
class SequenceTrackHeaders;

class SequencePane : public QWidget, public ChromeSurfaceRefreshing {
public:
    static constexpr double kFollowMargin = 60;

    SequencePane(EditorSession& session, QWidget* parent = nullptr);
    ~SequencePane() override;

    SequenceTrackHeaders* headers() const { return headers_; }
    SequenceSurface* surface() const { return surface_; }
    QScrollArea* scrollArea() const { return scrollArea_; }
    QWidget* divider() const { return divider_; }

    // Brings the views in line with the session now (changes are otherwise gathered and applied
    // on the next turn of the event loop).
    void updateFromSession();
    // How often the surface was resized and redrawn because the render key changed.
    int surfaceRefreshCount() const { return surfaceRefreshes_; }
    double headerWidth() const;

    void refreshChrome() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleUpdate();
    void layOut(double headerWidth);
    void sequenceDidScroll();
    void sequenceViewportDidResize();
    void followPlayhead();
    void joinProjectWindow();

    EditorSession& session_;
    std::weak_ptr<void> sessionAlive_;
    SequenceTrackHeaders* headers_ = nullptr;
    QScrollArea* scrollArea_ = nullptr;
    SequenceSurface* surface_ = nullptr;
    QWidget* divider_ = nullptr;
    std::optional<SurfaceRenderKey> renderState_;
    double laidOutHeaderWidth_ = -1;
    int surfaceRefreshes_ = 0;
    bool updatePending_ = false;
    int observer_ = 0;
    int playheadObserver_ = 0;
};

// The workspace's factory for the timeline region.
QWidget* makeSequencePane(EditorSession& session, QWidget* parent);

}  // namespace klavora::editor
