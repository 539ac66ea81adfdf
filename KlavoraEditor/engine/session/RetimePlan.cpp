#include "KlavoraEditor/engine/session/RetimePlan.h"

#include "KlavoraEditor/core/model/ClipNormalisation.h"
#include "KlavoraEditor/engine/session/TrackDisplayCategory.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

namespace klavora::editor {

namespace {

constexpr const char* kNested = "Nested timelines can't be retimed. Open the timeline and change speeds inside it.";
constexpr const char* kBadRate = "That isn't a supported playback rate.";
constexpr const char* kNoSource = "This clip has no source frames to retime.";
constexpr const char* kPastEnd = "Can't slow this clip past the end of the supported timeline.";
constexpr const char* kOverlap = "Those clips would overlap each other. Turn ripple on, or retime them one at a time.";
constexpr const char* kRipplePastEnd = "Can't retime past the end of the supported timeline.";

struct Change {
    std::size_t trackIndex = 0;
    Clip clip;
    double speed = 1;
    std::optional<SpeedCurve> curve;
    int64_t newDuration = 0;
};

std::string quotedTrackMessage(const char* first, std::size_t trackIndex, const std::vector<Track>& tracks,
                               const char* second) {
    return std::string(first) + "\"" + trackLabel(trackIndex, tracks) + "\"" + second;
}

// The curve the clip should carry: normalised, and none when it plays at one rate throughout.
std::optional<SpeedCurve> effectiveCurve(const std::optional<SpeedCurve>& requested) {
    if (!requested) return std::nullopt;
    auto curve = SpeedCurve::normalized(*requested);
    if (!curve || curve->points.empty()) return std::nullopt;
    const double first = curve->points.front().rate;
    const bool constant = std::all_of(curve->points.begin(), curve->points.end(), [first](const SpeedCurve::Point& p) {
        return std::abs(p.rate - first) <= RetimePlan::kRateTolerance;
    });
    if (constant) return std::nullopt;
    return curve;
}

RetimePlan::Outcome planRipple(const Timeline& timeline, const std::vector<Change>& changes) {
    std::vector<RetimePlan::DeltaEvent> all;
    std::map<std::size_t, std::vector<RetimePlan::DeltaEvent>> byTrack;
    std::map<std::string, const Change*> byClip;
    for (const Change& change : changes) {
        RetimePlan::DeltaEvent event{change.clip.startFrame, change.clip.startFrame + change.clip.durationFrames,
                                     change.newDuration - change.clip.durationFrames};
        all.push_back(event);
        byTrack[change.trackIndex].push_back(event);
        byClip.emplace(change.clip.id, &change);
    }
    const auto global = RetimePlan::mergeDeltaEvents(all);

    struct Placed {
        int64_t start;
        int64_t duration;
    };
    RetimePlan plan;
    std::vector<std::pair<std::size_t, std::vector<Placed>>> acting;
    for (std::size_t t = 0; t < timeline.tracks.size(); ++t) {
        const Track& track = timeline.tracks[t];
        std::vector<RetimePlan::DeltaEvent> events;
        if (auto own = byTrack.find(t); own != byTrack.end()) {
            events = RetimePlan::mergeDeltaEvents(own->second);
        } else if (track.syncLocked) {
            events = global;
        }
        if (events.empty()) continue;
        std::vector<Placed> placed;
        for (const Clip& clip : track.clips) {
            int64_t shift = 0;
            for (const auto& event : events) {
                if (event.end <= clip.startFrame) shift += event.delta;
            }
            const int64_t newStart = clip.startFrame + shift;
            auto retimed = byClip.find(clip.id);
            // A clip id can appear on several tracks; only the located one is retimed.
            const bool isRetimed = retimed != byClip.end() && retimed->second->trackIndex == t;
            const int64_t newDuration = isRetimed ? retimed->second->newDuration : clip.durationFrames;
            if (newStart < 0) {
                return quotedTrackMessage("Can't retime here: track ", t, timeline.tracks,
                                          " would move past the timeline start.");
            }
            if (newDuration < 0 || newStart + newDuration > RetimePlan::kTimelineEnd) return std::string(kRipplePastEnd);
            if (isRetimed) {
                plan.resizes.push_back({clip.id, newStart, newDuration, retimed->second->speed, retimed->second->curve});
            } else if (newStart != clip.startFrame) {
                plan.shifts.push_back({clip.id, newStart});
            }
            placed.push_back({newStart, newDuration});
        }
        acting.emplace_back(t, std::move(placed));
    }
    for (auto& [t, placed] : acting) {
        std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.start < b.start; });
        for (std::size_t i = 1; i < placed.size(); ++i) {
            if (placed[i].start >= placed[i - 1].start + placed[i - 1].duration) continue;
            if (timeline.tracks[t].syncLocked && !byTrack.count(t)) {
                return quotedTrackMessage("Sync-locked track ", t, timeline.tracks,
                                          " doesn't have room to ripple. Unlock it or make space after the clip.");
            }
            return quotedTrackMessage("Not enough room on track ", t, timeline.tracks, " for that speed.");
        }
    }
    return plan;
}

