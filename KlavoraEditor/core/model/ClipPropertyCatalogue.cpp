#include "KlavoraEditor/core/model/ClipPropertyCatalogue.h"

#include "KlavoraEditor/core/model/ClipAnimation.h"
#include "KlavoraEditor/core/model/Uuid.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor::ClipProperty {

namespace {

std::size_t rank(const std::string& type, const std::vector<std::string>& order) {
    auto it = std::find(order.begin(), order.end(), type);
    return static_cast<std::size_t>(it - order.begin());  // order.size() when unknown
}

bool withinClip(const Clip& clip, int64_t frame) {
    return frame >= clip.startFrame && frame < clip.startFrame + clip.durationFrames;
}

} // namespace

Edit transitionDropEdit(std::optional<TransitionKind> kind) {
    return [kind](Clip& clip) {
        if (clip.mediaType == MediaKind::audio || clip.mediaType == MediaKind::text ||
            clip.mediaType == MediaKind::sequence) {
            return;
        }
        if (!kind) {
            clip.incomingTransition.reset();
            return;
        }
        const auto& existing = clip.incomingTransition;
        Transition next;
        next.kind = *kind;
        const int64_t wanted = existing ? existing->durationFrames : kDefaultTransitionFrames;
        next.durationFrames = std::clamp<int64_t>(wanted, 1, std::max<int64_t>(clip.durationFrames, 1));
        if (existing && existing->kind == *kind) {
            for (const auto& [name, value] : existing->params) {
                if (std::isfinite(value)) next.params[name] = value;
            }
        }
        if (existing && *existing == next) return;
        clip.incomingTransition = std::move(next);
    };
}

std::size_t effectInsertionIndex(const std::vector<Effect>& effects, const std::string& type,
                                 const std::vector<std::string>& canonicalOrder) {
    const std::size_t own = rank(type, canonicalOrder);
    if (own == canonicalOrder.size()) return effects.size();
    for (std::size_t i = 0; i < effects.size(); ++i) {
        if (rank(effects[i].type, canonicalOrder) > own) return i;
    }
    return effects.size();
}

Edit effectDropEdit(const Effect& effect, const std::vector<std::string>& canonicalOrder) {
    return [effect, canonicalOrder](Clip& clip) {
        if (clip.mediaType == MediaKind::audio || clip.mediaType == MediaKind::text) return;
        std::vector<Effect> effects = clip.effects.value_or(std::vector<Effect>{});
        auto same = std::find_if(effects.begin(), effects.end(), [&](const Effect& e) { return e.type == effect.type; });
        if (same != effects.end()) {
            if (same->enabled) return;
            same->enabled = true;
        } else {
            Effect added = effect;
            if (added.id.empty()) added.id = makeUuidString();
            added.enabled = true;
            const auto index = effectInsertionIndex(effects, effect.type, canonicalOrder);
            effects.insert(effects.begin() + static_cast<std::ptrdiff_t>(index), std::move(added));
        }
        clip.effects = std::move(effects);
    };
}

Edit positionEdit(const EditingSession& session, std::optional<double> x, std::optional<double> y) {
    const int64_t playhead = session.playheadFrame;
    return [playhead, x, y](Clip& clip) {
        if (clip.positionTrack && !clip.positionTrack->empty()) {
            if (!withinClip(clip, playhead)) return;
            const Transform now = clipAnimationSample(clip, playhead);
            const AxisPair corner{x.value_or(now.centerX - now.width / 2), y.value_or(now.centerY - now.height / 2)};
            const int64_t local = playhead - clip.startFrame;
            const auto* existing = clip.positionTrack->keyAt(local);
            clip.positionTrack->upsert({local, corner, existing ? existing->interpolationOut : Interpolation::smooth});
            return;
        }
        Transform& t = clip.transform;
        if (x) t.centerX = *x + t.width / 2;
        if (y) t.centerY = *y + t.height / 2;
    };
}

Edit captionAnchorEdit(const EditingSession& session, TextStyle::VerticalAnchor anchor, double fraction,
                       double canvasWidth, double canvasHeight) {
    return [&session, anchor, fraction, canvasWidth, canvasHeight](Clip& clip) {
        if (clip.mediaType != MediaKind::text) return;
        session.applyTextStyle(clip, canvasWidth, canvasHeight);
        TextStyle style = clip.textStyle.value_or(TextStyle{});
        style.verticalAnchor = anchor;
        clip.textStyle = std::move(style);
        const double half = clip.transform.height / 2;
        double centre = fraction;
        if (anchor == TextStyle::VerticalAnchor::top) centre = fraction + half;
        if (anchor == TextStyle::VerticalAnchor::bottom) centre = fraction - half;
        clip.transform.centerY = std::clamp(centre, -100.0, 100.0);
    };
}

Edit captionPlacementEdit(const EditingSession& session, CaptionPlacement placement, double canvasWidth,
                          double canvasHeight) {
    using A = TextStyle::VerticalAnchor;
    struct Row {
        A anchor;
        double fraction;
    };
    static constexpr Row kRows[] = {{A::top, 0.1}, {A::top, 0.25}, {A::center, 0.5}, {A::bottom, 0.75}, {A::bottom, 0.9}};
    const Row& row = kRows[static_cast<std::size_t>(placement)];
    return captionAnchorEdit(session, row.anchor, row.fraction, canvasWidth, canvasHeight);
}

void commitTransitionDrop(EditingSession& session, const std::vector<std::string>& clipIds,
                          std::optional<TransitionKind> kind) {
    applyEdit(session, clipIds, transitionDropEdit(kind));
}

void commitPosition(EditingSession& session, const std::vector<std::string>& clipIds, std::optional<double> x,
                    std::optional<double> y) {
    if (applyEdit(session, clipIds, positionEdit(session, x, y))) session.setUndoActionName("Set Position");
}

void commitCaptionOpacityPercent(EditingSession& session, const std::vector<std::string>& clipIds, double percent) {
    applyEdit(session, clipIds, [percent](Clip& clip) {
        clip.opacity = percent / 100;
        clip.opacityTrack.reset();
    });
}

void commitTextOpacity(EditingSession& session, const std::vector<std::string>& clipIds, double opacity) {
    applyEdit(session, clipIds, [opacity](Clip& clip) { clip.opacity = opacity; });
}

} // namespace klavora::editor::ClipProperty
