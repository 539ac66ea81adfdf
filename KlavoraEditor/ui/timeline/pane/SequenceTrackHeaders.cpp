#include "KlavoraEditor/ui/timeline/pane/SequenceTrackHeaders.h"

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/RetimePlan.h"
#include "KlavoraEditor/engine/session/TrackDisplayCategory.h"
#include "KlavoraEditor/ui/modelviews/EditorPalette.h"
#include "KlavoraEditor/ui/timeline/pane/TrackHeaderAccessibility.h"
#include "KlavoraEditor/ui/timeline/pane/TrackHeaderSymbols.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace klavora::editor {
namespace {

constexpr double kRulerBand = TimelineMath::kRulerBandHeight;
constexpr double kControlSize = 14;
constexpr double kZoneGrowth = 4;
constexpr double kResizeReach = 8;
constexpr double kMissingRowHeight = 50;

bool isAudio(const Track& track) { return track.type == MediaKind::audio; }

QColor swatchColor(TimelineTrackDisplayCategory category) {
    switch (category) {
    case TimelineTrackDisplayCategory::audio: return EditorPalette::audioLane();
    case TimelineTrackDisplayCategory::image: return EditorPalette::imageLane();
    case TimelineTrackDisplayCategory::text:
    case TimelineTrackDisplayCategory::caption: return EditorPalette::textLane();
    case TimelineTrackDisplayCategory::sequence: return EditorPalette::sequenceLane();
    case TimelineTrackDisplayCategory::video: break;
    }
    return EditorPalette::videoLane();
}

QRectF controlRect(double x, const QRectF& row) {
    return {x, row.top() + (row.height() - kControlSize) / 2, kControlSize, kControlSize};
}

QRectF grown(const QRectF& rect, double by) { return rect.adjusted(-by, -by, by, by); }

double clampedHeight(double height) {
    return std::min(std::max(height, SequenceTrackHeaders::kMinimumHeight), SequenceTrackHeaders::kMaximumHeight);
}

}  // namespace

SequenceTrackHeaders::SequenceTrackHeaders(EditorSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    attachTrackHeaderAccessibility(*this);
}

double SequenceTrackHeaders::preferredWidth(const Timeline& timeline) {
    const bool unlocked = std::any_of(timeline.tracks.begin(), timeline.tracks.end(),
                                      [](const Track& track) { return !track.syncLocked; });
    return unlocked ? 100 : 84;
}

void SequenceTrackHeaders::setScrollOffsetY(double y) {
    if (y == scrollY_) return;
    scrollY_ = y;
    update();
}

TimelineMath SequenceTrackHeaders::rowGeometry() const {
    return TimelineMath::build(session_, QRectF(0, scrollY_, width(), height()), 0);
}

std::vector<SequenceTrackHeaders::RowMetrics> SequenceTrackHeaders::rowMetrics() const {
    const TimelineMath geometry = rowGeometry();
    std::vector<RowMetrics> rows;
    const auto count = static_cast<std::size_t>(geometry.trackCount);
    for (std::size_t i = 0; i < count; ++i) {
        const bool known = i < geometry.cumulativeY.size() && i < geometry.trackHeights.size();
        rows.push_back({static_cast<int64_t>(i), QRectF(0, known ? geometry.laneTop(i) : kRulerBand, width(),
                                                        known ? geometry.trackHeights[i] : kMissingRowHeight)});
    }
    return rows;
}

void SequenceTrackHeaders::rebuildHitZones() {
    const auto rows = rowMetrics();
    const auto& tracks = session_.activeTimeline().tracks;
    hitZones_.clear();
    hitZones_.reserve(rows.size() * 2);
    for (const RowMetrics& row : rows) {
        const auto index = static_cast<std::size_t>(row.index);
        hitZones_.push_back({RowControl::reorderGrip, row.index, grown(controlRect(6, row.row), kZoneGrowth)});
        if (index < tracks.size() && !tracks[index].syncLocked)
            hitZones_.push_back(
                {RowControl::syncLock, row.index, grown(controlRect(row.row.width() - 38, row.row), kZoneGrowth)});
        hitZones_.push_back(
            {RowControl::primaryToggle, row.index, grown(controlRect(row.row.width() - 20, row.row), kZoneGrowth)});
    }
}

