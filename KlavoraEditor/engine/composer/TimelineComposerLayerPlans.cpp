// How one clip becomes one layer of the frame compositor, and how nested timelines become groups.
#include "KlavoraEditor/engine/composer/TimelineComposer.h"

#include "KlavoraEditor/engine/composer/ColorFromHex.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace klavora::editor {

using platform::media::AffineTransform;
using platform::media::Size;

namespace {

double wholeSide(double side) { return std::isfinite(side) ? std::trunc(side) : 0; }

const NestPlan::Flattened* flattened(const Clip& carrier, int depth, TimelineComposer::FlatteningCache& cache,
                                     const ResolveTimeline& resolveTimeline) {
    if (depth > TimelineComposer::kMaxNestDepth) return nullptr;
    if (auto found = cache.find(carrier.id); found != cache.end()) return &found->second;
    std::optional<Timeline> nested = resolveTimeline ? resolveTimeline(carrier.mediaRef) : std::nullopt;
    if (!nested) return nullptr;
    return &cache.emplace(carrier.id, NestPlan::flatten(carrier, *nested, true)).first->second;
}

RenderLayerPlan trackPlan(const Clip& clip, const TimelineComposer::Slot& slot) {
    return {RenderLayerPlan::TrackSource{slot.trackID}, std::make_shared<const Clip>(clip), slot.natSize,
            slot.transform, std::nullopt};
}

}  // namespace

std::optional<RenderLayerPlan> TimelineComposer::solidColorPlan(const Clip& clip,
                                                                const std::optional<TransitionLayerRole>& role,
                                                                Size canvas) {
    if (!clip.solidColorHex) return std::nullopt;
    auto color = colorFromHex(*clip.solidColorHex);
    if (!color) return std::nullopt;
    const double width = clip.solidColorWidth ? static_cast<double>(*clip.solidColorWidth) : wholeSide(canvas.width);
    const double height = clip.solidColorHeight ? static_cast<double>(*clip.solidColorHeight) : wholeSide(canvas.height);
    return RenderLayerPlan{RenderLayerPlan::SolidColorSource{color->red, color->green, color->blue},
                           std::make_shared<const Clip>(clip), Size{width, height}, AffineTransform::identity(), role};
}

std::vector<std::int64_t> TimelineComposer::nestedCutFrames(const Clip& carrier, int depth, FlatteningCache& cache,
                                                            const ResolveTimeline& resolveTimeline) {
    const NestPlan::Flattened* flat = flattened(carrier, depth, cache, resolveTimeline);
    if (!flat) return {};
    std::vector<std::int64_t> frames;
    // Entries of the cache keep their address while it grows during the recursion.
    const std::vector<std::vector<Clip>>& lanes = flat->videoTracks;
    for (const std::vector<Clip>& lane : lanes)
        for (const Clip& clip : lane) {
            frames.push_back(clip.startFrame);
            frames.push_back(clip.endFrame());
            if (clip.mediaType == MediaKind::sequence) {
                auto inner = nestedCutFrames(clip, depth + 1, cache, resolveTimeline);
                frames.insert(frames.end(), inner.begin(), inner.end());
            }
        }
    std::vector<std::int64_t> kept;
    for (std::int64_t f : frames)
        if (carrier.startFrame < f && f < carrier.endFrame()) kept.push_back(f);
    return kept;
}

std::optional<RenderLayerPlan> TimelineComposer::nestedGroupPlan(const Clip& carrier, int depth,
                                                                 std::int64_t rangeStart, std::int64_t rangeEnd,
                                                                 FlatteningCache& cache,
                                                                 const ResolveTimeline& resolveTimeline,
                                                                 const SlotTable& slots) {
    const NestPlan::Flattened* flat = flattened(carrier, depth, cache, resolveTimeline);
    if (!flat) return std::nullopt;
    const std::vector<std::vector<Clip>>& lanes = flat->videoTracks;
    const Size childCanvas = flat->childCanvas;
    std::vector<RenderLayerPlan> children;
    for (auto lane = lanes.rbegin(); lane != lanes.rend(); ++lane) {
        std::int64_t covered = std::numeric_limits<std::int64_t>::min();
        for (const Clip& clip : *lane) {
            if (clip.durationFrames < 1) continue;
            const bool overlaps = clip.startFrame < rangeEnd && rangeStart < clip.endFrame();
            if (clip.mediaType == MediaKind::text) {
                if (overlaps && clip.textContent && !clip.textContent->empty())
                    children.push_back({RenderLayerPlan::TextSource{}, std::make_shared<const Clip>(clip), childCanvas,
                                        AffineTransform::identity(), std::nullopt});
                continue;
            }
            if (clip.solidColorHex && colorFromHex(*clip.solidColorHex)) {
                if (clip.startFrame < covered) continue;
                covered = clip.endFrame();
                if (overlaps)
                    if (auto plan = solidColorPlan(clip, std::nullopt, childCanvas)) children.push_back(std::move(*plan));
                continue;
            }
            if (clip.mediaType == MediaKind::sequence) {
                if (clip.startFrame < covered) continue;
                if (overlaps)
                    if (auto group = nestedGroupPlan(clip, depth + 1, rangeStart, rangeEnd, cache, resolveTimeline, slots))
                        children.push_back(std::move(*group));
                covered = clip.endFrame();
                continue;
            }
            if (clip.startFrame < covered) continue;
            auto slot = slots.find(clip.id);
            if (slot == slots.end()) continue;
            covered = clip.endFrame();
            if (overlaps) children.push_back(trackPlan(clip, slot->second));
        }
    }
    return RenderLayerPlan{RenderLayerPlan::GroupSource{std::move(children), childCanvas},
                           std::make_shared<const Clip>(carrier), childCanvas, AffineTransform::identity(),
                           std::nullopt};
}

AffineTransform TimelineComposer::canvasTransform(const Transform& transform, Size naturalSize, Size renderSize) {
    const double a = naturalSize.width > 0 ? naturalSize.width : renderSize.width;
    const double b = naturalSize.height > 0 ? naturalSize.height : renderSize.height;
    const double c = renderSize.width;
    const double d = renderSize.height;
    double sx = (c / a) * transform.width;
    double sy = (d / b) * transform.height;
    if (transform.flipHorizontal) sx = -sx;
    if (transform.flipVertical) sy = -sy;
    const double tx = transform.flipHorizontal ? c * (transform.centerX + transform.width / 2)
                                               : c * (transform.centerX - transform.width / 2);
    const double ty = transform.flipVertical ? d * (transform.centerY + transform.height / 2)
                                             : d * (transform.centerY - transform.height / 2);
    AffineTransform m = AffineTransform::scale(sx, sy).then(AffineTransform::translation(tx, ty));
    if (transform.rotation != 0) {
        m = m.then(AffineTransform::translation(-c * transform.centerX, -d * transform.centerY))
                .then(AffineTransform::rotation(transform.rotation * std::numbers::pi / 180))
                .then(AffineTransform::translation(c * transform.centerX, d * transform.centerY));
    }
    return m;
}

}  // namespace klavora::editor
