// Placing a clip's source span on a lane, with gaps, leading picture holds and retiming.
#include "KlavoraEditor/engine/composer/TimelineComposer.h"

#include "KlavoraEditor/engine/composer/StageLog.h"
#include "platform/media/media_error.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace klavora::editor {

using platform::media::MediaTime;
using platform::media::MediaTimeRange;
using platform::media::PitchAlgorithm;

namespace {

bool later(const MediaTime& a, const MediaTime& b) { return a.is_numeric() && b.is_numeric() && a > b; }

// Shortest text that reads back to the same double, with ".0" on whole numbers.
std::string shortestDouble(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

void scalePiecewise(platform::media::CompositionTrack& track, const std::vector<SpeedCurve::Segment>& segments,
                    const MediaTime& start, const MediaTime& sourceSpan, const MediaTime& duration, std::int32_t fps) {
    MediaTime spanEnd = start + sourceSpan;
    MediaTime position = start;
    MediaTime consumed = MediaTime::zero();
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const MediaTime remainingSource = spanEnd - position;
        const MediaTime remainingOutput = duration - consumed;
        if (!later(remainingSource, MediaTime::zero()) || !later(remainingOutput, MediaTime::zero())) return;
        const MediaTime segmentSource(segments[i].sourceFrames, fps);
        const MediaTime segmentOutput(segments[i].outputFrames, fps);
        MediaTime piece = segmentSource;
        MediaTime target = segmentOutput;
        if (i + 1 == segments.size() || segmentSource >= remainingSource || segmentOutput >= remainingOutput) {
            piece = remainingSource;
            target = remainingOutput;
        }
        if (piece != target) track.scale_time_range(MediaTimeRange(position, piece), target);
        spanEnd = spanEnd + (target - piece);
        position = position + target;
        consumed = consumed + target;
        if (target >= remainingOutput) return;
    }
}

}  // namespace

bool TimelineComposer::isRetimed(const Clip& clip) {
    return clip.speedCurve.has_value() || std::fabs(clip.speed - 1) > 1e-9;
}

