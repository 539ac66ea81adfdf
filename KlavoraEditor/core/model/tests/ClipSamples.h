#pragma once
// Clips for JSON tests.

#include "KlavoraEditor/core/model/Clip.h"

#include <nlohmann/json.hpp>

namespace klavora::editor {

// Sets every optional field and moves every default, so a JSON form misses nothing unnoticed.
inline void fillEveryField(Clip& clip) {
    clip.mediaType = MediaKind::audio;
    clip.sourceClipType = MediaKind::sequence;
    clip.trimStartFrame = 3;
    clip.trimEndFrame = 4;
    clip.speed = 1.5;
    clip.speedCurve = SpeedCurve{{{0, 1}, {0.5, 2}, {1, 0.5}}, "ramp"};
    clip.preservesPitch = false;
    clip.volume = 0.5;
    clip.audioPan = -0.25;
    clip.audioCrossfadeFrames = 6;
    clip.audioEnvelopeVersion = 1;
    clip.fadeInFrames = 2;
    clip.fadeOutFrames = 3;
    clip.fadeInInterpolation = Interpolation::smooth;
    clip.fadeOutInterpolation = Interpolation::hold;
    clip.opacity = 0.75;
    clip.transform = Transform{0.1, 0.2, 0.3, 0.4, 45, true, true};
    clip.crop = Crop{0.1, 0.2, 0.3, 0.4};
    clip.linkGroupId = "L";
    clip.audioAttached = false;
    clip.captionGroupId = "C";
    clip.textContent = "Words";
    clip.textStyle = TextStyle{};
    clip.textAnimation = TextMotion(nlohmann::json{{"in", "fade"}});
    clip.wordTimings = std::vector<WordCue>{};
    clip.solidColorHex = "#112233";
    clip.solidColorName = "Navy";
    clip.solidColorWidth = 64;
    clip.solidColorHeight = 32;
    clip.opacityTrack = ScalarSeries{{{0, 0.5, Interpolation::smooth}}};
    clip.positionTrack = PairSeries{{{1, {0.1, 0.2}, Interpolation::linear}}};
    clip.scaleTrack = PairSeries{};
    clip.rotationTrack = ScalarSeries{{{2, 90.0, Interpolation::hold}}};
    clip.cropTrack = CropSeries{{{3, {0.1, 0, 0, 0.2}, Interpolation::linear}}};
    clip.volumeTrack = ScalarSeries{{{4, -6.0, Interpolation::linear}}};
    clip.effects = std::vector<Effect>{{"E", "grade.exposure", true, {{"ev", {0.5, std::nullopt, std::nullopt, std::nullopt}}}, 2}};
    clip.blendMode = BlendMode::screen;
    clip.incomingTransition = Transition{TransitionKind::linearWipe, 10, {{"angle", 30}}};
    clip.mask = Mask{MaskShape::ellipse, 0.4, 0.6, 0.5, 0.5, 0.1, true, 0.9, 0.2};
}

}  // namespace klavora::editor
