#include "KlavoraEditor/ui/timeline/cards/TimelineClipPass.h"

#include "KlavoraEditor/engine/session/ClipGroups.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/EdgeRippleTrim.h"
#include "KlavoraEditor/ui/timeline/cards/CardInk.h"
#include "KlavoraEditor/ui/timeline/cards/SequenceClipPainter.h"
#include "KlavoraEditor/ui/timeline/cards/SequenceVisualCache.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>

namespace klavora::editor {
namespace {

constexpr double kInsertShiftAlpha = 0.8;
constexpr double kGhostAlpha = 0.3;
constexpr double kDraggedAlpha = 0.7;
constexpr double kThinCard = 1.5;
constexpr double kNewLaneSlotHeight = 48;

bool finite(const QRectF& r) {
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

bool visibleIn(const QRectF& rect, const QRectF& dirty) { return finite(rect) && rect.intersects(dirty); }

}  // namespace

// Everything one repaint works with.
struct TimelineClipPass::Frame {
    const TimelineRenderScene& scene;
    const TimelineClipInteractionState state;
    ClipPlacements placements;
    std::vector<std::function<void()>> deferred;
    CardInk& ink;
    std::shared_ptr<SequenceVisualCache> cache;
    std::set<std::string> onScreenAssets;
};

// ---- Interaction state ----

TimelineClipInteractionState::TimelineClipInteractionState(const TimelineRenderScene& scene,
                                                           const TimelineInputState& input) {
    const SequencerDrag& drag = input.dragState();
    if (const auto* carry = drag.as<SequencerDrag::CarryDrag>()) move = *carry;
    if (const auto* left = drag.as<SequencerDrag::TrimLeft>()) trim = TimelineTrimPresentation{left->trim, TrimSide::left};
    if (const auto* right = drag.as<SequencerDrag::TrimRight>())
        trim = TimelineTrimPresentation{right->trim, TrimSide::right};
    if (trim && trim->drag.isRipple) {
        rippleTrim = planEdgeRipple(scene.session, trim->drag.clipId, trim->edge == TrimSide::right,
                                    trim->drag.deltaFrames, trim->drag.propagateToLinked);
    }
    rippleInsert = scene.rippleInsertPreview;
    if (move) {
        movingClipIds.insert(move->lead.clipId);
        for (const auto& companion : move->companions) movingClipIds.insert(companion.clipId);
        pinnedMovingClipIds = input.pinnedClipIds();
    }
    if (trim && trim->drag.propagateToLinked) {
        for (std::string& id : linkedPartnerIds(trim->drag.clipId, linkGroupIndex(scene.session.activeTimeline().tracks)))
            trimPartnerIds.insert(std::move(id));
    }
    if (rippleTrim) {
        for (const RippleShift& shift : rippleTrim->shifts) rippleShiftStart[shift.clipId] = shift.newStartFrame;
        for (const EdgeRipplePlan::Resize& resize : rippleTrim->resizes) rippleResize.insert_or_assign(resize.clipId, resize);
    }
    selectedIds = scene.session.selectedClipIds.get();
}

bool TimelineClipInteractionState::isTrimTarget(const std::string& clipId) const {
    if (!trim) return false;
    if (clipId != trim->drag.clipId && !trimPartnerIds.count(clipId)) return false;
    return !trim->drag.isRipple || rippleResize.count(clipId) != 0;
}

// ---- The pass ----

void TimelineClipPass::refreshCaches(const EditorSession& session) {
    const int64_t revision = session.timelineRenderRevision;
    if (revision == cacheRevision_) return;
    cacheRevision_ = revision;
    ++cacheBuilds_;
    LinkOffsetScanner scanner{session.activeTimeline(), session.smoothedSourceOffsets()};
    linkOffsets_ = scanner.scan();
    AttachedAudioIndex index = attachedAudioIndexOf(session.activeTimeline());
    attachedAudioByVideoId_ = std::move(index.partnerByVideoId);
    foldedAudioClipIds_ = std::move(index.foldedAudioIds);
}

std::set<std::string> TimelineClipPass::trimPartnerIds(const std::string& clipId, const EditorSession& session) {
    const int64_t revision = session.timelineRenderRevision;
    if (trimPartnerCache_ && trimPartnerCache_->clipId == clipId && trimPartnerCache_->revision == revision)
        return trimPartnerCache_->ids;
    const auto partners = linkedPartnerIds(clipId, linkGroupIndex(session.activeTimeline().tracks));
    trimPartnerCache_ = TrimPartnerCache{clipId, revision, std::set<std::string>(partners.begin(), partners.end())};
    return trimPartnerCache_->ids;
}

ClipPlacements TimelineClipPass::drawClips(const TimelineRenderScene& scene) {
    refreshCaches(scene.session);
    Frame frame{scene, TimelineClipInteractionState(scene, scene.input), {}, {}, CardInk::current(),
                SequenceVisualCache::of(scene.session), {}};
    frame.placements.reserve(64);
    // Arriving pictures redraw the surface, unless the view registered a widget of its own.
    if (!frame.cache->timelineView()) frame.cache->setTimelineView(scene.view.surfaceWidget());

    const Timeline& timeline = scene.session.activeTimeline();
    for (std::size_t i = 0; i < timeline.tracks.size(); ++i) {
        const Track& track = timeline.tracks[i];
        for (std::size_t index : clipsToVisit(track, frame)) drawClip(track.clips[index], static_cast<int64_t>(i), frame);
    }
    for (const auto& drawing : frame.deferred) drawing();
    if (frame.state.rippleTrim && frame.state.rippleTrim->blockedAtFrame)
        drawRippleBlockMarker(*frame.state.rippleTrim->blockedAtFrame, frame);

    // What is on screen stays in memory; a partial repaint only adds to what the last full one kept.
    const QRectF visible = scene.view.visibleRect();
    std::set<std::string> retained = std::move(frame.onScreenAssets);
    if (!scene.dirtyRect.contains(visible)) {
        const std::set<std::string>& kept = frame.cache->waveformStore().retained;
        retained.insert(kept.begin(), kept.end());
    }
    frame.cache->setRetained(retained);
    return std::move(frame.placements);
}

std::vector<std::size_t> TimelineClipPass::clipsToVisit(const Track& track, const Frame& frame) const {
    const std::size_t count = track.clips.size();
    std::vector<std::size_t> all(count);
    for (std::size_t i = 0; i < count; ++i) all[i] = i;
    const auto& state = frame.state;
    if (state.move || state.trim || state.rippleInsert) return all;
    const QRectF& dirty = frame.scene.dirtyRect;
    if (count == 0 || dirty.width() <= 0) return {};
    const TimelineMath& g = frame.scene.geometry;
    if (!std::isnormal(g.pixelsPerFrame) || g.pixelsPerFrame < 0 || !std::isfinite(g.headerWidth) ||
        !std::isfinite(dirty.left()) || !std::isfinite(dirty.right()))
        return all;
    const double leftFrame = (dirty.left() - g.headerWidth) / g.pixelsPerFrame;
    const double rightFrame = (dirty.right() - g.headerWidth) / g.pixelsPerFrame;
    if (!std::isfinite(leftFrame) || !std::isfinite(rightFrame)) return all;
    const auto firstAtOrAfter = [&](double edge) {
        auto it = std::partition_point(track.clips.begin(), track.clips.end(),
                                       [edge](const Clip& clip) { return static_cast<double>(clip.startFrame) < edge; });
        return static_cast<std::size_t>(it - track.clips.begin());
    };
    const std::size_t leftHit = firstAtOrAfter(leftFrame);
    const std::size_t begin = leftHit == 0 ? 0 : leftHit - 1;
    const std::size_t end = std::max(begin, std::min(count, firstAtOrAfter(rightFrame) + 1));
    std::vector<std::size_t> range;
    for (std::size_t i = begin; i < end; ++i) range.push_back(i);
    return range;
}

void TimelineClipPass::drawClip(const Clip& clip, int64_t track, Frame& frame) {
    const auto& state = frame.state;
    const TimelineMath& g = frame.scene.geometry;
    if (foldedAudioClipIds_.count(clip.id)) return;

    if (state.rippleInsert) {
        if (auto delta = state.rippleInsert->shiftDeltasByClipId.find(clip.id);
            delta != state.rippleInsert->shiftDeltasByClipId.end()) {
            Clip shifted = clip;
            shifted.startFrame += delta->second;
            const QRectF rect = g.clipRect(shifted, track);
            frame.placements.insert_or_assign(clip.id, rect);
            drawCard(shifted, clip, rect, {kInsertShiftAlpha, state.selectedIds.count(clip.id) != 0}, frame);
            return;
        }
    }
    if (state.move && state.movingClipIds.count(clip.id)) {
        drawMovingClip(clip, track, *state.move, frame);
        return;
    }
    if (state.trim && state.isTrimTarget(clip.id)) {
        drawTrimmedClip(clip, track, frame);
        return;
    }
    const auto offset = linkOffsets_.find(clip.id);
    const std::optional<int64_t> syncOffset =
        offset == linkOffsets_.end() ? std::nullopt : std::optional<int64_t>(offset->second);
    const bool selected = state.selectedIds.count(clip.id) != 0;
    if (auto shift = state.rippleShiftStart.find(clip.id); shift != state.rippleShiftStart.end()) {
        Clip shifted = clip;
        shifted.startFrame = shift->second;
        const QRectF rect = g.clipRect(shifted, track);
        frame.placements.insert_or_assign(clip.id, rect);
        drawCard(shifted, clip, rect, {1, selected, false, syncOffset}, frame);
        return;
    }
    const QRectF rect = g.clipRect(clip, track);
    frame.placements.insert_or_assign(clip.id, rect);
    const bool hovered = frame.scene.view.hoveredClipId() == clip.id;
    drawCard(clip, clip, rect, {1, selected, hovered, syncOffset}, frame);
}

void TimelineClipPass::drawMovingClip(const Clip& clip, int64_t track, const SequencerDrag::CarryDrag& move,
                                      Frame& frame) {
    const TimelineMath& g = frame.scene.geometry;
    // The ghost at the stored place: faint while moving, whole while copying (the original stays).
    const CardLook ghost = move.isDuplicate ? CardLook{1, frame.state.selectedIds.count(clip.id) != 0}
                                            : CardLook{kGhostAlpha, false};
    drawCard(clip, clip, g.clipRect(clip, track), ghost, frame);

    Clip dragged = clip;
    dragged.startFrame = std::max<int64_t>(0, clip.startFrame + move.deltaFrames);
    QRectF rect;
    if (frame.state.pinnedMovingClipIds.count(clip.id)) {
        rect = g.clipRect(dragged, track);
    } else if (!move.dropTarget.isNewTrack()) {
        rect = g.clipRect(dragged, track + move.dropTarget.index - move.lead.originalTrack);
    } else if (track == move.lead.originalTrack) {
        const double slotTop = g.newLaneY(move.dropTarget, TimelineMath::kNewLaneSlotOffset).value_or(0);
        rect = QRectF(g.xForFrame(dragged.startFrame), slotTop + 1,
                      g.pixelsPerFrame * static_cast<double>(dragged.durationFrames), kNewLaneSlotHeight);
    } else {
        rect = g.clipRect(dragged, track);
    }
    frame.placements.insert_or_assign(clip.id, rect);
    drawCard(dragged, clip, rect, {kDraggedAlpha, true}, frame);
}

void TimelineClipPass::drawTrimmedClip(const Clip& clip, int64_t track, Frame& frame) {
    const TimelineTrimPresentation& trim = *frame.state.trim;
    Clip trimmed = clip;
    if (trim.drag.isRipple) {
        const EdgeRipplePlan::Resize& resize = frame.state.rippleResize.at(clip.id);
        trimmed.trimStartFrame = resize.trimStart;
        trimmed.trimEndFrame = resize.trimEnd;
        trimmed.durationFrames = resize.duration;
    } else {
        const auto [trimStart, trimEnd] = trimmedSourceRange(clip, trim.edge, trim.drag.deltaFrames);
        trimmed.trimStartFrame = trimStart;
        trimmed.trimEndFrame = trimEnd;
        if (auto retimed = clip.retimedTrim(trimStart, trimEnd)) {
            trimmed.startFrame = retimed->startFrame;
            trimmed.durationFrames = retimed->durationFrames;
            trimmed.speed = retimed->speed;
            trimmed.speedCurve = retimed->speedCurve;
        } else if (trim.edge == TrimSide::right) {
            trimmed.durationFrames += trim.drag.deltaFrames;
        } else {
            trimmed.startFrame += trim.drag.deltaFrames;
            trimmed.durationFrames -= trim.drag.deltaFrames;
        }
    }
    const QRectF rect = frame.scene.geometry.clipRect(trimmed, track);
    frame.placements.insert_or_assign(clip.id, rect);
    if (!visibleIn(rect, frame.scene.dirtyRect)) return;
    const CardLook look{1, frame.state.selectedIds.count(clip.id) != 0, false, std::nullopt,
                        trimmedAttachedAudio(trimmed, clip, trim)};
    // Drawn after every other card, so the card under trim lies above its neighbours.
    frame.deferred.push_back(
        [this, trimmed, clip, rect, look, &frame] { drawCard(trimmed, clip, rect, look, frame); });
}

std::optional<Clip> TimelineClipPass::trimmedAttachedAudio(const Clip& trimmed, const Clip& stored,
                                                           const TimelineTrimPresentation& trim) const {
    auto it = attachedAudioByVideoId_.find(stored.id);
    if (it == attachedAudioByVideoId_.end()) return std::nullopt;
    if (!trim.drag.propagateToLinked) return it->second;
    Clip audio = it->second;
    audio.startFrame = trimmed.startFrame;
    audio.durationFrames = trimmed.durationFrames;
    audio.trimStartFrame = trimmed.trimStartFrame;
    audio.trimEndFrame = trimmed.trimEndFrame;
    audio.speed = trimmed.speed;
    audio.speedCurve = trimmed.speedCurve;
    return audio;
}

std::optional<SequenceCardAnatomy::End> TimelineClipPass::trimEnd(const std::string& clipId, const Frame& frame) {
    const SequencerDrag& drag = frame.scene.input.dragState();
    if (const SequencerDrag::EdgeTrimDrag* trim = drag.edgeTrim()) {
        const auto end = drag.kind() == SequencerDrag::Kind::trimLeft ? SequenceCardAnatomy::End::head
                                                                      : SequenceCardAnatomy::End::tail;
        if (clipId == trim->clipId) return end;
        if (trim->propagateToLinked && trimPartnerIds(trim->clipId, frame.scene.session).count(clipId)) return end;
        return std::nullopt;
    }
    if (drag.isIdle() && frame.scene.view.hoveredClipId() == clipId) return frame.scene.view.hoveredTrimEnd();
    return std::nullopt;
}

void TimelineClipPass::drawCard(const Clip& placed, const Clip& stored, const QRectF& rect, const CardLook& look,
                                Frame& frame) {
    if (!visibleIn(rect, frame.scene.dirtyRect)) return;
    EditorSession& session = frame.scene.session;
    QPainter& painter = frame.scene.context;
    const bool missing = session.clipMediaIsUnavailable(stored);
    const bool generating = session.clipMediaIsGenerating(stored);
    prepareMedia(stored.mediaRef, frame);
    if (rect.intersects(frame.scene.view.visibleRect())) frame.onScreenAssets.insert(stored.mediaRef);
    if (rect.width() < kThinCard) {
        QColor fill = missing && !generating ? frame.ink.missing
                      : look.selected        ? frame.ink.selection
                                             : frame.ink.laneColor(placed.sourceClipType);
        fill.setAlphaF(static_cast<float>(fill.alphaF() * look.alpha));
        painter.fillRect(rect, fill);
        return;
    }
    CardPaintJob job = CardPaintJob::make(placed, rect, frame.ink, painter);
    job.lane = stored.mediaType;
    job.selected = look.selected;
    job.hovered = look.hovered;
    job.cache = frame.cache.get();
    job.fps = session.activeTimeline().fps;
    job.missing = missing;
    job.generating = generating;
    if (look.attachedAudio) {
        job.attachedAudio = look.attachedAudio;
    } else if (auto audio = attachedAudioByVideoId_.find(stored.id); audio != attachedAudioByVideoId_.end()) {
        job.attachedAudio = audio->second;
        prepareMedia(audio->second.mediaRef, frame);
    }
    job.trimEnd = trimEnd(stored.id, frame);
    job.labelFloorX = frame.scene.scrollOffset.x();
    job.syncOffset = look.syncOffset;
    painter.save();
    if (look.alpha < 1) painter.setOpacity(painter.opacity() * look.alpha);
    job.paint(session, stored);
    painter.restore();
}

void TimelineClipPass::prepareMedia(const std::string& assetId, Frame& frame) {
    const EditorSession& session = frame.scene.session;
    auto asset = session.mediaAssetsById().find(assetId);
    if (asset == session.mediaAssetsById().end() || !asset->second) return;
    auto revision = session.mediaRenderRevisionById().find(assetId);
    frame.cache->prepare(*asset->second, revision == session.mediaRenderRevisionById().end() ? 0 : revision->second);
}

void TimelineClipPass::drawRippleBlockMarker(int64_t blockedFrame, const Frame& frame) {
    const TimelineMath& g = frame.scene.geometry;
    const double height = std::max(0.0, frame.scene.view.bounds().height() - g.rulerBandHeight);
    const QRectF bar(g.xForFrame(blockedFrame) - 1, g.rulerBandHeight, 2, height);
    if (!bar.intersects(frame.scene.dirtyRect)) return;
    frame.scene.context.fillRect(bar, QColor::fromRgbF(0.8980392156862745f, 0.30980392156862746f, 0.30980392156862746f));
}

}  // namespace klavora::editor
