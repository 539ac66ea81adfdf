#include "KlavoraEditor/ui/timeline/surface/TimelineSurfaceRenderer.h"

#include "KlavoraEditor/core/model/Clip.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/ui/modelviews/ClipPlaceholderOverlay.h"
#include "KlavoraEditor/ui/modelviews/EditorPalette.h"
#include "KlavoraEditor/ui/timeline/cards/SequenceVisualCache.h"
#include "KlavoraEditor/ui/timeline/geometry/SequenceCardAnatomy.h"
#include "KlavoraEditor/ui/timeline/geometry/TimelineDropPresentation.h"
#include "KlavoraEditor/ui/timeline/geometry/TimelineRenderScene.h"
#include "KlavoraEditor/ui/timeline/surface/SequenceSurface.h"
#include "KlavoraEditor/ui/timeline/surface/TimelineRuler.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace klavora::editor {
namespace {

constexpr double kMissingLaneHeight = 50;
constexpr double kMarkerMargin = 5;

double laneTopOr(const TimelineMath& geometry, std::size_t lane) {
    return lane < geometry.cumulativeY.size() ? geometry.laneTop(lane) : geometry.rulerBandHeight;
}

double laneHeightOr(const TimelineMath& geometry, std::size_t lane, double missing) {
    return lane < geometry.trackHeights.size() ? geometry.trackHeights[lane] : missing;
}

}  // namespace

TimelineSurfaceRenderer::TimelineSurfaceRenderer(SequenceSurface& view, EditorSession& session)
    : view_(view), session_(session) {}

TimelineSurfaceRenderer::~TimelineSurfaceRenderer() = default;

std::pair<std::size_t, std::size_t> TimelineSurfaceRenderer::visibleClipRange(const std::vector<Clip>& clips,
                                                                              QRectF visible, double pixelsPerFrame,
                                                                              double headerWidth) {
    const std::size_t count = clips.size();
    if (count == 0 || !(visible.width() > 0)) return {0, 0};
    const bool usable = pixelsPerFrame > 0 && std::isfinite(pixelsPerFrame) && std::isfinite(headerWidth) &&
                        std::isfinite(visible.left()) && std::isfinite(visible.right());
    if (!usable) return {0, count};
    const double left = (visible.left() - headerWidth) / pixelsPerFrame;
    const double right = (visible.right() - headerWidth) / pixelsPerFrame;
    if (!std::isfinite(left) || !std::isfinite(right)) return {0, count};
    auto lowerBound = [&](double frame) {
        return static_cast<std::size_t>(
            std::partition_point(clips.begin(), clips.end(),
                                 [frame](const Clip& clip) { return static_cast<double>(clip.startFrame) < frame; }) -
            clips.begin());
    };
    const std::size_t i = lowerBound(left);
    const std::size_t j = lowerBound(right);
    const std::size_t lower = i > 0 ? i - 1 : 0;
    const std::size_t upper = std::min(j + 1, count);
    return upper > lower ? std::pair{lower, upper} : std::pair{lower, lower};
}

std::set<std::string> TimelineSurfaceRenderer::visibleMediaRefs(const TimelineMath& geometry, QRectF visible) const {
    std::set<std::string> refs;
    const Timeline& timeline = session_.activeTimeline();
    for (std::size_t lane = 0; lane < timeline.tracks.size(); ++lane) {
        const double top = laneTopOr(geometry, lane);
        const double height = laneHeightOr(geometry, lane, kMissingLaneHeight);
        if (!(visible.top() < top + height && top < visible.bottom())) continue;
        const auto& clips = timeline.tracks[lane].clips;
        const auto [from, to] = visibleClipRange(clips, visible, geometry.pixelsPerFrame, geometry.headerWidth);
        for (std::size_t i = from; i < to; ++i) refs.insert(clips[i].mediaRef);
    }
    return refs;
}

