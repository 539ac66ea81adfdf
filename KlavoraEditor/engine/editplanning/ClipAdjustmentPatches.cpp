#include "KlavoraEditor/engine/editplanning/ClipAdjustmentPatches.h"

#include "KlavoraEditor/core/model/ClipNormalisation.h"
#include "KlavoraEditor/engine/session/RetimePlan.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {
namespace {

// A length change at the clip's end: keyframes keep their frames.
void setLength(Clip& clip, std::int64_t length) {
    const std::int64_t old = clip.durationFrames;
    clip.durationFrames = length;
    if (clip.incomingTransition && clip.incomingTransition->durationFrames > length)
        clip.incomingTransition->durationFrames = length;
    if (clip.mediaType == MediaKind::text) scaleWordTimings(clip, old, length);
    limitClipAnimationToDuration(clip);
    clampClipFades(clip);
}

}  // namespace

std::vector<std::string> ClipTimingPatch::apply(Clip& clip) const {
    const bool nested = clip.sourceClipType == MediaKind::sequence;
    std::optional<double> newSpeed = speed;
    if (speedCurve && !nested) {
        const auto& curve = speedCurve->curve;
        clip.speedCurve = curve && !curve->isConstant() ? curve : std::nullopt;
        if (!newSpeed) {
            if (curve) {
                const double playing = curve->outputDuration(0, 1);
                newSpeed = playing > 0 && std::isfinite(playing) ? std::clamp(1 / playing, 0.01, 1000.0) : 1.0;
            } else {
                newSpeed = clip.speed;
            }
        }
    }
    if (durationFrames && (nested || !newSpeed)) setLength(clip, *durationFrames);
    if (trimStartFrame) clip.trimStartFrame = clip.sourceClipType == MediaKind::image ? 0 : *trimStartFrame;
    if (trimEndFrame) clip.trimEndFrame = *trimEndFrame;
    if (!newSpeed) return {};
    if (nested) return {kNestedSpeedNote};
    const double s = *newSpeed;
    std::int64_t length = 0;
    if (durationFrames) {
        length = std::max<std::int64_t>(1, *durationFrames);
    } else {
        const double scaled = static_cast<double>(clip.durationFrames) * clip.speed / s;
        const double rounded = scaled < 0 ? -std::round(-scaled) : std::round(scaled);
        length = std::isfinite(rounded) && std::abs(rounded) < 9.2e18 ? std::max<std::int64_t>(1, static_cast<std::int64_t>(rounded))
                                                                    : clip.durationFrames;
    }
    if (clip.durationFrames <= 0) {
        clip.speed = s;
        setLength(clip, length);
        return {};
    }
    applyClipRetime(clip, s, clip.speedCurve, length);
    return {};
}

void ClipVisualPatch::apply(Clip& clip) const {
    if (preservesPitch) clip.preservesPitch = *preservesPitch;
    if (volume) {
        clip.volume = *volume;
        clip.volumeTrack.reset();
    }
    if (audioPan) clip.audioPan = *audioPan;
    if (audioCrossfadeFrames) clip.audioCrossfadeFrames = *audioCrossfadeFrames;
    if (opacity) {
        clip.opacity = *opacity;
        clip.opacityTrack.reset();
    }
    if (writesBlendMode) clip.blendMode = blendMode == BlendMode::normal ? std::nullopt : blendMode;
    if (transform) {
        auto& t = clip.transform;
        if (transform->centerX) t.centerX = *transform->centerX;
        if (transform->centerY) t.centerY = *transform->centerY;
        if (transform->width) t.width = *transform->width;
        if (transform->height) t.height = *transform->height;
        if (transform->flipHorizontal) t.flipHorizontal = *transform->flipHorizontal;
        if (transform->flipVertical) t.flipVertical = *transform->flipVertical;
    }
}

}  // namespace klavora::editor
