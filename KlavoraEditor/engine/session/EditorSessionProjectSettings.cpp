// Project settings: the frame rate every timeline shares and the active timeline's canvas, changed as
// one undo step that converts every timeline and the session's frames to the new rate and refits
// the clips to the new canvas; and the offer to adopt the settings of video being added.

#include "KlavoraEditor/engine/session/EditorSession.h"

#include "KlavoraEditor/engine/session/FrameRateRetime.h"
#include "KlavoraEditor/persistence/document/SettingsConflictSession.h"

#include "platform/foundation/undo_manager.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {

namespace {

constexpr double kFitTolerance = 0.0001;
constexpr const char* kEditProjectSettings = "Edit Project Settings";

bool anyClips(const Timeline& timeline) {
    return std::any_of(timeline.tracks.begin(), timeline.tracks.end(), [](const Track& t) { return !t.clips.empty(); });
}

} // namespace

bool EditorSession::retimeSessionState(double ratio) {
    if (!validRetimeRatio(ratio)) return false;
    auto current = scaledFrame(currentFrame(), ratio);
    auto source = scaledFrame(sourcePlayheadFrame(), ratio);
    if (!current || !source) return false;
    std::map<std::string, SequenceSurfaceState> states = liveViewStates;
    for (auto& [id, state] : states) {
        auto frame = scaledFrame(state.playheadFrame, ratio);
        if (!frame) return false;
        state.playheadFrame = *frame;
    }
    setCurrentFrame(*current);
    setSourcePlayheadFrame(*source);
    liveViewStates = std::move(states);
    if (const auto& range = selectedTimelineRange()) {
        auto start = scaledFrame(range->startFrame, ratio);
        auto end = scaledFrame(range->endFrame, ratio);
        setSelectedTimelineRange(start && end ? std::optional<SequenceRangeSelection>({*start, *end}) : std::nullopt);
    }
    return true;
}

bool EditorSession::applyProjectSettings(int64_t fps, int64_t width, int64_t height, const std::string& actionName) {
    if (fps < 1 || fps > 120 || width < 1 || width > 16'384 || height < 1 || height > 16'384) return false;
    const Timeline& active = activeTimeline();
    const int64_t oldRate = active.fps;
    const int64_t oldWidth = active.width;
    const int64_t oldHeight = active.height;
    const std::vector<Timeline> before = timelines;

    if (oldRate >= 1 && oldRate != fps) {
        const double ratio = static_cast<double>(fps) / static_cast<double>(oldRate);
        if (!std::all_of(timelines.begin(), timelines.end(), [&](const Timeline& t) { return canRetimeTimeline(t, ratio); }))
            return false;
        if (!retimeSessionState(ratio)) return false;
        for (std::size_t i = 0; i < timelines.size(); ++i) {
            editTimelinesInPlace([&](std::vector<Timeline>& all) { retimeTimeline(all[i], ratio); });
        }
    }
    if ((width != oldWidth || height != oldHeight) && !activeTimeline().tracks.empty()) refitClipsToCanvas(width, height);
    editTimelinesInPlace([&](std::vector<Timeline>& all) {
        for (Timeline& timeline : all) {
            timeline.fps = fps;
            timeline.settingsConfigured = true;
        }
    });
    editActiveTimeline([&](Timeline& timeline) {
        timeline.width = width;
        timeline.height = height;
    });
    registerProjectSettingsRestore(oldRate, before, actionName);
    refreshPlaybackAfterEdit(true);
    return true;
}

void EditorSession::refitClipsToCanvas(int64_t width, int64_t height) {
    const Timeline& active = activeTimeline();
    const int64_t oldWidth = active.width;
    const int64_t oldHeight = active.height;
    if (oldWidth <= 0 || oldHeight <= 0 || height <= 0) return;
    Timeline refitted = active;
    bool changed = false;
    for (Track& track : refitted.tracks) {
        for (Clip& clip : track.clips) {
            auto size = assetSourceSize(clip);
            if (!size) continue;
            const bool keyed = clip.scaleTrack && !clip.scaleTrack->empty();
            if (!keyed) {
                const Transform fit = fittedTransform(size->width, size->height, oldWidth, oldHeight);
                if (std::fabs(clip.transform.width - fit.width) < kFitTolerance &&
                    std::fabs(clip.transform.height - fit.height) < kFitTolerance) {
                    const Transform next = fittedTransform(size->width, size->height, width, height);
                    clip.transform.width = next.width;
                    clip.transform.height = next.height;
                    changed = true;
                    continue;
                }
            }
            const double q = (static_cast<double>(width) / static_cast<double>(height)) /
                             (static_cast<double>(oldWidth) / static_cast<double>(oldHeight));
            clip.transform.height = std::clamp(clip.transform.height * q, -100.0, 100.0);
            if (clip.scaleTrack) {
                for (auto& key : clip.scaleTrack->keyframes) key.value.b = std::clamp(key.value.b * q, -100.0, 100.0);
            }
            changed = true;
        }
    }
    if (changed) editActiveTimeline([&](Timeline& timeline) { timeline.tracks = std::move(refitted.tracks); });
}