void TimelineSurfaceRenderer::draw(QPainter& painter, const TimelineInputState& input,
                                   std::optional<int64_t> razorPreviewFrame, const TimelineDropPresentation* drop,
                                   const std::optional<InsertRipplePreview>& rippleInsertPreview, QRectF dirtyRect) {
    const TimelineMath geometry = view_.geometry();
    const QRectF visible = view_.visibleRect();
    const QRectF bounds = view_.bounds();
    const double bandTop = visible.top() + geometry.rulerBandHeight;
    // What is on screen is never dropped from the picture caches for space.
    SequenceVisualCache::of(session_)->setRetained(visibleMediaRefs(geometry, visible));

    painter.save();
    painter.setClipRect(QRectF(bounds.left(), bandTop, bounds.width(), std::max(bounds.bottom() - bandTop, 0.0)),
                        Qt::IntersectClip);
    drawEmptyTimelineText(painter, visible, drop);
    drawLaneDivider(painter, geometry);
    const auto& range = session_.selectedTimelineRange();
    if (range && range->startFrame != range->endFrame) {
        const double left = geometry.xForFrame(std::min(range->startFrame, range->endFrame));
        const double right = geometry.xForFrame(std::max(range->startFrame, range->endFrame));
        painter.fillRect(QRectF(left, geometry.rulerBandHeight, right - left,
                                std::max(bounds.bottom() - geometry.rulerBandHeight, 0.0)),
                         EditorPalette::withAlpha(EditorPalette::primaryInk(), 0.08));
    }
    const TimelineRenderScene scene{view_,          session_, input,       geometry,            dirtyRect,
                                    visible.topLeft(), visible.width(), drop, rippleInsertPreview, painter};
    if (rippleInsertPreview)
        dragPainter_.paintRippleInsertPreview(rippleInsertPreview->gapRangesByTrackIndex,
                                              rippleInsertPreview->newTrackGapRangesByTarget, scene);
    placed_.clear();
    for (const auto& [clipId, rect] : clipPass_.drawClips(scene)) placed_.emplace(clipId, rect);
    drawSelectedGap(painter, geometry);
    dragPainter_.paintMoveDeltaBadge(scene);
    placeGeneratingOverlays(geometry, bandTop);
    if (drop) {
        const bool hasAssets = drop->assets && !drop->assets->empty();
        if (hasAssets && drop->trackTarget) {
            dragPainter_.paintAssetDropGhosts(*drop, scene);
            if (drop->isRippleInsert) {
                dragPainter_.paintInsertionMarker(drop->frame, scene);
                dragPainter_.paintLabelPill(QStringLiteral("Insert"), drop->frame, scene, true);
            }
        } else if (drop->isFinderImport && drop->trackTarget) {
            dragPainter_.paintInsertionMarker(drop->frame, scene);
        }
        if (drop->libraryTarget) dragPainter_.paintLibraryDropPreview(*drop, scene);
    }
    dragPainter_.paintMarquee(scene);
    dragPainter_.paintNewTrackLine(scene);
    if (razorPreviewFrame) dragPainter_.paintRazorPreview(*razorPreviewFrame, scene);
    painter.restore();

    const QRectF band(visible.left(), visible.top(), visible.width(), geometry.rulerBandHeight);
    drawTimelineRuler(session_.activeTimeline().fps, painter, band, geometry.pixelsPerFrame,
                      visible.left() - geometry.headerWidth);
    drawRangeInRuler(painter, geometry, band);
    drawMarkers(painter, geometry, visible);
}

void TimelineSurfaceRenderer::drawEmptyTimelineText(QPainter& painter, QRectF visible,
                                                    const TimelineDropPresentation* drop) const {
    for (const Track& track : session_.activeTimeline().tracks)
        if (!track.clips.empty()) return;
    if (drop && (drop->assets || drop->isFinderImport)) return;
    const QFont font = EditorPalette::interfaceFont(12.5, QFont::Medium);
    const QFontMetricsF metrics(font);
    const QString text = QString::fromUtf8(kEmptyTimelineText);
    const double width = metrics.horizontalAdvance(text);
    const double x = visible.left() + (visible.width() - width) * 0.5;
    const double y = visible.top() + (visible.height() - metrics.height()) * 0.5;
    painter.setFont(font);
    painter.setPen(EditorPalette::tertiaryInk());
    painter.drawText(QPointF(x, y + metrics.ascent()), text);
}

void TimelineSurfaceRenderer::drawLaneDivider(QPainter& painter, const TimelineMath& geometry) const {
    const auto zones = session_.trackZoneBounds();
    if (zones.boundary < 1 || zones.boundary >= zones.count) return;
    const double top = laneTopOr(geometry, zones.boundary) - 3.5;
    painter.fillRect(QRectF(view_.bounds().left(), top, view_.bounds().width(), 1), EditorPalette::divider());
}