std::optional<SequenceTrackHeaders::HitZone> SequenceTrackHeaders::hitZone(QPointF columnPoint) const {
    for (const HitZone& zone : hitZones_)
        if (zone.rect.contains(columnPoint)) return zone;
    return std::nullopt;
}

std::optional<int64_t> SequenceTrackHeaders::resizeTrackIndex(double columnY) const {
    for (const RowMetrics& row : rowMetrics())
        if (std::abs(columnY - row.row.bottom()) <= kResizeReach) return row.index;
    return std::nullopt;
}

QString SequenceTrackHeaders::hintText(const HitZone& zone) const {
    switch (zone.control) {
    case RowControl::reorderGrip: return QStringLiteral("Drag to move this track");
    case RowControl::syncLock:
        return QStringLiteral("Sync unlocked: ripple edits leave this track in place. Click to lock it back in sync");
    case RowControl::primaryToggle: break;
    }
    const auto& tracks = session_.activeTimeline().tracks;
    if (zone.trackIndex < 0 || zone.trackIndex >= static_cast<int64_t>(tracks.size())) return {};
    const Track& track = tracks[static_cast<std::size_t>(zone.trackIndex)];
    if (isAudio(track)) return track.muted ? QStringLiteral("Unmute track") : QStringLiteral("Mute track");
    return track.hidden ? QStringLiteral("Include this track in the render")
                        : QStringLiteral("Leave this track out of the render");
}

// ---- Drawing

void SequenceTrackHeaders::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.translate(0, -scrollY_);
    const QRectF bounds(0, scrollY_, width(), height());
    painter.fillRect(QRectF(0, bounds.top() + kRulerBand - 0.5, bounds.width(), 0.5), EditorPalette::hairline());
    painter.setClipRect(QRectF(bounds.left(), bounds.top() + kRulerBand, bounds.width(), bounds.height()));
    rebuildHitZones();

    const Timeline& timeline = session_.activeTimeline();
    const QColor ink = EditorPalette::secondaryInk();
    const QFont font = EditorPalette::interfaceFont(12, QFont::Medium);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto rows = rowMetrics();
    for (const RowMetrics& metricsRow : rows) {
        const auto index = static_cast<std::size_t>(metricsRow.index);
        if (index >= timeline.tracks.size()) continue;
        const Track& track = timeline.tracks[index];
        const QRectF& row = metricsRow.row;
        if (reorderDrag_ && reorderDrag_->id == track.id) painter.fillRect(row, EditorPalette::raisedSurface());

        const QRectF swatch(26, row.top() + (row.height() - 8) / 2, 8, 8);
        painter.setPen(QPen(EditorPalette::border(), 0.5));
        painter.setBrush(swatchColor(displayCategory(track)));
        painter.drawRoundedRect(swatch, 1, 1);

        const QRectF grip = controlRect(6, row);
        const QPointF mid = grip.center();
        painter.setPen(Qt::NoPen);
        painter.setBrush(EditorPalette::withAlpha(ink, 0.4));
        for (double dx : {-2.5, 0.9})
            for (double dy : {-4.4, -0.8, 2.8}) painter.drawEllipse(QRectF(mid.x() + dx, mid.y() + dy, 1.6, 1.6));

        painter.setPen(ink);
        const QString label = QString::fromStdString(trackLabel(index, timeline.tracks));
        painter.drawText(QPointF(40, row.top() + (row.height() - metrics.height()) / 2 + metrics.ascent()), label);

        if (!track.syncLocked)
            drawTrackHeaderSymbol(painter, TrackHeaderSymbol::syncUnlocked, controlRect(row.width() - 38, row),
                                  EditorPalette::withAlpha(ink, 0.4));
        const bool off = isAudio(track) ? track.muted : track.hidden;
        const TrackHeaderSymbol toggle = isAudio(track) ? (off ? TrackHeaderSymbol::speakerSlash : TrackHeaderSymbol::speaker)
                                                        : (off ? TrackHeaderSymbol::eyeSlash : TrackHeaderSymbol::eye);
        drawTrackHeaderSymbol(painter, toggle, controlRect(row.width() - 20, row), off ? EditorPalette::withAlpha(ink, 0.4) : ink);
    }

    const auto zones = session_.trackZoneBounds();
    if (zones.boundary >= 1 && zones.boundary < zones.count) {
        const TimelineMath geometry = rowGeometry();
        const double y = zones.boundary < geometry.cumulativeY.size() ? geometry.laneTop(zones.boundary) : kRulerBand;
        painter.fillRect(QRectF(0, y - 3.5, width(), 1), EditorPalette::divider());
    }
    if (reorderDrag_ && reorderDrag_->targetIndex != reorderDrag_->sourceIndex && reorderDrag_->targetIndex >= 0 &&
        reorderDrag_->targetIndex < static_cast<int64_t>(rows.size())) {
        const QRectF& target = rows[static_cast<std::size_t>(reorderDrag_->targetIndex)].row;
        const double y = reorderDrag_->targetIndex < reorderDrag_->sourceIndex ? target.top() : target.bottom();
        painter.fillRect(QRectF(0, y - 1, width(), 2), EditorPalette::violet());
    }
    ++accessibilityGeneration_;
}

