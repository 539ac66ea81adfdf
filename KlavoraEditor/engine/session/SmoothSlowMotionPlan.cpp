#include "KlavoraEditor/engine/session/SmoothSlowMotionPlan.h"

#include "KlavoraEditor/engine/session/ClipDerivationError.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace klavora::editor {

namespace {
constexpr int64_t kMaxFrames = 100'000'000;
constexpr const char* kPastSource = "The clip extends past its source. Relink or trim it before smoothing.";
} // namespace

namespace SmoothSlowMotionPlan {

double slowestSpeed(const Clip& clip) {
    const int64_t n = clip.durationFrames;
    const double v = clip.speed;
    const int64_t span = v != 1 ? std::max<int64_t>(1, static_cast<int64_t>(v * static_cast<double>(n))) : n;
    std::vector<SpeedCurve::Segment> segments;
    if (clip.speedCurve && clip.speedCurve->points.size() >= 2) {
        segments = clip.speedCurve->segments(span, n);
    } else {
        segments.push_back({0, span, n});
    }
    std::optional<double> slowest;
    for (const auto& segment : segments) {
        const double ratio = static_cast<double>(segment.sourceFrames) / static_cast<double>(segment.outputFrames);
        if (!std::isfinite(ratio) || ratio <= 0) continue;
        slowest = slowest ? std::min(*slowest, ratio) : ratio;
    }
    return slowest.value_or(v);
}

int64_t targetFrameRate(const Clip& clip, int64_t fps) {
    if (fps <= 0) return 0;
    const int64_t cap = fps <= 120 ? 120 / fps : 1;
    const double f = static_cast<double>(fps);
    const double m = std::ceil(f / std::max(slowestSpeed(clip), 0.01) / f - 0.000000001);
    if (!std::isfinite(m)) return fps * cap;
    return fps * std::max<int64_t>(1, std::min<int64_t>(static_cast<int64_t>(m), cap));
}

int64_t transitionTail(const Clip& clip, const Timeline& timeline) {
    for (const Track& track : timeline.tracks) {
        if (std::none_of(track.clips.begin(), track.clips.end(), [&](const Clip& c) { return c.id == clip.id; })) continue;
        for (const Clip& next : track.clips) {
            if (next.id == clip.id || next.startFrame != clip.startFrame + clip.durationFrames) continue;
            if (!next.incomingTransition || next.incomingTransition->durationFrames <= 0) return 0;
            const auto kind = next.incomingTransition->kind;
            const double k = kind == TransitionKind::dipToBlack || kind == TransitionKind::dipToWhite ? 0.5 : 1.0;
            double speedAtEnd = clip.speed;
            if (clip.speedCurve && !clip.speedCurve->points.empty()) speedAtEnd = clip.speedCurve->points.back().rate;
            const double d = static_cast<double>(next.incomingTransition->durationFrames);
            return std::llround(std::max(speedAtEnd, 0.0001) * std::max(1.0, std::round(k * d)));
        }
        return 0;
    }
    return 0;
}

Window window(const Clip& clip, int64_t fps, int64_t sourceFrames, int64_t tailFromTransition) {
    const int64_t n = clip.durationFrames;
    const double v = clip.speed;
    const int64_t r = std::llround(v * static_cast<double>(n));
    const int64_t e = clip.trimStartFrame;
    const int64_t f = clip.trimEndFrame;
    const auto truncated = static_cast<int64_t>(v * static_cast<double>(n));
    int64_t usedEnd = 0;
    if (v != 1 && truncated < 1) {
        if (fps < 1 || r < 1 || sourceFrames < 1) throw ClipDerivationError(kPastSource);
        usedEnd = e + 1;
    } else {
        const int64_t span = v == 1 ? n : truncated;
        if (fps < 1 || r < 1 || sourceFrames < 1 || span < 1) throw ClipDerivationError(kPastSource);
        usedEnd = e + span;
    }
    if (e < 0 || e > kMaxFrames || f < 0 || f > kMaxFrames || usedEnd > sourceFrames)
        throw ClipDerivationError(kPastSource);
    const auto h = static_cast<int64_t>(std::ceil(static_cast<double>(fps) * 0.5));
    const int64_t lead = h < 1 ? (e > 0 ? 1 : 0) : std::min(e, h);
    const int64_t reach = h < 1 ? std::max<int64_t>(1, tailFromTransition) : std::max(h, tailFromTransition);
    const int64_t tail = std::max<int64_t>(0, std::min(sourceFrames - e - r, std::min(reach, f)));
    return Window{e - lead, r + lead + tail, lead, tail};
}

Clip restoreOriginalClip(const Clip& clip, const AssetSmoothing& record, int64_t fps) {
    const ClipDerivationError unreadable("This clip's smoothing record can't be read, so its original source can't be restored.");
    if (!isSafeMediaIdentifier(record.sourceMediaId) || record.fps < 1 || record.fps > 120 || record.frameRate < 1 ||
        record.frameRate > 120 || record.leadFrames < 0 || record.leadFrames > kMaxFrames || record.tailFrames < 0 ||
        record.tailFrames > kMaxFrames)
        throw unreadable;
    auto lead = convertFrameCount(record.leadFrames, record.fps, fps);
    auto tail = convertFrameCount(record.tailFrames, record.fps, fps);
    if (!lead || !tail) throw unreadable;
    const int64_t start = clip.trimStartFrame + *lead;
    const int64_t end = clip.trimEndFrame + *tail;
    if (start < 0 || start > kMaxFrames || end < 0 || end > kMaxFrames) throw unreadable;
    Clip restored = clip;
    restored.mediaRef = record.sourceMediaId;
    restored.trimStartFrame = start;
    restored.trimEndFrame = end;
    return restored;
}

std::vector<Clip> selectedVideoClips(const Timeline& timeline, const std::set<std::string>& clipIds) {
    std::vector<Clip> all;
    for (const Track& track : timeline.tracks) all.insert(all.end(), track.clips.begin(), track.clips.end());
    if (clipIds.empty()) throw ClipDerivationError("Select the video clips to smooth.");
    for (const std::string& id : clipIds) {
        if (std::none_of(all.begin(), all.end(), [&](const Clip& c) { return c.id == id; }))
            throw ClipDerivationError("Select the video clips to smooth.");
    }
    std::vector<Clip> chosen;
    for (const Clip& clip : all) {
        if (clipIds.count(clip.id) && clip.mediaType != MediaKind::audio) chosen.push_back(clip);
    }
    if (chosen.empty())
        throw ClipDerivationError("Smooth Slow Motion works on video. Select the picture, not only its sound.");
    for (const Clip& clip : chosen) {
        if (clip.mediaType != MediaKind::video || clip.sourceClipType != MediaKind::video || clip.solidColorHex)
            throw ClipDerivationError(
                "Smooth Slow Motion works on video clips. Open a nested timeline to smooth the clips inside it.");
    }
    for (const Clip& clip : chosen) {
        if (slowestSpeed(clip) >= 0.999999999)
            throw ClipDerivationError("Smooth Slow Motion works on clips playing slower than 1x. Slow the clip down first.");
    }
    return chosen;
}

int64_t sourceFrameCount(double seconds, int64_t fps) {
    const ClipDerivationError refused("This source has no supported duration to reverse.");
    if (!std::isfinite(seconds) || seconds <= 0 || fps < 1 || fps > 120 || seconds * static_cast<double>(fps) > kMaxFrames)
        throw refused;
    return std::max<int64_t>(1, static_cast<int64_t>(std::ceil(seconds * static_cast<double>(fps))));
}

} // namespace SmoothSlowMotionPlan
} // namespace klavora::editor