void EditorSession::registerProjectSettingsRestore(int64_t rate, std::vector<Timeline> recorded, const std::string& actionName) {
    registerTimelineUndo([rate, recorded = std::move(recorded), actionName](EditingSession& session) {
        static_cast<EditorSession&>(session).restoreProjectSettings(rate, recorded, actionName);
    });
    setUndoActionName(actionName);
}

void EditorSession::restoreProjectSettings(int64_t rate, const std::vector<Timeline>& recorded, const std::string& actionName) {
    const std::vector<Timeline> current = timelines;
    const int64_t currentRate = activeTimeline().fps;
    const bool equalRates = rate < 1 || currentRate < 1 || rate == currentRate;
    const double ratio = equalRates ? 1.0 : static_cast<double>(rate) / static_cast<double>(currentRate);
    std::vector<Timeline> result;
    for (const Timeline& timeline : current) {
        auto kept = std::find_if(recorded.begin(), recorded.end(), [&](const Timeline& t) { return t.id == timeline.id; });
        if (kept != recorded.end()) {
            result.push_back(*kept);
            continue;
        }
        Timeline converted = timeline;
        if (!equalRates) {
            if (!retimeTimeline(converted, ratio)) return;
            converted.fps = rate;
        }
        result.push_back(std::move(converted));
    }
    if (!equalRates && !retimeSessionState(ratio)) return;
    assignTimelines(std::move(result));
    registerProjectSettingsRestore(currentRate, current, actionName);
    refreshPlaybackAfterEdit(true);
}

// ---- The canvas offer ----

std::optional<int64_t> EditorSession::clipFrameRate(const LibraryAsset& asset) {
    if (!asset.sourceFPS || !std::isfinite(*asset.sourceFPS)) return std::nullopt;
    return std::clamp<int64_t>(std::llround(*asset.sourceFPS), 1, 120);
}

std::optional<EditorSession::ClipSettings> EditorSession::clipSettingsMismatch(const AssetList& assets,
                                                                               bool frameRateFollowsClip) {
    auto video = std::find_if(assets.begin(), assets.end(), [](const auto& a) { return a && a->type == MediaKind::video; });
    if (video == assets.end()) return std::nullopt;
    const LibraryAsset& asset = **video;
    const Timeline& active = activeTimeline();
    const bool projectEmpty =
        frameRateFollowsClip && std::none_of(timelines.begin(), timelines.end(), [](const Timeline& t) { return anyClips(t); });
    const auto clipRate = clipFrameRate(asset);
    auto side = [](const std::optional<int64_t>& value) -> std::optional<int64_t> {
        if (!value) return std::nullopt;
        return std::clamp<int64_t>(*value, 1, 16'384);
    };
    const auto clipWidth = side(asset.sourceWidth);
    const auto clipHeight = side(asset.sourceHeight);
    if (!active.settingsConfigured) {
        const int64_t fps = projectEmpty && clipRate ? *clipRate : active.fps;
        applyProjectSettings(fps, clipWidth.value_or(active.width), clipHeight.value_or(active.height), kEditProjectSettings);
        return std::nullopt;
    }
    if (anyClips(active)) return std::nullopt;
    const bool rateDiffers = projectEmpty && clipRate && *clipRate != active.fps;
    const bool widthDiffers = clipWidth && *clipWidth != active.width;
    const bool heightDiffers = clipHeight && *clipHeight != active.height;
    if (!rateDiffers && !widthDiffers && !heightDiffers) return std::nullopt;
    return ClipSettings{rateDiffers ? *clipRate : active.fps, clipWidth.value_or(active.width),
                        clipHeight.value_or(active.height)};
}

std::function<void()> EditorSession::guardedSettingsContinuation(const std::string& timelineId, std::function<void()> action) {
    std::weak_ptr<EditingSession*> alive = lifetime();
    return [this, alive, timelineId, action = std::move(action)] {
        if (alive.expired() || activeTimelineId != timelineId) return;
        action();
    };
}

void EditorSession::resolveSettingsMismatch(const std::string& mismatchId, bool useClip) {
    const auto pending = pendingSettingsMismatch();
    if (!pending || pending->id != mismatchId) {
        throw CanvasMismatchFailure("This import request changed. Review the current clip settings before continuing.");
    }
    const bool onItsTimeline =
        pending->timelineId && *pending->timelineId == activeTimelineId &&
        std::any_of(timelines.begin(), timelines.end(), [&](const Timeline& t) { return t.id == *pending->timelineId; });
    if (!onItsTimeline) {
        pendingSettingsContinuation = nullptr;
        setPendingSettingsMismatch(std::nullopt);
        throw CanvasMismatchFailure(
            "The timeline changed while this import was waiting. Add the clip again on its intended timeline.");
    }
    if (useClip && !applyProjectSettings(pending->clipFPS, pending->clipWidth, pending->clipHeight, kEditProjectSettings)) {
        throw CanvasMismatchFailure(
            "These clip settings cannot be applied safely to this project. Keep the project settings to add the clip.");
    }
    auto continuation = std::move(pendingSettingsContinuation);
    pendingSettingsContinuation = nullptr;
    setPendingSettingsMismatch(std::nullopt);
    if (continuation) continuation();
}

} // namespace klavora::editor