// ---- Pointer

void SequenceTrackHeaders::applyLiveHeight(int64_t trackIndex, double height) {
    const std::string activeId = session_.activeTimelineId;
    session_.editTimelinesInPlace([&](std::vector<Timeline>& timelines) {
        if (timelines.empty()) return;
        auto active = std::find_if(timelines.begin(), timelines.end(),
                                   [&](const Timeline& timeline) { return timeline.id == activeId; });
        Timeline& timeline = active != timelines.end() ? *active : timelines.front();
        if (trackIndex >= 0 && trackIndex < static_cast<int64_t>(timeline.tracks.size()))
            timeline.tracks[static_cast<std::size_t>(trackIndex)].displayHeight = height;
    });
    update();
}

void SequenceTrackHeaders::toggleZone(const HitZone& zone) {
    const auto& tracks = session_.activeTimeline().tracks;
    if (zone.trackIndex < 0 || zone.trackIndex >= static_cast<int64_t>(tracks.size())) return;
    if (zone.control == RowControl::syncLock) {
        session_.toggleTrackSyncLock(zone.trackIndex);
    } else if (isAudio(tracks[static_cast<std::size_t>(zone.trackIndex)])) {
        session_.toggleTrackMuted(zone.trackIndex);
    } else {
        session_.toggleTrackHidden(zone.trackIndex);
    }
}

void SequenceTrackHeaders::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    rebuildHitZones();
    const QPointF point = columnPoint(event->position());
    if (auto zone = hitZone(point)) {
        if (zone->control == RowControl::reorderGrip) {
            const Timeline& before = session_.activeTimeline();
            if (zone->trackIndex < static_cast<int64_t>(before.tracks.size())) {
                reorderDrag_ = ReorderDrag{before.tracks[static_cast<std::size_t>(zone->trackIndex)].id, before,
                                           zone->trackIndex, zone->trackIndex};
                setCursor(Qt::ClosedHandCursor);
            }
        } else {
            toggleZone(*zone);
        }
        update();
        return;
    }
    if (auto index = resizeTrackIndex(point.y())) {
        const auto& tracks = session_.activeTimeline().tracks;
        if (*index < static_cast<int64_t>(tracks.size()))
            resizeDrag_ = ResizeDrag{*index, tracks[static_cast<std::size_t>(*index)].displayHeight};
    }
}

