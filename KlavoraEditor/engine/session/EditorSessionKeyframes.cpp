// Keyframe-aware edits of the animatable clip properties and the clip's fades. While a property
// has no keys an edit changes its plain value; with keys it writes a smooth key at the playhead,
// and nothing while the playhead lies outside the clip.

#include "KlavoraEditor/engine/session/EditorSession.h"

#include "KlavoraEditor/core/model/ClipAnimation.h"
#include "KlavoraEditor/core/model/KeyframeSampling.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {

namespace {

bool inside(const Clip& clip, int64_t frame) {
    return frame >= clip.startFrame && frame < clip.startFrame + clip.durationFrames;
}

template <class V>
bool hasKeys(const std::optional<KeyframeSeries<V>>& series) {
    return series && !series->empty();
}

template <class V>
void upsertSmooth(std::optional<KeyframeSeries<V>>& series, int64_t clipFrame, const V& value) {
    if (!series) series.emplace();
    series->upsert(Keyframe<V>{clipFrame, value, Interpolation::smooth});
}

// Rule of the plain setters: the plain value without keys, else a key at the playhead.
template <class V, class Plain>
void writeKeyed(Clip& clip, std::optional<KeyframeSeries<V>>& series, int64_t playhead, const V& value, Plain&& plain) {
    if (!hasKeys(series)) {
        plain();
    } else if (inside(clip, playhead)) {
        upsertSmooth(series, playhead - clip.startFrame, value);
    }
}

template <class V>
std::vector<int64_t> timelineFrames(const Clip& clip, const std::optional<KeyframeSeries<V>>& series) {
    std::vector<int64_t> frames;
    if (!series) return frames;
    for (const auto& key : series->keyframes) frames.push_back(clip.startFrame + key.frame);
    return frames;
}

template <class V>
void removeKey(std::optional<KeyframeSeries<V>>& series, int64_t clipFrame) {
    if (!series) return;
    series->removeKeyframe(clipFrame);
    if (series->empty()) series.reset();
}

template <class V>
void setInterpolationAt(std::optional<KeyframeSeries<V>>& series, int64_t clipFrame, Interpolation interpolation) {
    if (!series) return;
    const std::size_t i = series->lowerBound(clipFrame);
    if (i < series->keyframes.size() && series->keyframes[i].frame == clipFrame) {
        series->keyframes[i].interpolationOut = interpolation;
    }
}

// Calls `visit` with the clip's series of the property.
template <class Clip_, class Visit>
decltype(auto) withSeries(Clip_& clip, KeyframedProperty property, Visit&& visit) {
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

AxisPair plainSize(const Clip& clip) { return {clip.transform.width, clip.transform.height}; }

AxisPair sizeAt(const Clip& clip, int64_t clipFrame) {
    return clip.scaleTrack ? sampleKeyframedPair(clipFrame, *clip.scaleTrack, plainSize(clip)) : plainSize(clip);
}

double linearGain(double decibels) { return decibels <= -60 ? 0 : std::pow(10.0, std::min(decibels, 15.0) / 20.0); }

} // namespace

// ---- Queries ----

std::vector<int64_t> EditorSession::keyframeFrames(const std::string& clipId, KeyframedProperty property) const {
    const Clip* clip = findClip(clipId);
    if (!clip) return {};
    return withSeries(*clip, property, [&](const auto& series) { return timelineFrames(*clip, series); });
}

std::optional<int64_t> EditorSession::previousKeyframeFrame(const std::string& clipId, KeyframedProperty property,
                                                            int64_t frame) const {
    auto frames = keyframeFrames(clipId, property);
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        if (*it < frame) return *it;
    }
    return std::nullopt;
}

std::optional<int64_t> EditorSession::nextKeyframeFrame(const std::string& clipId, KeyframedProperty property,
                                                        int64_t frame) const {
    for (int64_t f : keyframeFrames(clipId, property)) {
        if (f > frame) return f;
    }
    return std::nullopt;
}

std::optional<Interpolation> EditorSession::keyframeInterpolation(const std::string& clipId,
                                                                  KeyframedProperty property, int64_t frame) const {
    const Clip* clip = findClip(clipId);
    if (!clip) return std::nullopt;
    return clip->keyframeInterpolation(property, frame);
}

// ---- Commit rule ----

