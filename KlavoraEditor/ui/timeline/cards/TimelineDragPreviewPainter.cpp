#include "KlavoraEditor/ui/timeline/cards/TimelineDragPreviewPainter.h"

#include "KlavoraEditor/core/model/PlacementAsset.h"
#include "KlavoraEditor/engine/delivery/DeliveryDrafts.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/LaneDropPlan.h"
#include "KlavoraEditor/persistence/package/ProjectFormat.h"
#include "KlavoraEditor/ui/modelviews/UiKitColors.h"
#include "KlavoraEditor/ui/timeline/cards/CardInk.h"
#include "KlavoraEditor/ui/timeline/cards/CardLabels.h"
#include "KlavoraEditor/ui/timeline/cards/SequenceClipPainter.h"
#include "KlavoraEditor/ui/timeline/cards/SequenceVisualCache.h"
#include "KlavoraEditor/ui/timeline/geometry/SequencerDrag.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace klavora::editor {
namespace {

constexpr double kSlotOffset = TimelineMath::kNewLaneSlotOffset;
constexpr double kSlotHeight = 48;
constexpr double kHatchSpacing = 6;
constexpr double kLibraryGhostSeconds = 4;

QColor accent(double alpha = 1) { return withAlpha(editorAccentColor(), alpha); }

QRectF existingLaneBand(const TimelineMath& g, int64_t lane, int64_t startFrame, int64_t durationFrames) {
    const bool listed = lane >= 0 && lane < static_cast<int64_t>(g.cumulativeY.size());
    const bool sized = lane >= 0 && lane < static_cast<int64_t>(g.trackHeights.size());
    const double top = listed ? g.cumulativeY[static_cast<std::size_t>(lane)] : g.rulerBandHeight;
    const double height = sized ? g.trackHeights[static_cast<std::size_t>(lane)] - 2 : kSlotHeight;
    return QRectF(g.xForFrame(startFrame), top + 1, g.pixelsPerFrame * static_cast<double>(durationFrames), height);
}

// A hatched, outlined box over a gap that an insert would open.
void paintGapBox(QPainter& p, const QRectF& box) {
    const double radius = std::min({2.0, box.width() / 2, box.height() / 2});
    p.save();
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    p.setClipPath(shape, Qt::IntersectClip);
    p.fillRect(box, accent(0.1));
    const QRectF clip = p.clipBoundingRect();
    QPainterPath hatch;
    for (double x = box.left() - box.height(); x < std::min(clip.right(), box.right()); x += kHatchSpacing) {
        if (x + box.height() < clip.left()) continue;
        hatch.moveTo(x, box.bottom());
        hatch.lineTo(x + box.height(), box.top());
    }
    p.setPen(QPen(accent(0.15), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(hatch);
    p.restore();
    p.save();
    p.setPen(QPen(accent(0.4), 1));
    p.setBrush(Qt::NoBrush);
    const double inner = std::max(0.0, radius - 0.5);
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), inner, inner);
    p.restore();
}

// A rounded band inset by a point: filled, then outlined in the accent 2 points wide.
void paintTargetBand(QPainter& p, const QRectF& band, const QColor& fill) {
    const QRectF inset = band.adjusted(1, 1, -1, -1);
    if (!(inset.width() > 0) || !(inset.height() > 0)) return;
    p.save();
    QPainterPath shape;
    shape.addRoundedRect(inset, 6, 6);
    p.fillPath(shape, fill);
    p.setPen(QPen(accent(), 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
    p.restore();
}

Clip ghostClip(const std::string& mediaRef, MediaKind kind, MediaKind sourceKind, int64_t start, int64_t duration) {
    Clip ghost;
    ghost.id = "ghost";
    ghost.mediaRef = mediaRef;
    ghost.mediaType = kind;
    ghost.sourceClipType = sourceKind;
    ghost.startFrame = start;
    ghost.durationFrames = duration;
    return ghost;
}

}  // namespace

QRectF TimelineDragPreviewPainter::ghostLaneRect(const TimelineMath& g, LaneDropTarget lane, int64_t startFrame,
                                                 int64_t durationFrames) {
    if (!lane.isNewTrack()) return existingLaneBand(g, lane.index, startFrame, durationFrames);
    const double boundary = newTrackBoundaryY(g, lane.index);
    const double top = lane.index < g.trackCount ? boundary - kSlotOffset + 1 : boundary + 1;
    return QRectF(g.xForFrame(startFrame), top, g.pixelsPerFrame * static_cast<double>(durationFrames), kSlotHeight);
}

double TimelineDragPreviewPainter::newTrackBoundaryY(const TimelineMath& g, int64_t index) {
    if (g.trackCount == 0 || g.cumulativeY.empty()) return g.rulerBandHeight + 28;
    if (index <= 0) return g.cumulativeY.front();
    if (index < g.trackCount) return g.cumulativeY[static_cast<std::size_t>(index)];
    return g.cumulativeY.back() + g.trackHeights.back();
}

QString TimelineDragPreviewPainter::moveBadgeText(int64_t targetFrame, int64_t deltaFrames, int64_t fps) {
    const int64_t magnitude = deltaFrames < 0 ? -deltaFrames : deltaFrames;
    return QString::fromStdString(timecodeString(targetFrame, fps)) + QStringLiteral("  ") +
           (deltaFrames > 0 ? QStringLiteral("+") : QStringLiteral("-")) + QString::number(magnitude) +
           QStringLiteral("f");
}

void TimelineDragPreviewPainter::paintAfterClips(const TimelineRenderScene& scene,
                                                 std::optional<int64_t> razorPreviewFrame) const {
    if (scene.rippleInsertPreview)
        paintRippleInsertPreview(scene.rippleInsertPreview->gapRangesByTrackIndex,
                                 scene.rippleInsertPreview->newTrackGapRangesByTarget, scene);
    paintMoveDeltaBadge(scene);
    if (const TimelineDropPresentation* drop = scene.drop) {
        const bool hasAssets = drop->assets && !drop->assets->empty();
        if (hasAssets && drop->trackTarget) {
            paintAssetDropGhosts(*drop, scene);
            if (drop->isRippleInsert) {
                paintInsertionMarker(drop->frame, scene);
                paintLabelPill(QStringLiteral("Insert"), drop->frame, scene, true);
            }
        } else if (!hasAssets && drop->isFinderImport && drop->trackTarget) {
            paintInsertionMarker(drop->frame, scene);
        }
        if (drop->libraryTarget) paintLibraryDropPreview(*drop, scene);
    }
    paintMarquee(scene);
    paintNewTrackLine(scene);
    if (razorPreviewFrame) paintRazorPreview(*razorPreviewFrame, scene);
}

void TimelineDragPreviewPainter::paintRippleInsertPreview(const std::map<int64_t, FrameRange>& gapsByLane,
                                                          const std::map<LaneDropTarget, FrameRange>& gapsByNewLane,
                                                          const TimelineRenderScene& scene) const {
    const TimelineMath& g = scene.geometry;
    const auto tracks = static_cast<int64_t>(scene.session.activeTimeline().tracks.size());
    for (const auto& [lane, range] : gapsByLane) {
        if (lane < 0 || lane >= tracks) continue;
        const double x0 = g.xForFrame(range.start), x1 = g.xForFrame(range.end);
        if (!(x0 < x1)) continue;
        QRectF box = existingLaneBand(g, lane, range.start, range.end - range.start);
        box.setHeight(std::max(0.0, box.height()));
        paintGapBox(scene.context, QRectF(x0, box.top(), x1 - x0, box.height()));
    }
    for (const auto& [target, range] : gapsByNewLane) {
        if (!target.isNewTrack()) continue;
        const double x0 = g.xForFrame(range.start), x1 = g.xForFrame(range.end);
        if (!(x0 < x1)) continue;
        const double top = g.newLaneY(target, kSlotOffset).value_or(g.rulerBandHeight + 28) + 1;
        paintGapBox(scene.context, QRectF(x0, top, x1 - x0, kSlotHeight));
    }
}

void TimelineDragPreviewPainter::paintLabelPill(const QString& text, int64_t frame, const TimelineRenderScene& scene,
                                                bool outlined) const {
    const QFont font = cardInterfaceFont(11.5, QFont::Medium);
    const QFontMetricsF metrics(font);
    const double textWidth = metrics.horizontalAdvance(text);
    const double textHeight = metrics.height();
    const double h = std::ceil(textHeight) + 4;
    const double w = std::ceil(textWidth) + h;
    const double sx = scene.scrollOffset.x(), sy = scene.scrollOffset.y();
    const double left = sx + 6;
    const double right = std::max(left, sx + scene.visibleWidth - w - 6);
    const double x = std::min(std::max(scene.geometry.xForFrame(frame) + 6, left), right);
    const double y = sy + scene.geometry.rulerBandHeight + 6;
    QPainter& p = scene.context;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(x, y, w, h), h / 2, h / 2);
    p.fillPath(capsule, withAlpha(raisedFillColor(), 0.92));
    if (outlined) {
        p.setPen(QPen(withAlpha(strongOutlineColor(), 0.7), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(capsule);
    }
    p.setFont(font);
    p.setPen(primaryTextColor());
    p.drawText(QRectF(x + h / 2, y + 2, std::ceil(textWidth) + 1, std::ceil(textHeight)), Qt::AlignLeft | Qt::AlignTop,
               text);
    p.restore();
}

void TimelineDragPreviewPainter::paintMoveDeltaBadge(const TimelineRenderScene& scene) const {
    const auto* move = scene.input.dragState().as<SequencerDrag::CarryDrag>();
    if (!move || move->deltaFrames == 0) return;
    const int64_t target = std::max<int64_t>(0, move->lead.originalFrame + move->deltaFrames);
    paintLabelPill(moveBadgeText(target, move->deltaFrames, scene.session.activeTimeline().fps), target, scene, false);
}

void TimelineDragPreviewPainter::paintInsertionMarker(int64_t frame, const TimelineRenderScene& scene) const {
    const double x = scene.geometry.xForFrame(frame);
    const double top = scene.scrollOffset.y() + scene.geometry.rulerBandHeight;
    QPainter& p = scene.context;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(QRectF(x - 1, top, 2, std::max(0.0, scene.view.bounds().height() - top)), accent());
    QPainterPath arrows;
    arrows.setFillRule(Qt::WindingFill);
    arrows.addPolygon(QPolygonF({QPointF(x - 8, top), QPointF(x - 1, top + 4), QPointF(x - 8, top + 8)}));
    arrows.closeSubpath();
    arrows.addPolygon(QPolygonF({QPointF(x + 8, top), QPointF(x + 1, top + 4), QPointF(x + 8, top + 8)}));
    arrows.closeSubpath();
    p.fillPath(arrows, accent());
    p.restore();
}

void TimelineDragPreviewPainter::paintAssetDropGhosts(const TimelineDropPresentation& drop,
                                                      const TimelineRenderScene& scene) const {
    if (!drop.assets || drop.assets->empty() || !drop.trackTarget) return;
    EditorSession& session = scene.session;
    const LaneDropPlan plan = LaneDropPlan::make(session, *drop.trackTarget, *drop.assets, drop.frame, drop.segments);
    const double fps = static_cast<double>(session.activeTimeline().fps);
    std::vector<std::pair<Clip, LaneDropTarget>> ghosts;
    for (const LaneDropPlan::Placement& placement : plan.placements) {
        const LibraryAsset& asset = *placement.asset;
        auto segment = drop.segments.find(asset.id);
        const int64_t trimStart = segment == drop.segments.end() ? 0 : framesForSeconds(fps, segment->second.first);
        auto make = [&](MediaKind kind) {
            Clip ghost = ghostClip(asset.id, kind, asset.type, placement.startFrame, placement.durationFrames);
            ghost.trimStartFrame = trimStart;
            ghost.trimEndFrame = trimStart + placement.durationFrames;
            return ghost;
        };
        if (placement.hasVisual && plan.visualTarget) ghosts.emplace_back(make(asset.type), *plan.visualTarget);
        if (placement.hasAudio && plan.audioTarget) ghosts.emplace_back(make(MediaKind::audio), *plan.audioTarget);
    }
    CardInk& ink = CardInk::current();
    const auto cache = SequenceVisualCache::of(session);
    QPainter& p = scene.context;
    for (const auto& [ghost, lane] : ghosts) {
        const QRectF band = ghostLaneRect(scene.geometry, lane, ghost.startFrame, ghost.durationFrames);
        if (!band.intersects(scene.view.bounds())) continue;
        const bool missing = session.clipMediaIsUnavailable(ghost);
        p.save();
        p.setOpacity(p.opacity() * kGhostAlpha);
        if (band.width() >= 1.5) {
            CardPaintJob job = CardPaintJob::make(ghost, band, ink, p);
            job.cache = cache.get();
            job.fps = session.activeTimeline().fps;
            job.missing = missing;
            job.generating = session.clipMediaIsGenerating(ghost);
            job.paintPreview();
        } else {
            p.fillRect(band, missing ? ink.missing : ink.laneColor(ghost.sourceClipType));
        }
        p.restore();
    }
}

void TimelineDragPreviewPainter::paintLibraryDropPreview(const TimelineDropPresentation& drop,
                                                         const TimelineRenderScene& scene) const {
    if (!drop.libraryTarget) return;
    const TimelineMath& g = scene.geometry;
    EditorSession& session = scene.session;
    const Timeline& timeline = session.activeTimeline();
    QPainter& p = scene.context;
    using Target = TimelineLibraryDropTarget;
    if (const auto* effect = std::get_if<Target::EffectTarget>(&drop.libraryTarget->target)) {
        const auto location = clipLocationInTimeline(effect->clipId, timeline);
        if (!location || static_cast<int64_t>(location->trackIndex) != effect->trackIndex) return;
        const Clip& clip = timeline.tracks[location->trackIndex].clips[location->clipIndex];
        paintTargetBand(p, g.clipRect(clip, effect->trackIndex), accent(0.1));
    } else if (const auto* transition = std::get_if<Target::TransitionTarget>(&drop.libraryTarget->target)) {
        const int64_t lane = transition->trackIndex;
        if (lane < 0 || lane >= static_cast<int64_t>(timeline.tracks.size())) return;
        const double x = g.xForFrame(transition->cutFrame);
        const QRectF band = existingLaneBand(g, lane, transition->cutFrame, 0);
        const double height = std::max(0.0, band.height());
        p.save();
        p.fillRect(QRectF(x - 4, band.top(), 8, height), accent(0.15));
        p.setPen(QPen(accent(), 2));
        p.drawLine(QPointF(x, band.top()), QPointF(x, band.top() + height));
        p.restore();
    } else if (const auto* solid = std::get_if<Target::SolidColorTarget>(&drop.libraryTarget->target)) {
        const auto bounds = session.trackZoneBounds();
        const LaneDropTarget lane = visualDropLane(solid->cursor, timeline.tracks, static_cast<int64_t>(bounds.count),
                                                   static_cast<int64_t>(bounds.boundary));
        const auto duration = std::max<int64_t>(
            1, static_cast<int64_t>(std::trunc(kLibraryGhostSeconds * static_cast<double>(timeline.fps))));
        QColor fill = accent(0.4);
        if (drop.libraryPayload) {
            if (const auto* item = std::get_if<TimelineLibraryDragPayload::SolidColorItem>(&drop.libraryPayload->item))
                if (auto rgba = colorComponentsFromHex(item->hex))
                    fill = QColor::fromRgbF(static_cast<float>((*rgba)[0]), static_cast<float>((*rgba)[1]),
                                            static_cast<float>((*rgba)[2]), 0.4f);
        }
        paintTargetBand(p, ghostLaneRect(g, lane, solid->frame, duration), fill);
    }
    // Title targets need the title preset catalogue, which this editor does not have yet: an
    // unknown preset previews nothing.
}

void TimelineDragPreviewPainter::paintMarquee(const TimelineRenderScene& scene) const {
    const auto* band = scene.input.dragState().as<SequencerDrag::RubberBandDrag>();
    if (!band) return;
    const QRectF r = band->current;
    if (!(r.width() > 0) && !(r.height() > 0)) return;
    const QRectF inset = r.adjusted(0.5, 0.5, -0.5, -0.5);
    if (!(inset.width() > 0) || !(inset.height() > 0)) return;
    const double radius = std::min({2.0, inset.width() / 2, inset.height() / 2});
    QPainter& p = scene.context;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath shape;
    shape.addRoundedRect(inset, radius, radius);
    p.fillPath(shape, accent(0.1));
    p.setPen(QPen(accent(0.7), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
    p.restore();
}

void TimelineDragPreviewPainter::paintNewTrackLine(const TimelineRenderScene& scene) const {
    std::optional<int64_t> index;
    if (const auto* move = scene.input.dragState().as<SequencerDrag::CarryDrag>(); move && move->dropTarget.isNewTrack())
        index = move->dropTarget.index;
    else if (scene.drop && scene.drop->trackTarget && scene.drop->trackTarget->isNewTrack())
        index = scene.drop->trackTarget->index;
    if (!index) return;
    const TimelineMath& g = scene.geometry;
    const double y = newTrackBoundaryY(g, *index);
    QPainter& p = scene.context;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(accent(), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(g.headerWidth, y), QPointF(scene.view.bounds().width(), y));
    p.setPen(Qt::NoPen);
    p.setBrush(accent());
    p.drawEllipse(QPointF(g.headerWidth, y), 3, 3);
    p.restore();
}

void TimelineDragPreviewPainter::paintRazorPreview(int64_t frame, const TimelineRenderScene& scene) const {
    const double x = scene.geometry.xForFrame(frame);
    const double top = scene.geometry.rulerBandHeight + scene.scrollOffset.y();
    QPainter& p = scene.context;
    p.save();
    p.fillRect(QRectF(x - 0.5, top, 1, std::max(0.0, scene.view.bounds().height() - top)), accent(0.8));
    QPainterPath tip;
    tip.addPolygon(QPolygonF({QPointF(x - 4, top), QPointF(x + 4, top), QPointF(x, top + 5)}));
    tip.closeSubpath();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillPath(tip, accent(0.8));
    p.restore();
}

}  // namespace klavora::editor
