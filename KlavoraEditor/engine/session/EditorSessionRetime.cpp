// Speed changes of clips: constant rates, resets, ramps, target durations and pitch, planned by
// RetimePlan and committed as one undo step; a speed drag previews live and commits once.

#include "KlavoraEditor/engine/session/EditorSession.h"

#include "KlavoraEditor/core/model/ClipOverwriteMutation.h"
#include "KlavoraEditor/core/model/ClipSetEdit.h"

#include "platform/foundation/undo_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace klavora::editor {

namespace {

constexpr const char* kSpeedChanged = "speed_changed";

void assignActive(EditorSession& session, const Timeline& timeline) {
    if (session.activeTimeline() == timeline) return;
    session.editTimelinesInPlace([&](std::vector<Timeline>&) { session.activeTimeline() = timeline; });
}

// A warning in the media panel without the alert sound.
void quietWarning(EditorSession& session, const std::string& message) {
    SessionChange change(session, SessionProperty::mediaPanelToast);
    session.mediaPanelToast = LibraryToast{LibraryToast::Kind::warning, message};
}

// The clips of the base that a builder retimes, in the given order: first occurrence by id, each
// id once, nested timelines left out.
template <class Make>
std::vector<RetimeTarget> buildTargets(const Timeline& base, const std::vector<std::string>& clipIds, Make make) {
    std::map<std::string, const Clip*> byId;
    for (const Track& track : base.tracks) {
        for (const Clip& clip : track.clips) byId.emplace(clip.id, &clip);
    }
    std::set<std::string> seen;
    std::vector<RetimeTarget> targets;
    for (const std::string& id : clipIds) {
        if (!seen.insert(id).second) continue;
        auto found = byId.find(id);
        if (found == byId.end() || found->second->sourceClipType == MediaKind::sequence) continue;
        targets.push_back(make(*found->second));
    }
    return targets;
}

std::string formatSeconds(double seconds) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", seconds);
    return buffer;
}

} // namespace

std::vector<std::string> EditorSession::retimeSelection() const {
    std::vector<std::string> ids;
    const auto& selected = selectedClipIds();
    for (const Track& track : activeTimeline().tracks) {
        for (const Clip& clip : track.clips) {
            if (selected.count(clip.id) && clip.sourceClipType != MediaKind::sequence) ids.push_back(clip.id);
        }
    }
    return ids;
}

std::vector<RetimeTarget> EditorSession::resetTargets(const Timeline& base, const std::vector<std::string>& clipIds) {
    return buildTargets(base, clipIds, [](const Clip& clip) { return RetimeTarget{clip.id, 1.0, std::nullopt}; });
}

std::vector<RetimeTarget> EditorSession::rateTargets(const Timeline& base, const std::vector<std::string>& clipIds,
                                                     double rate) {
    return buildTargets(base, clipIds, [rate](const Clip& clip) { return RetimeTarget{clip.id, rate, clip.speedCurve}; });
}

std::vector<RetimeTarget> EditorSession::durationTargets(const Timeline& base, const std::vector<std::string>& clipIds,
                                                         int64_t frames) {
    return buildTargets(base, clipIds, [frames](const Clip& clip) {
        const double sourceFrames = static_cast<double>(clip.sourceFrameCount());
        return RetimeTarget{clip.id, sourceFrames / static_cast<double>(frames), clip.speedCurve};
    });
}

std::vector<RetimeTarget> EditorSession::rampTargets(const Timeline& base, const std::vector<std::string>& clipIds,
                                                     const std::optional<SpeedCurve>& curve) {
    return buildTargets(base, clipIds, [&curve](const Clip& clip) {
        if (!curve) return RetimeTarget{clip.id, clip.speed, std::nullopt};
        const double integral = curve->outputDuration(0, 1);
        double speed = 1;
        if (std::isfinite(integral) && integral > 0) {
            speed = std::clamp(1 / integral, RetimePlan::kMinRate, RetimePlan::kMaxRate);
        }
        return RetimeTarget{clip.id, speed, curve};
    });
}

std::optional<EditorSession::RetimeBase> EditorSession::retimeDragBase(const std::vector<std::string>& clipIds) const {
    const auto& dragIds = retimeDragClipIds();
    if (!preDragTimeline || !dragIds) return std::nullopt;
    if (*dragIds != std::set<std::string>(clipIds.begin(), clipIds.end())) return std::nullopt;
    if (!retimeDragPreviewTimeline || !(*retimeDragPreviewTimeline == activeTimeline())) return std::nullopt;
    return RetimeBase{*preDragTimeline, retimeDragLastLegalTargets};
}

