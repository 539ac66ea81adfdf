#pragma once
// One placed piece of media on a track: a plain value, copied and compared whole.

#include "KlavoraEditor/core/model/BlendMode.h"
#include "KlavoraEditor/core/model/Crop.h"
#include "KlavoraEditor/core/model/Effect.h"
#include "KlavoraEditor/core/model/Interpolation.h"
#include "KlavoraEditor/core/model/KeyframeSeries.h"
#include "KlavoraEditor/core/model/KeyframedProperty.h"
#include "KlavoraEditor/core/model/Mask.h"
#include "KlavoraEditor/core/model/MediaKind.h"
#include "KlavoraEditor/core/model/SpeedCurve.h"
#include "KlavoraEditor/core/model/TextMotion.h"
#include "KlavoraEditor/core/model/TextStyle.h"
#include "KlavoraEditor/core/model/Transform.h"
#include "KlavoraEditor/core/model/Transition.h"
#include "KlavoraEditor/core/model/WordCue.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

struct Clip {
    // The placement a clip gets when its source trim changes (see retimedTrim).
    struct RetimedTrim {
        int64_t startFrame = 0;
        int64_t durationFrames = 1;
        double speed = 1;
        std::optional<SpeedCurve> speedCurve;

        bool operator==(const RetimedTrim&) const = default;
    };

    std::string id;
    std::string mediaRef;
    MediaKind mediaType = MediaKind::video;
    MediaKind sourceClipType = MediaKind::video;
    int64_t startFrame = 0;
    int64_t durationFrames = 0;
    int64_t trimStartFrame = 0;   // source frames cut at the head, counted in timeline frames
    int64_t trimEndFrame = 0;     // source frames cut at the tail
    double speed = 1;
    std::optional<SpeedCurve> speedCurve;
    bool preservesPitch = true;
    double volume = 1;            // linear gain
    double audioPan = 0;
    int64_t audioCrossfadeFrames = 0;
    std::optional<int64_t> audioEnvelopeVersion;  // 1: volume keys interpolate in amplitude
    int64_t fadeInFrames = 0;
    int64_t fadeOutFrames = 0;
    Interpolation fadeInInterpolation = Interpolation::linear;
    Interpolation fadeOutInterpolation = Interpolation::linear;
    double opacity = 1;
    Transform transform;
    Crop crop;
    std::optional<std::string> linkGroupId;
    std::optional<bool> audioAttached;
    std::optional<std::string> captionGroupId;
    std::optional<std::string> textContent;
    std::optional<TextStyle> textStyle;
    std::optional<TextMotion> textAnimation;
    std::optional<std::vector<WordCue>> wordTimings;
    std::optional<std::string> solidColorHex;
    std::optional<std::string> solidColorName;
    std::optional<int64_t> solidColorWidth;
    std::optional<int64_t> solidColorHeight;
    std::optional<ScalarSeries> opacityTrack;
    std::optional<PairSeries> positionTrack;   // top-left corner of the box
    std::optional<PairSeries> scaleTrack;      // width and height of the box
    std::optional<ScalarSeries> rotationTrack;
    std::optional<CropSeries> cropTrack;
    std::optional<ScalarSeries> volumeTrack;   // decibels
    std::optional<std::vector<Effect>> effects;
    std::optional<BlendMode> blendMode;        // absent means normal
    std::optional<Transition> incomingTransition;
    std::optional<Mask> mask;

    // Every field equal; texts by canonical equivalence, doubles numerically.
    bool operator==(const Clip& other) const;

    int64_t endFrame() const { return startFrame + durationFrames; }

    // Keyframes (frames are timeline frames; the clip subtracts its start).
    std::optional<Interpolation> keyframeInterpolation(KeyframedProperty property, int64_t frame) const;
    void moveKeyframe(KeyframedProperty property, int64_t fromFrame, int64_t toFrame);
    void moveVolumeKeyframe(int64_t fromFrame, int64_t toFrame, double value);

    // Retime mapping between timeline and source positions.
    int64_t sourceFrameCount() const;  // round(speed * durationFrames)
    double sourceFrameAt(int64_t timelineFrame) const;
    double sourceProgressAt(double timelineOffset) const;
    double timelineOffsetAt(double sourceProgress) const;
    std::optional<int64_t> timelineFrameForSourceTime(double seconds, double fps) const;
    std::vector<SpeedCurve::Segment> speedSegments(std::optional<int64_t> sourceFrames = std::nullopt) const;
    std::optional<std::vector<double>> speedCurveSamples(int64_t intervals) const;
    std::optional<RetimedTrim> retimedTrim(int64_t newTrimStart, int64_t newTrimEnd) const;
};

// Reading the sampled time map of speedCurveSamples at a timeline progress.
double sampledProgress(const std::optional<std::vector<double>>& samples, double timelineProgress);
// The speed label: "2x", "1.5x", "0.33x"; "—" when not finite.
std::string formatDecimalTrimmed(double value);

void to_json(nlohmann::json& out, const Clip& clip);
// Reads current keys, and the earlier keys where the current one is absent.
void from_json(const nlohmann::json& in, Clip& clip);

} // namespace klavora::editor