bool TimelineComposer::insertClip(const Clip& clip, const platform::media::Asset& asset,
                                  const std::shared_ptr<const platform::media::AssetTrack>& sourceTrack,
                                  platform::media::CompositionTrack& compositionTrack, MediaTime& cursor,
                                  std::int32_t fps, const std::optional<LeadingPictureHold>& leadingHold) {
    const MediaTime start(clip.startFrame, fps);
    const MediaTime duration(clip.durationFrames, fps);
    std::int32_t naturalScale = sourceTrack->natural_time_scale().value_or(fps);
    if (naturalScale < 1) naturalScale = fps;
    const std::int64_t trim = clip.mediaType == MediaKind::image ? std::max<std::int64_t>(clip.trimStartFrame, 0)
                                                                 : clip.trimStartFrame;
    const MediaTime sourceStart = MediaTime::from_seconds(static_cast<double>(trim) / fps, naturalScale);

    if (later(start, cursor)) {
        try {
            compositionTrack.insert_empty_time_range(MediaTimeRange::from_start_end(cursor, start));
        } catch (const platform::media::MediaError&) {
            // A cursor the track cannot extend from leaves the gap to the insertion below.
        }
    }

    std::int64_t sourceFrames = clip.durationFrames;
    if (clip.speed != 1.0) {
        const double product = std::trunc(clip.speed * static_cast<double>(clip.durationFrames));
        if (!(product >= 2))
            sourceFrames = 1;
        else if (product >= 9.2e18)
            sourceFrames = std::numeric_limits<std::int64_t>::max();  // beyond any source; the length check refuses it
        else
            sourceFrames = static_cast<std::int64_t>(product);
    }
    MediaTime sourceSpan = MediaTime::from_seconds(static_cast<double>(sourceFrames) / fps, naturalScale);

    const MediaTime& assetDuration = asset.duration();
    if (assetDuration.is_numeric()) {
        const MediaTime available = assetDuration - sourceStart;
        if (sourceSpan.seconds() - available.seconds() > 0.25) {
            StageLog::write(4, fmt::format("source shorter than the authored span — skipping clip. clipId={} "
                                           "mediaRef={} wanted={:.3f}s available={:.3f}s",
                                           clip.id, clip.mediaRef, sourceSpan.seconds(),
                                           std::max(available.seconds(), 0.0)));
            return false;
        }
        sourceSpan = platform::media::min(sourceSpan, available);
    }
    if (!later(sourceSpan, MediaTime::zero())) return false;

    const MediaTimeRange sourceRange(sourceStart, sourceSpan);
    try {
        if (leadingHold && later(leadingHold->firstPicture - sourceStart, MediaTime(1, 1000)))
            leadingHold->insertHolding(sourceRange, sourceTrack, start, compositionTrack);
        else
            compositionTrack.insert_time_range(sourceRange, sourceTrack, start);
    } catch (const std::exception& error) {
        const double seconds = asset.duration().is_numeric() ? asset.duration().seconds() : 0;
        StageLog::write(4, fmt::format("insertTimeRange failed — skipping clip. clipId={} mediaRef={} trimStart={}f "
                                       "durationFrames={}f speed={} sourceSeconds={:.3f} error={}",
                                       clip.id, clip.mediaRef, clip.trimStartFrame, clip.durationFrames,
                                       shortestDouble(clip.speed), seconds, error.what()));
        return false;
    }

    if (isRetimed(clip)) {
        const double frameCount = sourceSpan.is_numeric() ? sourceSpan.seconds() * fps
                                                          : std::numeric_limits<double>::quiet_NaN();
        std::vector<SpeedCurve::Segment> segments;
        if (std::isfinite(frameCount) && frameCount >= 1 && frameCount <= 1e8) {
            const std::int64_t n = std::llround(frameCount);
            if (n >= 1 && clip.durationFrames >= 1) {
                const SpeedCurve::Segment whole{0, n, clip.durationFrames};
                if (!clip.speedCurve || clip.speedCurve->isConstant()) {
                    segments = {whole};
                } else {
                    segments = clip.speedCurve->segments(n, clip.durationFrames);
                    if (segments.empty()) segments = {whole};
                }
            }
        }
        if (segments.size() >= 2)
            scalePiecewise(compositionTrack, segments, start, sourceSpan, duration, fps);
        else
            compositionTrack.scale_time_range(MediaTimeRange(start, sourceSpan), duration);
    }
    cursor = start + duration;
    return true;
}

PitchAlgorithm TimelineComposer::pitchAlgorithm(const std::vector<const Clip*>& clips) {
    bool anyRetimed = false;
    for (const Clip* clip : clips) {
        if (!isRetimed(*clip)) continue;
        if (clip->preservesPitch) return PitchAlgorithm::spectral;
        anyRetimed = true;
    }
    return anyRetimed ? PitchAlgorithm::varispeed : PitchAlgorithm::spectral;
}

PitchAlgorithm TimelineComposer::pitchAlgorithm(const std::vector<Clip>& clips) {
    std::vector<const Clip*> pointers;
    pointers.reserve(clips.size());
    for (const Clip& clip : clips) pointers.push_back(&clip);
    return pitchAlgorithm(pointers);
}

void TimelineComposer::recordClipGeometry(const Clip& clip, const platform::media::AssetTrack& sourceTrack,
                                          CompositionPass& pass) {
    const auto& size = sourceTrack.natural_size();
    if (!size || !(size->width > 0) || !(size->height > 0)) return;
    const platform::media::AffineTransform t =
        sourceTrack.preferred_transform().value_or(platform::media::AffineTransform::identity());
    const platform::media::Rect r = t.apply(platform::media::Rect{0, 0, size->width, size->height});
    pass.clipNaturalSizes[clip.id] = {std::fabs(r.width), std::fabs(r.height)};
    pass.clipTransforms[clip.id] = t.then(platform::media::AffineTransform::translation(-r.x, -r.y));
}

}  // namespace klavora::editor