RetimePlan::Outcome planOverwrite(const Timeline& timeline, const std::vector<Change>& changes) {
    std::set<std::string> retimedIds;
    for (const Change& change : changes) retimedIds.insert(change.clip.id);
    RetimePlan plan;
    for (const Change& change : changes) {
        const int64_t start = change.clip.startFrame;
        if (start < 0 || change.newDuration < 0 || start + change.newDuration > RetimePlan::kTimelineEnd) {
            return std::string(kPastEnd);
        }
        const int64_t oldEnd = start + change.clip.durationFrames;
        const int64_t newEnd = start + change.newDuration;
        if (newEnd > oldEnd) {
            for (const Clip& other : timeline.tracks[change.trackIndex].clips) {
                if (other.id == change.clip.id || !retimedIds.count(other.id)) continue;
                if (other.startFrame < newEnd && other.endFrame() > oldEnd) return std::string(kOverlap);
            }
            plan.overwrites.push_back({change.trackIndex, oldEnd, newEnd});
        }
        plan.resizes.push_back({change.clip.id, start, change.newDuration, change.speed, change.curve});
    }
    return plan;
}

template <class V>
void scaleKeys(std::optional<KeyframeSeries<V>>& series, double ratio) {
    if (!series) return;
    for (auto& key : series->keyframes) {
        key.frame = static_cast<int64_t>(std::llround(static_cast<double>(key.frame) * ratio));
    }
}

void scaleClipChannels(Clip& clip, double ratio) {
    scaleKeys(clip.opacityTrack, ratio);
    scaleKeys(clip.positionTrack, ratio);
    scaleKeys(clip.scaleTrack, ratio);
    scaleKeys(clip.rotationTrack, ratio);
    scaleKeys(clip.cropTrack, ratio);
    scaleKeys(clip.volumeTrack, ratio);
    if (clip.effects) {
        for (Effect& effect : *clip.effects) {
            for (auto& [name, setting] : effect.params) scaleKeys(setting.track, ratio);
        }
    }
}

} // namespace

std::vector<RetimePlan::DeltaEvent> RetimePlan::mergeDeltaEvents(std::vector<DeltaEvent> events) {
    std::stable_sort(events.begin(), events.end(), [](const DeltaEvent& a, const DeltaEvent& b) { return a.start < b.start; });
    std::vector<DeltaEvent> merged;
    for (const DeltaEvent& event : events) {
        if (!merged.empty() && event.start < merged.back().end) {
            DeltaEvent& last = merged.back();
            last.end = std::max(last.end, event.end);
            if (std::llabs(event.delta) > std::llabs(last.delta)) last.delta = event.delta;
        } else {
            merged.push_back(event);
        }
    }
    return merged;
}

