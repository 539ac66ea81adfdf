// The clip menu's first group, chosen by where on the clip the click fell: the curve of a fade
// handle, the interpolation or deletion of an audio clip's volume keyframe, or trimming a silent
// stretch of an audio clip.

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/ui/timeline/menus/TimelineContextMenuCoordinator.h"
#include "KlavoraEditor/ui/timeline/menus/TimelineMenuPayload.h"

#include <QAction>
#include <QMenu>

namespace klavora::editor {

using namespace timelinemenu;

namespace {

QAction* sectionHeader(QMenu& owner, const QString& title) {
    auto* header = new QAction(title, &owner);
    header->setSeparator(true);
    return header;
}

std::optional<Interpolation> interpolationAt(const QVariantMap& payload) {
    auto name = stringAt(payload, "interp");
    return name ? interpolationFromString(*name) : std::nullopt;
}

}  // namespace

QList<QAction*> TimelineContextMenuCoordinator::clipPointItems(QMenu& owner, const TimelineMenuHitTests& hits,
                                                               const Clip& clip, int64_t frame, QPointF point,
                                                               QRectF clipRect) {
    const QVariant clipId = stringPayload(clip.id);
    if (auto edge = hits.fadeHandleHit(clip, point, clipRect)) {
        const bool left = *edge == FadeSide::left;
        const Interpolation current = left ? clip.fadeInInterpolation : clip.fadeOutInterpolation;
        QList<QAction*> items{sectionHeader(owner, "Fade Curve")};
        for (Interpolation choice : {Interpolation::linear, Interpolation::smooth}) {
            const QString name = QString::fromUtf8(interpolationString(choice).data());
            QAction* item = makeItem(owner, choice == Interpolation::linear ? "Linear" : "Smooth", "setFadeInterpolation:",
                                     QVariantMap{{"clipId", clipId}, {"edgeIsLeft", left}, {"interp", name}});
            item->setCheckable(true);
            item->setChecked(current == choice);
            items << item;
        }
        return items;
    }
    if (clip.mediaType != MediaKind::audio) return {};
    if (auto keyframe = hits.volumeKeyframeHit(clip, point, clipRect)) {
        const Interpolation current =
            session().keyframeInterpolation(clip.id, KeyframedProperty::volume, *keyframe).value_or(Interpolation::smooth);
        QList<QAction*> items{sectionHeader(owner, "Volume Keyframe")};
        const struct {
            Interpolation interpolation;
            const char* title;
        } choices[] = {{Interpolation::linear, "Linear"}, {Interpolation::smooth, "Smooth"}, {Interpolation::hold, "Hold"}};
        for (const auto& choice : choices) {
            const QString name = QString::fromUtf8(interpolationString(choice.interpolation).data());
            QAction* item = makeItem(
                owner, choice.title, "setVolumeInterpolation:",
                QVariantMap{{"clipId", clipId}, {"frame", integerPayload(*keyframe)}, {"interp", name}});
            item->setCheckable(true);
            item->setChecked(current == choice.interpolation);
            items << item;
        }
        items << makeItem(owner, "Delete Keyframe", "deleteVolumeKeyframe:",
                          QVariantMap{{"clipId", clipId}, {"frame", integerPayload(*keyframe)}});
        return items;
    }
    if (session().deadAirSpan(clip, frame))
        return {makeItem(owner, "Trim Silence", "removeDeadAir:",
                         QVariantMap{{"clipId", clipId}, {"frame", integerPayload(frame)}})};
    return {};
}

void TimelineContextMenuCoordinator::setFadeInterpolation(const QAction* sender) {
    auto payload = readDictionary(payloadOf(sender));
    if (!payload) return;
    auto clipId = stringAt(*payload, "clipId");
    auto left = boolAt(*payload, "edgeIsLeft");
    auto interpolation = interpolationAt(*payload);
    if (!clipId || !left || !interpolation) return;
    session().reshapeFade(*clipId, "Reshape Fade", *left ? FadeSide::left : FadeSide::right, *interpolation);
    redrawTimeline();
}

void TimelineContextMenuCoordinator::setVolumeInterpolation(const QAction* sender) {
    const QVariant payload = payloadOf(sender);
    auto key = readClipFrame(payload);
    auto dictionary = readDictionary(payload);
    auto interpolation = dictionary ? interpolationAt(*dictionary) : std::nullopt;
    if (!key || !interpolation) return;
    // The pre-drag clip (when a drag left one) is the undo target; a key no longer at that frame
    // changes nothing and registers no step.
    session().commitClipMutation(key->clipId, "Set Interpolation", [&](Clip& clip) {
        session().setKeyframeInterpolation(clip, KeyframedProperty::volume, key->frame, *interpolation);
    });
    redrawTimeline();
}

void TimelineContextMenuCoordinator::deleteVolumeKeyframe(const QAction* sender) {
    auto key = readClipFrame(payloadOf(sender));
    if (!key) return;
    session().deleteKeyframe(key->clipId, "Delete Keyframe", KeyframedProperty::volume, key->frame);
    redrawTimeline();
}

void TimelineContextMenuCoordinator::removeDeadAir(const QAction* sender) {
    auto at = readClipFrame(payloadOf(sender));
    if (!at) return;
    session().trimDeadAirSpan(at->clipId, at->frame);
    redrawTimeline();
}

}  // namespace klavora::editor