void SequenceTrackHeaders::mouseMoveEvent(QMouseEvent* event) {
    const QPointF point = columnPoint(event->position());
    if (reorderDrag_) {
        const int64_t proposed = static_cast<int64_t>(rowGeometry().laneIndexAt(point.y()));
        const auto destination = session_.trackDestinationIndex(reorderDrag_->id, proposed);
        if (destination && static_cast<int64_t>(*destination) != reorderDrag_->targetIndex) {
            reorderDrag_->targetIndex = static_cast<int64_t>(*destination);
            update();
        }
        setCursor(Qt::ClosedHandCursor);
        return;
    }
    if (resizeDrag_) {
        const auto rows = rowMetrics();
        const auto& tracks = session_.activeTimeline().tracks;
        const auto index = static_cast<std::size_t>(resizeDrag_->trackIndex);
        if (index >= rows.size() || index >= tracks.size()) return;
        const double height = clampedHeight(point.y() - rows[index].row.top());
        if (height != tracks[index].displayHeight) applyLiveHeight(resizeDrag_->trackIndex, height);
        return;
    }
    rebuildHitZones();
    updateHint(point, event->globalPosition().toPoint());
    const auto zone = hitZone(point);
    if (zone && zone->control == RowControl::reorderGrip) setCursor(Qt::OpenHandCursor);
    else if (resizeTrackIndex(point.y())) setCursor(Qt::SizeVerCursor);
    else setCursor(Qt::ArrowCursor);
}

void SequenceTrackHeaders::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    if (reorderDrag_) {
        const ReorderDrag drag = std::move(*reorderDrag_);
        reorderDrag_.reset();
        session_.moveTrack(drag.id, drag.targetIndex);
        session_.registerTrackReorderUndo(drag.before);
        changed();
        return;
    }
    if (resizeDrag_) {
        const ResizeDrag drag = *resizeDrag_;
        resizeDrag_.reset();
        const auto& tracks = session_.activeTimeline().tracks;
        const auto index = static_cast<std::size_t>(drag.trackIndex);
        if (index < tracks.size() && tracks[index].displayHeight != drag.originalHeight) {
            const double final = tracks[index].displayHeight;
            // One undo step from the height the drag began with to where it ended.
            applyLiveHeight(drag.trackIndex, drag.originalHeight);
            session_.setTrackHeight(drag.trackIndex, final);
        }
        update();
    }
}

void SequenceTrackHeaders::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    hideHint();
}

void SequenceTrackHeaders::updateHint(QPointF point, QPoint globalPoint) {
    const auto zone = hitZone(point);
    if (!zone) {
        if (hintedZone_) hideHint();
        return;
    }
    if (hintedZone_ && hintedZone_->control == zone->control && hintedZone_->trackIndex == zone->trackIndex) return;
    hintedZone_ = zone;
    const QRect anchor = zone->rect.translated(0, -scrollY_).toAlignedRect();
    QToolTip::showText(globalPoint, hintText(*zone), this, anchor);
}

void SequenceTrackHeaders::hideHint() {
    hintedZone_.reset();
    QToolTip::hideText();
}

// ---- Menu

void SequenceTrackHeaders::changed() {
    update();
    if (requestCanvasRedraw) requestCanvasRedraw();
}

