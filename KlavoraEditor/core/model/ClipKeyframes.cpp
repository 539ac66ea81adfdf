// Keyframe lookups and moves on a clip (frames in, timeline frames).

#include "KlavoraEditor/core/model/Clip.h"

namespace klavora::editor {

namespace {

template <class F>
decltype(auto) withSeries(const Clip& clip, KeyframedProperty property, F&& visit) {
    switch (property) {
    case KeyframedProperty::opacity: return visit(clip.opacityTrack);
    case KeyframedProperty::position: return visit(clip.positionTrack);
    case KeyframedProperty::scale: return visit(clip.scaleTrack);
    case KeyframedProperty::rotation: return visit(clip.rotationTrack);
    case KeyframedProperty::crop: return visit(clip.cropTrack);
    case KeyframedProperty::volume: return visit(clip.volumeTrack);
    }
    return visit(clip.opacityTrack);
}

template <class F>
void withMutableSeries(Clip& clip, KeyframedProperty property, F&& visit) {
    switch (property) {
    case KeyframedProperty::opacity: visit(clip.opacityTrack); return;
    case KeyframedProperty::position: visit(clip.positionTrack); return;
    case KeyframedProperty::scale: visit(clip.scaleTrack); return;
    case KeyframedProperty::rotation: visit(clip.rotationTrack); return;
    case KeyframedProperty::crop: visit(clip.cropTrack); return;
    case KeyframedProperty::volume: visit(clip.volumeTrack); return;
    }
}

} // namespace

std::optional<Interpolation> Clip::keyframeInterpolation(KeyframedProperty property, int64_t frame) const {
    const int64_t local = frame - startFrame;
    return withSeries(*this, property, [local](const auto& series) -> std::optional<Interpolation> {
        if (!series) return std::nullopt;
        const auto* key = series->keyAt(local);
        if (key == nullptr) return std::nullopt;
        return key->interpolationOut;
    });
}

void Clip::moveKeyframe(KeyframedProperty property, int64_t fromFrame, int64_t toFrame) {
    const int64_t from = fromFrame - startFrame;
    const int64_t to = toFrame - startFrame;
    withMutableSeries(*this, property, [from, to](auto& series) {
        if (series) series->moveKeyframe(from, to);
    });
}

void Clip::moveVolumeKeyframe(int64_t fromFrame, int64_t toFrame, double value) {
    if (!volumeTrack) return;
    const int64_t from = fromFrame - startFrame;
    const auto* key = volumeTrack->keyAt(from);
    if (key == nullptr) return;
    Keyframe<double> moved{toFrame - startFrame, value, key->interpolationOut};
    volumeTrack->removeKeyframe(from);
    volumeTrack->upsert(moved);
}

} // namespace klavora::editor