EditorSession::RetimeBase EditorSession::takeRetimeBase(const std::vector<std::string>& clipIds) {
    auto drag = retimeDragBase(clipIds);
    preDragTimeline.reset();
    if (retimeDragClipIds()) retimeDragClipIds.set(std::nullopt);
    retimeDragLastLegalTargets.reset();
    retimeDragPreviewTimeline.reset();
    if (drag) return std::move(*drag);
    return RetimeBase{activeTimeline(), std::nullopt};
}

void EditorSession::applyRetimePlan(const RetimePlan& plan) {
    std::set<std::string> resized;
    for (const auto& resize : plan.resizes) resized.insert(resize.clipId);
    for (const auto& overwrite : plan.overwrites) {
        ClipOverwrite::apply(*this, overwrite.trackIndex, overwrite.start, overwrite.end, false, resized);
    }
    std::set<std::string> touchedTracks;
    auto change = [&](const std::string& clipId, const std::function<void(Clip&)>& edit) {
        auto location = clipLocation(clipId);
        if (!location) return;
        editTimelinesInPlace([&](std::vector<Timeline>&) {
            Track& track = activeTimeline().tracks[location->trackIndex];
            edit(track.clips[location->clipIndex]);
            touchedTracks.insert(track.id);
        });
    };
    for (const auto& resize : plan.resizes) change(resize.clipId, [&](Clip& clip) { resize.apply(clip); });
    for (const auto& shift : plan.shifts) change(shift.clipId, [&](Clip& clip) { clip.startFrame = shift.newStartFrame; });
    const auto& tracks = activeTimeline().tracks;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (touchedTracks.count(activeTimeline().tracks[i].id)) sortClipsOfActiveTrack(i);
    }
}

void EditorSession::commitRetime(const Timeline& base, const std::vector<RetimeTarget>& targets, bool preview,
                                 const std::string& actionName,
                                 const std::optional<std::vector<RetimeTarget>>& fallback) {
    if (targets.empty()) {
        if (!preview && !(activeTimeline() == base)) {
            assignActive(*this, base);
            refreshPlaybackAfterEdit(true);
        }
        return;
    }
    auto outcome = RetimePlan::build(base, targets, retimeRipple());
    auto manager = undoManager.lock();

    // Applies the plan to the base with undo registration off; a plan that throws leaves the
    // timelines as they were before the call.
    auto applyOnBase = [&](const RetimePlan& plan) {
        const std::vector<Timeline> original = timelines;
        if (manager) manager->disableUndoRegistration();
        ++timelineSwapDepth;
        try {
            assignActive(*this, base);
            const std::vector<Timeline> before = timelines;
            applyRetimePlan(plan);
            if (timelineSwapDepth == 1) {
                if (auto corrected = reconcileAudioCrossfades(before, timelines)) {
                    editTimelinesInPlace([&](std::vector<Timeline>& all) { all = std::move(*corrected); });
                }
            }
        } catch (...) {
            --timelineSwapDepth;
            if (manager) manager->enableUndoRegistration();
            if (timelines != original) editTimelinesInPlace([&](std::vector<Timeline>& all) { all = original; });
            throw;
        }
        --timelineSwapDepth;
        if (manager) manager->enableUndoRegistration();
    };

    if (const auto* plan = std::get_if<RetimePlan>(&outcome)) {
        if (preview) {
            applyOnBase(*plan);
            retimeDragLastLegalTargets = targets;
            retimeDragPreviewTimeline = activeTimeline();
            schedulePlaybackRebuild(kRetimePreviewRebuildDelay);
            return;
        }
        const bool showedOther = !(activeTimeline() == base);
        applyOnBase(*plan);
        const Timeline after = activeTimeline();
        if (!(after == base) && isUndoRegistrationEnabled()) {
            registerActivatingTimelineUndo([base, after, actionName](EditorSession& target) {
                target.swapActiveTimeline(base, after, actionName);
            });
            setUndoActionName(actionName);
            refreshPlaybackAfterEdit(true);
        } else if (showedOther && after == base) {
            refreshPlaybackAfterEdit(true);
        }
        return;
    }

    const std::string& reason = std::get<std::string>(outcome);
    if (preview) return;  // the last accepted preview stays
    if (fallback && *fallback != targets) {
        commitRetime(base, *fallback, false, actionName, std::nullopt);
        showWarningToast(fallback->empty() ? reason
                                           : "Stopped at " + formatDecimalTrimmed(fallback->front().speed) + ". " + reason);
        return;
    }
    if (!(activeTimeline() == base)) {
        assignActive(*this, base);
        refreshPlaybackAfterEdit(true);
    }
    showWarningToast(reason);
}

