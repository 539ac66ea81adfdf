#pragma once
// What a clip adjustment writes into one clip, split by effect: the timing patch (source window,
// length, speed and speed ramp) and the visual patch (sound and picture properties). The writers
// change one clip value in place; they never move the clip and never look at its neighbours.

#include "KlavoraEditor/core/model/Clip.h"

#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

struct ClipTimingPatch {
    // A present write with no curve takes the ramp off.
    struct CurveWrite {
        std::optional<SpeedCurve> curve;
    };
    std::optional<std::int64_t> durationFrames;
    std::optional<std::int64_t> trimStartFrame;
    std::optional<std::int64_t> trimEndFrame;
    std::optional<double> speed;
    std::optional<CurveWrite> speedCurve;

    // Writes the timing; the notes name writes that were not carried out.
    std::vector<std::string> apply(Clip& clip) const;
};

struct TransformPatch {
    std::optional<double> centerX, centerY, width, height;
    std::optional<bool> flipHorizontal, flipVertical;
    bool empty() const { return !centerX && !centerY && !width && !height && !flipHorizontal && !flipVertical; }
};

struct ClipVisualPatch {
    std::optional<bool> preservesPitch;
    std::optional<double> volume;
    std::optional<double> audioPan;
    std::optional<std::int64_t> audioCrossfadeFrames;
    std::optional<double> opacity;
    std::optional<TransformPatch> transform;
    std::optional<BlendMode> blendMode;  // none stands for normal
    bool writesBlendMode = false;

    void apply(Clip& clip) const;
};

inline constexpr const char* kNestedSpeedNote = "speed not applied: a nested timeline plays at its own rate";

}  // namespace klavora::editor
