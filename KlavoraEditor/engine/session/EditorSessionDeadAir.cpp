// Dead air: quiet stretches without speech that speech analysis marks per media file, turned into
// timeline ranges of the clips that show them and removed with ripple deletes.

#include "KlavoraEditor/engine/session/EditorSession.h"

#include "KlavoraEditor/core/foundation/EditorLog.h"

#include "platform/foundation/undo_manager.h"

#include <cmath>

namespace klavora::editor {

namespace {

constexpr const char* kNoRippleDelete = "Ripple deletes are not available in this editor.";

double maskWindow(int64_t fps) { return static_cast<double>(std::max<int64_t>(fps, 1)) * EditorSession::kDeadAirWindowSeconds; }

// The timeline frames that show the source positions [a, b) of the clip.
std::optional<FrameRange> timelineRangeOfSource(const Clip& clip, double a, double b) {
    const int64_t span = clip.sourceFrameCount();
    const double trimStart = static_cast<double>(clip.trimStartFrame);
    const double from = std::max(a, trimStart);
    const double to = std::min(trimStart + static_cast<double>(span), b);
    if (span < 1 || !(from < to) || clip.durationFrames < 1) return std::nullopt;
    auto frameOf = [&](double position) {
        const double offset = clip.timelineOffsetAt((position - trimStart) / static_cast<double>(span));
        return static_cast<int64_t>(std::llround(static_cast<double>(clip.startFrame) + offset));
    };
    const int64_t start = frameOf(from);
    const int64_t end = frameOf(to);
    if (end - start < 1) return std::nullopt;
    return FrameRange{start, end};
}

void refuseTrim(EditorSession& session, const std::string& message) {
    session.beep();
    EditorLog::write(EditorLog::Level::info, "session", "trim silence refused: " + message);
}

} // namespace

bool EditorSession::clipMediaHasNoSpeech(const Clip& clip) const {
    const auto& assets = mediaAssetsById();
    auto asset = assets.find(clip.mediaRef);
    if (asset == assets.end() || !mediaFileHasNoSpeech) return false;
    return mediaFileHasNoSpeech(asset->second->url);
}

std::optional<FrameRange> EditorSession::deadAirSpan(const Clip& clip, int64_t frame) const {
    if (!deadAirMask || clipMediaHasNoSpeech(clip)) return std::nullopt;
    const auto mask = deadAirMask(clip.mediaRef);
    if (!mask || mask->empty()) return std::nullopt;
    const double window = maskWindow(activeTimeline().fps);
    const double index = std::trunc(clip.sourceFrameAt(frame) / window);
    if (!(index >= 0) || index >= static_cast<double>(mask->size())) return std::nullopt;
    auto first = static_cast<std::size_t>(index);
    if (!(*mask)[first]) return std::nullopt;
    std::size_t last = first;
    while (first > 0 && (*mask)[first - 1]) --first;
    while (last + 1 < mask->size() && (*mask)[last + 1]) ++last;
    return timelineRangeOfSource(clip, window * static_cast<double>(first), window * static_cast<double>(last + 1));
}

std::vector<FrameRange> EditorSession::deadAirRanges(const Clip& clip) const {
    std::vector<FrameRange> ranges;
    if (!deadAirMask || clipMediaHasNoSpeech(clip)) return ranges;
    const auto mask = deadAirMask(clip.mediaRef);
    if (!mask || mask->empty()) return ranges;
    const double window = maskWindow(activeTimeline().fps);
    for (std::size_t i = 0; i < mask->size();) {
        if (!(*mask)[i]) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < mask->size() && (*mask)[end]) ++end;
        if (auto range = timelineRangeOfSource(clip, window * static_cast<double>(i), window * static_cast<double>(end))) {
            ranges.push_back(*range);
        }
        i = end;
    }
    return ranges;
}

std::vector<std::pair<std::size_t, std::vector<FrameRange>>> EditorSession::deadAirRangesByTrack() const {
    std::vector<std::pair<std::size_t, std::vector<FrameRange>>> byTrack;
    const auto& tracks = activeTimeline().tracks;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        if (tracks[t].type != MediaKind::audio) continue;
        std::vector<FrameRange> ranges;
        for (const Clip& clip : tracks[t].clips) {
            auto more = deadAirRanges(clip);
            ranges.insert(ranges.end(), more.begin(), more.end());
        }
        if (!ranges.empty()) byTrack.emplace_back(t, std::move(ranges));
    }
    return byTrack;
}

void EditorSession::trimDeadAirSpan(const std::string& clipId, int64_t frame) {
    auto location = clipLocation(clipId);
    if (!location) return;
    const Clip clip = activeTimeline().tracks[location->trackIndex].clips[location->clipIndex];
    auto span = deadAirSpan(clip, frame);
    if (!span) return;
    trackUsage("silence_trimmed", {{"scope", "span"}});
    if (!rangeRippleDeleter) {
        refuseTrim(*this, kNoRippleDelete);
        return;
    }
    auto result = rangeRippleDeleter(location->trackIndex, {*span}, {}, std::nullopt);
    if (!result.ok()) refuseTrim(*this, std::get<std::string>(result.outcome));
}

std::optional<EditorSession::DeadAirTrimSummary> EditorSession::trimAllDeadAir() {
    if (deadAirRangesByTrack().empty()) return std::nullopt;
    auto manager = undoManager.lock();
    if (manager) manager->beginUndoGrouping();
    DeadAirTrimSummary summary;
    const std::size_t rounds = activeTimeline().tracks.size();
    try {
        for (std::size_t round = 0; round < rounds; ++round) {
            auto byTrack = deadAirRangesByTrack();
            if (byTrack.empty()) break;
            const auto& [trackIndex, ranges] = byTrack.front();
            RippleRangeResult result = rangeRippleDeleter ? rangeRippleDeleter(trackIndex, ranges, {}, std::nullopt)
                                                          : RippleRangeResult{std::string(kNoRippleDelete)};
            if (!result.ok()) {
                summary.refusal = std::get<std::string>(result.outcome);
                refuseTrim(*this, *summary.refusal);
                break;
            }
            summary.rangesRemoved += static_cast<int64_t>(ranges.size());
            summary.framesRemoved += std::get<RangeRemovalReport>(result.outcome).removedFrames;
        }
    } catch (...) {
        if (manager) manager->endUndoGrouping();
        throw;
    }
    if (manager) manager->endUndoGrouping();
    if (summary.rangesRemoved == 0 && !summary.refusal) return std::nullopt;
    return summary;
}

} // namespace klavora::editor