void EditorSession::commitClipMutation(const std::string& clipId, const std::string& actionName,
                                       const std::function<void(Clip&)>& mutation) {
    ClipProperty::commitClipEdit(*this, clipId, actionName, [&]() -> std::optional<ClipCommitResult> {
        if (!findClip(clipId)) return std::nullopt;
        // The mutation runs on a copy first, so one that throws leaves dragBefore and the clip alone.
        Clip replacement = *findClip(clipId);
        mutation(replacement);
        auto result = ClipProperty::takeCommit(*this, clipId);
        if (!result) return std::nullopt;
        result->replacement = std::move(replacement);
        return result;
    });
}

void EditorSession::commitClipDrag(const std::string& clipId, const std::string& actionName) {
    ClipProperty::commitClipEdit(*this, clipId, actionName, [&] { return ClipProperty::takeCommit(*this, clipId); });
}

// ---- Edits ----

void EditorSession::addKeyframe(const std::string& clipId, KeyframedProperty property, std::optional<int64_t> frame) {
    const Clip* found = findClip(clipId);
    if (!found) return;
    const int64_t at = frame.value_or(currentFrame());
    if (!inside(*found, at)) return;
    trackUsage("keyframe_added", {{"property", std::string(keyframedPropertyString(property))}});
    commitClipMutation(clipId, "Add Keyframe", [&](Clip& clip) {
        const int64_t d = at - clip.startFrame;
        switch (property) {
        case KeyframedProperty::opacity:
            upsertSmooth(clip.opacityTrack, d,
                         clip.opacityTrack ? sampleKeyframedScalar(d, *clip.opacityTrack, clip.opacity) : clip.opacity);
            break;
        case KeyframedProperty::position: {
            AxisPair corner;
            if (hasKeys(clip.positionTrack)) {
                corner = sampleKeyframedPair(d, *clip.positionTrack, AxisPair{});
            } else {
                const AxisPair size = sizeAt(clip, d);
                corner = {clip.transform.centerX - size.a / 2, clip.transform.centerY - size.b / 2};
            }
            upsertSmooth(clip.positionTrack, d, corner);
            break;
        }
        case KeyframedProperty::scale: upsertSmooth(clip.scaleTrack, d, sizeAt(clip, d)); break;
        case KeyframedProperty::rotation:
            upsertSmooth(clip.rotationTrack, d,
                         clip.rotationTrack ? sampleKeyframedScalar(d, *clip.rotationTrack, clip.transform.rotation)
                                            : clip.transform.rotation);
            break;
        case KeyframedProperty::crop:
            upsertSmooth(clip.cropTrack, d, clip.cropTrack ? sampleKeyframedQuad(d, *clip.cropTrack, clip.crop) : clip.crop);
            break;
        case KeyframedProperty::volume:
            upsertSmooth(clip.volumeTrack, d, clip.volumeTrack ? sampleKeyframedScalar(d, *clip.volumeTrack, 0.0) : 0.0);
            break;
        }
    });
}

void EditorSession::deleteKeyframe(const std::string& clipId, const std::string& actionName,
                                   KeyframedProperty property, int64_t frame) {
    commitClipMutation(clipId, actionName, [&](Clip& clip) {
        withSeries(clip, property, [&](auto& series) { removeKey(series, frame - clip.startFrame); });
    });
}

void EditorSession::setKeyframedOpacity(const std::string& clipId, const std::string& actionName, double value) {
    const int64_t playhead = playheadState().timelineFrame;
    commitClipMutation(clipId, actionName, [&](Clip& clip) {
        writeKeyed(clip, clip.opacityTrack, playhead, value, [&] { clip.opacity = value; });
    });
}

void EditorSession::setKeyframedRotation(const std::string& clipId, const std::string& actionName, double value) {
    const int64_t playhead = playheadState().timelineFrame;
    commitClipMutation(clipId, actionName, [&](Clip& clip) {
        writeKeyed(clip, clip.rotationTrack, playhead, value, [&] { clip.transform.rotation = value; });
    });
}

void EditorSession::setKeyframedScale(const std::string& clipId, const std::string& actionName, double width) {
    const int64_t playhead = playheadState().timelineFrame;
    commitClipMutation(clipId, actionName, [&](Clip& clip) {
        auto ratio = clipAspectRelativeToCanvas(clip);
        const double height = ratio && std::isfinite(*ratio) && *ratio > 0 ? width / *ratio : width;
        writeKeyed(clip, clip.scaleTrack, playhead, AxisPair{width, height}, [&] {
            clip.transform.width = width;
            clip.transform.height = height;
        });
    });
}