QMenu* SequenceTrackHeaders::menuAt(QPointF widgetPoint) {
    const QPointF point = columnPoint(widgetPoint);
    const Timeline& timeline = session_.activeTimeline();
    const auto count = static_cast<int64_t>(timeline.tracks.size());
    const int64_t index = static_cast<int64_t>(rowGeometry().laneIndexAt(point.y()));
    const auto rows = rowMetrics();
    const bool onRow = index < count && index < static_cast<int64_t>(rows.size()) &&
                       point.y() >= rows[static_cast<std::size_t>(index)].row.top() &&
                       point.y() <= rows[static_cast<std::size_t>(index)].row.bottom();

    auto* menu = new QMenu(this);
    QAction* addVideo = menu->addAction(QStringLiteral("Add Video Track"));
    addVideo->setData(QVariant::fromValue<qlonglong>(onRow ? index : 0));
    QObject::connect(addVideo, &QAction::triggered, this, [this, addVideo] {
        bool ok = false;
        const qlonglong at = addVideo->data().toLongLong(&ok);
        session_.addTrack(MediaKind::video, ok ? at : 0);
        changed();
    });
    QAction* addAudio = menu->addAction(QStringLiteral("Add Audio Track"));
    addAudio->setData(QVariant::fromValue<qlonglong>(onRow ? index + 1 : count));
    QObject::connect(addAudio, &QAction::triggered, this, [this, addAudio] {
        bool ok = false;
        const qlonglong at = addAudio->data().toLongLong(&ok);
        session_.addTrack(MediaKind::audio, ok ? at : static_cast<int64_t>(session_.activeTimeline().tracks.size()));
        changed();
    });
    if (!onRow) return menu;
    const Track& track = timeline.tracks[static_cast<std::size_t>(index)];
    menu->addSeparator();
    QAction* syncLock = menu->addAction(QStringLiteral("Sync Lock"));
    syncLock->setCheckable(true);
    syncLock->setChecked(track.syncLocked);
    syncLock->setData(QString::fromStdString(track.id));
    QObject::connect(syncLock, &QAction::triggered, this, [this, syncLock] {
        if (syncLock->data().typeId() != QMetaType::QString) return;
        const std::string id = syncLock->data().toString().toStdString();
        const auto& tracks = session_.activeTimeline().tracks;
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            if (tracks[i].id != id) continue;
            session_.toggleTrackSyncLock(static_cast<int64_t>(i));
            changed();
            return;
        }
    });
    QAction* remove =
        menu->addAction(QStringLiteral("Delete Track ") + QString::fromStdString(trackLabel(static_cast<std::size_t>(index), timeline.tracks)));
    remove->setData(QString::fromStdString(track.id));
    QObject::connect(remove, &QAction::triggered, this, [this, remove] {
        if (remove->data().typeId() != QMetaType::QString) return;
        session_.removeTracks({remove->data().toString().toStdString()});
        changed();
    });
    return menu;
}

void SequenceTrackHeaders::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = menuAt(event->pos());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// ---- Keyboard-free actions

std::optional<int64_t> SequenceTrackHeaders::legalMove(const std::string& trackId, int64_t offset) const {
    const auto& tracks = session_.activeTimeline().tracks;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i].id != trackId) continue;
        const auto destination = session_.trackDestinationIndex(trackId, static_cast<int64_t>(i) + offset);
        if (!destination || *destination == i) return std::nullopt;
        return static_cast<int64_t>(*destination);
    }
    return std::nullopt;
}

bool SequenceTrackHeaders::performHeaderAction(const std::string& trackId, int64_t amount, HeaderActionKind kind) {
    const auto& tracks = session_.activeTimeline().tracks;
    auto found = std::find_if(tracks.begin(), tracks.end(), [&](const Track& track) { return track.id == trackId; });
    if (found == tracks.end()) return false;
    const auto index = static_cast<int64_t>(found - tracks.begin());
    switch (kind) {
    case HeaderActionKind::move: {
        const auto destination = legalMove(trackId, amount);
        if (!destination) return false;
        const Timeline before = session_.activeTimeline();
        session_.moveTrack(trackId, *destination);
        session_.registerTrackReorderUndo(before);
        break;
    }
    case HeaderActionKind::resize: {
        const double height = clampedHeight(found->displayHeight + static_cast<double>(amount));
        if (height == found->displayHeight) return false;
        session_.setTrackHeight(index, height);
        break;
    }
    case HeaderActionKind::toggle:
        if (amount != 0) session_.toggleTrackSyncLock(index);
        else if (isAudio(*found)) session_.toggleTrackMuted(index);
        else session_.toggleTrackHidden(index);
        break;
    }
    changed();
    ++accessibilityGeneration_;
    QAccessibleEvent layoutChanged(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&layoutChanged);
    return true;
}

void SequenceTrackHeaders::refreshChrome() { update(); }

void SequenceTrackHeaders::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ++accessibilityGeneration_;
}

void SequenceTrackHeaders::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) refreshChrome();
}

}  // namespace klavora::editor