void TimelineSurfaceRenderer::drawSelectedGap(QPainter& painter, const TimelineMath& geometry) const {
    const auto& gap = session_.selectedGap();
    if (!gap || gap->trackIndex < 0 || gap->trackIndex >= geometry.trackCount) return;
    const auto lane = static_cast<std::size_t>(gap->trackIndex);
    const double top = geometry.laneTop(lane) + 1;
    const double height = lane < geometry.trackHeights.size() ? geometry.trackHeights[lane] - 2 : 48;
    const double left = geometry.xForFrame(gap->range.start);
    const QRectF rect = QRectF(left, top, geometry.xForFrame(gap->range.end) - left, height)
                            .adjusted(0.75, 0.75, -0.75, -0.75);
    if (!(rect.width() > 0 && rect.height() > 0)) return;
    const double radius = std::min({rect.height() / 2, rect.width() / 2, 2.0});
    const QColor violet = EditorPalette::violet();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(EditorPalette::withAlpha(violet, 0.8), 1.5));
    painter.setBrush(EditorPalette::withAlpha(violet, 0.12));
    painter.drawRoundedRect(rect, radius, radius);
}

void TimelineSurfaceRenderer::placeGeneratingOverlays(const TimelineMath& geometry, double bandTop) {
    const Timeline& timeline = session_.activeTimeline();
    const auto& pending = session_.pendingReplacements();
    const auto& assets = session_.mediaAssetsById();
    const auto& folded = session_.attachedAudioIndex().foldedAudioIds;
    std::map<std::string, QRectF> wanted;
    for (std::size_t lane = 0; lane < timeline.tracks.size(); ++lane) {
        for (const Clip& clip : timeline.tracks[lane].clips) {
            if (folded.count(clip.id)) continue;
            bool wants = pending.count(clip.id) > 0;
            if (!wants && clip.mediaType != MediaKind::text) {
                auto asset = assets.find(clip.mediaRef);
                wants = asset != assets.end() && asset->second->isGenerationInProgress();
            }
            if (!wants) continue;
            auto placed = placed_.find(clip.id);
            wanted[clip.id] = placed != placed_.end() ? placed->second
                                                      : geometry.clipRect(clip, static_cast<int64_t>(lane));
        }
    }
    for (auto it = generatingOverlays_.begin(); it != generatingOverlays_.end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        delete it->second;
        it = generatingOverlays_.erase(it);
    }
    for (const auto& [clipId, rect] : wanted) {
        QWidget*& overlay = generatingOverlays_[clipId];
        if (!overlay) {
            overlay = new ClipPlaceholderOverlay(&view_);
            if (view_.overlayFloor()) overlay->stackUnder(view_.overlayFloor());
        }
        const QRectF well = SequenceCardAnatomy(rect).well;
        const double top = std::max(well.top(), bandTop);
        const double height = well.bottom() - top;
        if (height <= 0) {
            overlay->hide();
            continue;
        }
        const QRect frame = QRectF(well.left(), top, well.width(), height).toAlignedRect();
        if (overlay->geometry() != frame) overlay->setGeometry(frame);
        overlay->show();
    }
}

void TimelineSurfaceRenderer::drawRangeInRuler(QPainter& painter, const TimelineMath& geometry, QRectF band) const {
    const auto& range = session_.selectedTimelineRange();
    if (!range || range->startFrame == range->endFrame) return;
    const double left = geometry.xForFrame(std::min(range->startFrame, range->endFrame));
    const double right = geometry.xForFrame(std::max(range->startFrame, range->endFrame));
    painter.fillRect(QRectF(left, band.top(), right - left, band.height()),
                     EditorPalette::withAlpha(EditorPalette::primaryInk(), 0.12));
    const QColor bracket = EditorPalette::withAlpha(EditorPalette::contrastInk(), 0.8);
    for (double x : {left, right}) painter.fillRect(QRectF(x - 0.75, band.top(), 1.5, band.height()), bracket);
    painter.fillRect(QRectF(left - 0.75, band.bottom() - 1.5, 4.75, 1.5), bracket);
    painter.fillRect(QRectF(right - 4, band.bottom() - 1.5, 4.75, 1.5), bracket);
}

void TimelineSurfaceRenderer::drawMarkers(QPainter& painter, const TimelineMath& geometry, QRectF visible) const {
    const double bottom = visible.top() + geometry.rulerBandHeight;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(EditorPalette::contrastInk());
    for (const SequenceCue& marker : session_.activeTimeline().markers) {
        const double x = geometry.xForFrame(marker.frame);
        if (x < visible.left() - kMarkerMargin || x > visible.right() + kMarkerMargin) continue;
        QPainterPath pentagon;
        pentagon.setFillRule(Qt::WindingFill);
        pentagon.moveTo(x - 4, bottom - 9);
        pentagon.lineTo(x + 4, bottom - 9);
        pentagon.lineTo(x + 4, bottom - 4);
        pentagon.lineTo(x, bottom);
        pentagon.lineTo(x - 4, bottom - 4);
        pentagon.closeSubpath();
        painter.drawPath(pentagon);
    }
}

}  // namespace klavora::editor