void EditorSession::setKeyframedVolume(const std::string& clipId, const std::string& actionName, double decibels) {
    const int64_t playhead = playheadState().timelineFrame;
    commitClipMutation(clipId, actionName, [&](Clip& clip) {
        if (hasKeys(clip.volumeTrack) && inside(clip, playhead)) {
            upsertSmooth(clip.volumeTrack, playhead - clip.startFrame, decibels);
        } else {
            clip.volume = linearGain(decibels);
        }
    });
}

void EditorSession::setKeyframedCrop(const std::string& clipId, const std::string& actionName, double left,
                                     double top, double right, double bottom) {
    const int64_t playhead = playheadState().timelineFrame;
    const Crop crop{left, top, right, bottom};
    commitClipMutation(clipId, actionName, [&](Clip& clip) {
        writeKeyed(clip, clip.cropTrack, playhead, crop, [&] { clip.crop = crop; });
    });
}

void EditorSession::setKeyframedTransform(const std::string& clipId, const std::string& actionName, double centerX,
                                          double centerY, double width, double height, double rotation) {
    const int64_t playhead = playheadState().timelineFrame;
    commitClipMutation(clipId, actionName, [&](Clip& clip) {
        writeKeyed(clip, clip.positionTrack, playhead, AxisPair{centerX - width / 2, centerY - height / 2}, [&] {
            clip.transform.centerX = centerX;
            clip.transform.centerY = centerY;
        });
        writeKeyed(clip, clip.scaleTrack, playhead, AxisPair{width, height}, [&] {
            clip.transform.width = width;
            clip.transform.height = height;
        });
        writeKeyed(clip, clip.rotationTrack, playhead, rotation, [&] { clip.transform.rotation = rotation; });
    });
}

void EditorSession::setKeyframedPosition(Clip& clip, std::optional<double> x, std::optional<double> y) const {
    const int64_t playhead = playheadState().timelineFrame;
    const AxisPair size = sizeAt(clip, playhead - clip.startFrame);
    const AxisPair corner = hasKeys(clip.positionTrack)
                                ? sampleKeyframedPair(playhead - clip.startFrame, *clip.positionTrack, AxisPair{})
                                : AxisPair{clip.transform.centerX - size.a / 2, clip.transform.centerY - size.b / 2};
    const AxisPair target{x.value_or(corner.a), y.value_or(corner.b)};
    writeKeyed(clip, clip.positionTrack, playhead, target, [&] {
        clip.transform.centerX = target.a + size.a / 2;
        clip.transform.centerY = target.b + size.b / 2;
    });
}

void EditorSession::setKeyframeInterpolation(Clip& clip, KeyframedProperty property, int64_t frame,
                                             Interpolation interpolation) const {
    withSeries(clip, property, [&](auto& series) { setInterpolationAt(series, frame - clip.startFrame, interpolation); });
}

void EditorSession::moveVolumeKeyframe(Clip& clip, int64_t from, int64_t to, double decibels) const {
    if (!clip.volumeTrack) return;
    const auto* key = clip.volumeTrack->keyAt(from - clip.startFrame);
    if (!key) return;
    const Interpolation interpolation = key->interpolationOut;
    clip.volumeTrack->removeKeyframe(from - clip.startFrame);
    clip.volumeTrack->upsert(Keyframe<double>{to - clip.startFrame, decibels, interpolation});
}

void EditorSession::setFade(const std::string& clipId, const std::string& actionName, FadeSide side, int64_t frames) {
    commitClipMutation(clipId, actionName, [&](Clip& clip) {
        const int64_t d = clip.durationFrames;
        const int64_t fadeIn =
            std::min(d, std::max<int64_t>(side == FadeSide::left ? frames : clip.fadeInFrames, 0));
        const int64_t fadeOut =
            std::min(d - fadeIn, std::max<int64_t>(side == FadeSide::right ? frames : clip.fadeOutFrames, 0));
        clip.fadeInFrames = fadeIn;
        clip.fadeOutFrames = fadeOut;
        clip.audioCrossfadeFrames = std::min(std::max<int64_t>(d, 0), std::max<int64_t>(clip.audioCrossfadeFrames, 0));
    });
}

void EditorSession::reshapeFade(const std::string& clipId, const std::string& actionName, FadeSide side,
                                Interpolation interpolation) {
    commitClipMutation(clipId, actionName, [&](Clip& clip) {
        (side == FadeSide::left ? clip.fadeInInterpolation : clip.fadeOutInterpolation) = interpolation;
    });
}

} // namespace klavora::editor
