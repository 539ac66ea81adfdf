#include "KlavoraEditor/core/model/Clip.h"

#include "KlavoraEditor/core/model/UnicodeText.h"

namespace klavora::editor {

bool Clip::operator==(const Clip& o) const {
    return textEquals(id, o.id) && textEquals(mediaRef, o.mediaRef) && mediaType == o.mediaType &&
           sourceClipType == o.sourceClipType && startFrame == o.startFrame && durationFrames == o.durationFrames &&
           trimStartFrame == o.trimStartFrame && trimEndFrame == o.trimEndFrame && speed == o.speed &&
           speedCurve == o.speedCurve && preservesPitch == o.preservesPitch && volume == o.volume &&
           audioPan == o.audioPan && audioCrossfadeFrames == o.audioCrossfadeFrames &&
           audioEnvelopeVersion == o.audioEnvelopeVersion && fadeInFrames == o.fadeInFrames &&
           fadeOutFrames == o.fadeOutFrames && fadeInInterpolation == o.fadeInInterpolation &&
           fadeOutInterpolation == o.fadeOutInterpolation && opacity == o.opacity && transform == o.transform &&
           crop == o.crop && optionalTextEquals(linkGroupId, o.linkGroupId) && audioAttached == o.audioAttached &&
           optionalTextEquals(captionGroupId, o.captionGroupId) && optionalTextEquals(textContent, o.textContent) &&
           textStyle == o.textStyle && textAnimation == o.textAnimation && wordTimings == o.wordTimings &&
           optionalTextEquals(solidColorHex, o.solidColorHex) && optionalTextEquals(solidColorName, o.solidColorName) &&
           solidColorWidth == o.solidColorWidth && solidColorHeight == o.solidColorHeight &&
           opacityTrack == o.opacityTrack && positionTrack == o.positionTrack && scaleTrack == o.scaleTrack &&
           rotationTrack == o.rotationTrack && cropTrack == o.cropTrack && volumeTrack == o.volumeTrack &&
           effects == o.effects && blendMode == o.blendMode && incomingTransition == o.incomingTransition &&
           mask == o.mask;
}

} // namespace klavora::editor