void EditorSession::previewSpeedRate(const std::vector<std::string>& clipIds, double rate) {
    if (clipIds.empty()) return;
    Timeline base;
    if (auto drag = retimeDragBase(clipIds)) {
        base = std::move(drag->base);
    } else {
        base = activeTimeline();
        preDragTimeline = base;
        retimeDragClipIds.set(std::set<std::string>(clipIds.begin(), clipIds.end()));
        retimeDragLastLegalTargets.reset();
        retimeDragPreviewTimeline = base;
    }
    commitRetime(base, rateTargets(base, clipIds, rate), true, "Set Speed", std::nullopt);
}

void EditorSession::commitSpeedRate(const std::vector<std::string>& clipIds, double rate) {
    trackUsage(kSpeedChanged, {{"change", "rate"}});
    if (clipIds.empty()) return;
    RetimeBase taken = takeRetimeBase(clipIds);
    commitRetime(taken.base, rateTargets(taken.base, clipIds, rate), false, "Set Speed", taken.fallback);
}

void EditorSession::commitSpeedReset(const std::vector<std::string>& clipIds) {
    trackUsage(kSpeedChanged, {{"change", "reset"}});
    if (clipIds.empty()) return;
    RetimeBase taken = takeRetimeBase(clipIds);
    commitRetime(taken.base, resetTargets(taken.base, clipIds), false, "Reset Speed", taken.fallback);
}

void EditorSession::applySpeedRamp(const std::vector<std::string>& clipIds,
                                   const std::optional<std::vector<SpeedCurve::Point>>& points,
                                   const std::optional<std::string>& presetId) {
    std::optional<SpeedCurve> curve;
    if (points) curve = SpeedCurve::normalized(SpeedCurve{*points, presetId});
    std::string actionName;
    if (curve && !curve->isConstant()) {
        trackUsage(kSpeedChanged, {{"change", "ramp"}, {"preset", presetId.value_or("custom")}});
        actionName = "Set Speed Ramp";
    } else {
        trackUsage(kSpeedChanged, {{"change", "ramp_removed"}});
        curve.reset();
        actionName = "Remove Speed Ramp";
    }
    if (clipIds.empty()) return;
    RetimeBase taken = takeRetimeBase(clipIds);
    commitRetime(taken.base, rampTargets(taken.base, clipIds, curve), false, actionName, taken.fallback);
}

void EditorSession::setClipDuration(const std::vector<std::string>& clipIds, int64_t frames) {
    if (frames < 1) return;
    trackUsage(kSpeedChanged, {{"change", "duration"}});
    if (clipIds.empty()) return;
    RetimeBase taken = takeRetimeBase(clipIds);
    commitRetime(taken.base, durationTargets(taken.base, clipIds, frames), false, "Set Duration", taken.fallback);

    std::vector<int64_t> durations;
    for (const std::string& id : clipIds) {
        if (const Clip* clip = findClip(id)) durations.push_back(clip->durationFrames);
    }
    if (durations.empty()) return;
    if (std::any_of(durations.begin(), durations.end(), [&](int64_t d) { return d != durations.front(); })) return;
    if (durations.front() == frames) return;
    const int64_t fps = activeTimeline().fps;
    const double divisor = fps < 2 ? 1.0 : static_cast<double>(fps);
    quietWarning(*this, "Longest supported at this clip's length is " +
                            formatSeconds(static_cast<double>(durations.front()) / divisor) + "s; " +
                            formatSeconds(static_cast<double>(frames) / divisor) + "s was out of range.");
}

void EditorSession::setPreservesPitch(const std::vector<std::string>& clipIds, bool preserve) {
    std::set<std::string> changing;
    for (const std::string& id : clipIds) {
        const Clip* clip = findClip(id);
        if (!clip || clip->preservesPitch != preserve) changing.insert(id);
    }
    if (changing.empty()) return;
    ClipProperty::setPreservesPitch(*this, changing, preserve);
}

void EditorSession::reportSpeedClamped(double requested) {
    quietWarning(*this, "Speed supports " + formatDecimalTrimmed(RetimePlan::kMinRate) + " to " +
                            formatDecimalTrimmed(RetimePlan::kMaxRate) + ". " + formatDecimalTrimmed(requested) +
                            " was clamped.");
}

} // namespace klavora::editor
