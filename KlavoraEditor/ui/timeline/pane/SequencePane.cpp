#include "KlavoraEditor/ui/timeline/pane/SequencePane.h"

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/ui/menutarget/MenuCommandTarget.h"
#include "KlavoraEditor/ui/modelviews/EditorPalette.h"
#include "KlavoraEditor/ui/timeline/pane/SequenceTrackHeaders.h"
#include "KlavoraEditor/ui/timeline/surface/SequencePlayhead.h"
#include "KlavoraEditor/ui/timeline/surface/SequenceSurface.h"
#include "KlavoraEditor/ui/timeline/surface/TimelineSkimmerOverlay.h"
#include "KlavoraEditor/ui/workbench/WorkbenchWindow.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace klavora::editor {
namespace {

// The hairline between the header column and the lanes.
class PaneDivider : public QWidget {
public:
    explicit PaneDivider(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), EditorPalette::hairline()); }
};

}  // namespace

SequencePane::SequencePane(EditorSession& session, QWidget* parent)
    : QWidget(parent), session_(session), sessionAlive_(session.lifetime()) {
    setObjectName(QStringLiteral("sequencePane"));
    headers_ = new SequenceTrackHeaders(session, this);
    scrollArea_ = new QScrollArea(this);
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setWidgetResizable(false);
    scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollArea_->setAutoFillBackground(false);
    scrollArea_->viewport()->setAutoFillBackground(false);
    surface_ = new SequenceSurface(session);
    scrollArea_->setWidget(surface_);
    surface_->setAutoFillBackground(false);
    QPointer<SequenceSurface> surface(surface_);
    headers_->requestCanvasRedraw = [surface] {
        if (surface) surface->redrawAll();
    };
    divider_ = new PaneDivider(this);

    connect(scrollArea_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { sequenceDidScroll(); });
    connect(scrollArea_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { sequenceDidScroll(); });
    scrollArea_->viewport()->installEventFilter(this);

    observer_ = session.observation.addObserver([this](std::string_view, ObservationRegistry::Phase phase) {
        if (phase == ObservationRegistry::Phase::didChange) scheduleUpdate();
    });
    playheadObserver_ = session.playheadObservation.addObserver([this](std::string_view, ObservationRegistry::Phase phase) {
        if (phase == ObservationRegistry::Phase::didChange && session_.isPlaying()) scheduleUpdate();
    });
    layOut(headerWidth());
    updateFromSession();
}

SequencePane::~SequencePane() {
    if (sessionAlive_.expired()) return;
    session_.observation.removeObserver(observer_);
    session_.playheadObservation.removeObserver(playheadObserver_);
}

QWidget* makeSequencePane(EditorSession& session, QWidget* parent) { return new SequencePane(session, parent); }

double SequencePane::headerWidth() const {
    return session_.trackControlsVisible() ? SequenceTrackHeaders::preferredWidth(session_.activeTimeline()) : 0;
}

void SequencePane::scheduleUpdate() {
    if (updatePending_) return;
    updatePending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (updatePending_ && !sessionAlive_.expired()) updateFromSession();
    });
}

void SequencePane::layOut(double width) {
    laidOutHeaderWidth_ = width;
    const int w = static_cast<int>(std::lround(width));
    headers_->setGeometry(0, 0, w, height());
    headers_->setVisible(w > 0);
    scrollArea_->setGeometry(w, 0, std::max(this->width() - w, 0), height());
    divider_->setGeometry(w - 1, 0, 1, height());
    divider_->setVisible(w > 0);
    divider_->raise();
    headers_->update();
}

void SequencePane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut(laidOutHeaderWidth_ < 0 ? headerWidth() : laidOutHeaderWidth_);
}

void SequencePane::updateFromSession() {
    updatePending_ = false;
    const double width = headerWidth();
    if (width != laidOutHeaderWidth_) layOut(width);

    SurfaceRenderKey key = SurfaceRenderKey::of(session_);
    if (!renderState_ || *renderState_ != key) {
        ++surfaceRefreshes_;
        surface_->updateContentSize();
        surface_->redrawAll();
        headers_->update();
    }
    renderState_ = std::move(key);

    if (const auto restore = session_.timelineScrollRestoreX()) {
        scrollArea_->horizontalScrollBar()->setValue(static_cast<int>(std::lround(std::max(*restore, 0.0))));
        // A one-shot request: cleared on a later turn so this update does not see it again.
        std::weak_ptr<void> alive = sessionAlive_;
        EditorSession* session = &session_;
        QTimer::singleShot(0, this, [alive, session] {
            if (!alive.expired() && session->timelineScrollRestoreX()) session->timelineScrollRestoreX.set(std::nullopt);
        });
    }
    if (session_.isPlaying()) followPlayhead();
}

void SequencePane::followPlayhead() {
    const TimelineMath geometry = surface_->geometry();
    const double x = geometry.xForFrame(session_.playheadState().timelineFrame);
    const double left = scrollArea_->horizontalScrollBar()->value();
    const double width = scrollArea_->viewport()->width();
    if (!(x < left + kFollowMargin || x > left + width - kFollowMargin)) return;
    scrollArea_->horizontalScrollBar()->setValue(static_cast<int>(std::lround(std::max(x - 0.25 * width, 0.0))));
}

void SequencePane::sequenceDidScroll() {
    surface_->redrawAll();
    surface_->playheadOverlay().refresh();
    surface_->skimmerOverlay().refresh();
    if (!sessionAlive_.expired()) session_.timelineScrollOffsetX = scrollArea_->horizontalScrollBar()->value();
    headers_->setScrollOffsetY(scrollArea_->verticalScrollBar()->value());
}

void SequencePane::sequenceViewportDidResize() {
    surface_->updateContentSize();
    surface_->playheadOverlay().refresh();
    surface_->skimmerOverlay().refresh();
}

bool SequencePane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scrollArea_->viewport() && event->type() == QEvent::Resize) sequenceViewportDidResize();
    return QWidget::eventFilter(watched, event);
}

void SequencePane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    joinProjectWindow();
}

// The project window's Escape abandons a timeline gesture first, and the context menus copy and
// paste through the window's pasteboard.
void SequencePane::joinProjectWindow() {
    auto* window = dynamic_cast<WorkbenchWindow*>(MenuCommandTarget::forWindow(this));
    if (!window) return;
    surface_->setPasteboard(window->pasteboard());
    QPointer<SequenceSurface> surface(surface_);
    window->cancelTimelineDrag = [surface] { return surface && surface->cancelDrag(); };
}

void SequencePane::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), EditorPalette::timelineBackdrop()); }

void SequencePane::refreshChrome() {
    update();
    divider_->update();
}

void SequencePane::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) refreshChromeTree(this);
}

}  // namespace klavora::editor