RetimePlan::Outcome RetimePlan::build(const Timeline& timeline, const std::vector<RetimeTarget>& targets,
                                      RetimeRipple mode) {
    std::map<std::string, const RetimeTarget*> byId;
    for (const RetimeTarget& target : targets) byId[target.clipId] = &target;
    if (byId.empty()) return RetimePlan{};

    std::vector<Change> changes;
    for (std::size_t t = 0; t < timeline.tracks.size(); ++t) {
        for (const Clip& clip : timeline.tracks[t].clips) {
            auto found = byId.find(clip.id);
            if (found == byId.end()) continue;
            const RetimeTarget& target = *found->second;
            byId.erase(found);  // a clip id is planned once, where it is first found
            if (clip.sourceClipType == MediaKind::sequence) return std::string(kNested);
            if (!std::isfinite(target.speed) || !(target.speed > 0)) return std::string(kBadRate);
            auto curve = effectiveCurve(target.curve);
            const int64_t sourceFrames = clip.sourceFrameCount();
            if (sourceFrames < 1) return std::string(kNoSource);
            const double speed = std::clamp(target.speed, kMinRate, kMaxRate);
            const double quotient = static_cast<double>(sourceFrames) / speed;
            if (!std::isfinite(quotient)) return std::string(kPastEnd);
            const int64_t newDuration =
                std::min<int64_t>(static_cast<int64_t>(std::llround(quotient)), kDurationCap);
            if (newDuration < 1) return std::string(kPastEnd);
            if (newDuration == clip.durationFrames && std::abs(speed - clip.speed) <= kRateTolerance &&
                curve == clip.speedCurve) {
                continue;
            }
            changes.push_back({t, clip, speed, std::move(curve), newDuration});
        }
    }
    if (changes.empty()) return RetimePlan{};
    return mode == RetimeRipple::overwrite ? planOverwrite(timeline, changes) : planRipple(timeline, changes);
}

void applyClipRetime(Clip& clip, double speed, const std::optional<SpeedCurve>& curve, int64_t newDuration) {
    const int64_t oldDuration = clip.durationFrames;
    if (oldDuration <= 0 || newDuration <= 0) return;
    scaleClipChannels(clip, static_cast<double>(newDuration) / static_cast<double>(oldDuration));
    clip.speed = speed;
    clip.speedCurve = curve;
    clip.durationFrames = newDuration;
    if (clip.incomingTransition && clip.incomingTransition->durationFrames > newDuration) {
        clip.incomingTransition->durationFrames = newDuration;
    }
    if (clip.mediaType == MediaKind::text) scaleWordTimings(clip, oldDuration, newDuration);
    limitClipAnimationToDuration(clip);
    clampClipFades(clip);
}

void RetimePlan::Resize::apply(Clip& clip) const {
    clip.startFrame = newStartFrame;
    applyClipRetime(clip, newSpeed, newCurve, newDurationFrames);
}

std::string trackLabel(std::size_t trackIndex, const std::vector<Track>& tracks) {
    if (trackIndex >= tracks.size()) return {};
    const TimelineTrackDisplayCategory category = displayCategory(tracks[trackIndex]);
    std::size_t ordinal = 0;
    if (category == TimelineTrackDisplayCategory::audio) {
        for (std::size_t i = 0; i <= trackIndex; ++i) ordinal += displayCategory(tracks[i]) == category;
    } else {
        // Visual tracks count upwards from the first audio track, so the one just above it is 1.
        std::size_t firstAudio = tracks.size();
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            if (tracks[i].type == MediaKind::audio) {
                firstAudio = i;
                break;
            }
        }
        const std::size_t end = std::max(trackIndex + 1, firstAudio);
        for (std::size_t i = trackIndex; i < end; ++i) ordinal += displayCategory(tracks[i]) == category;
    }
    return std::string(displayCategoryLetter(category)) + std::to_string(ordinal);
}

} // namespace klavora::editor
