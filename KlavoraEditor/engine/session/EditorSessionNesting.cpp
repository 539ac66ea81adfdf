// Nests: selected clips become a new timeline played by one nest clip (or a linked picture and sound
// pair) in their place; nests of existing timelines are checked for emptiness and loops; and a nest
// clip breaks apart into copies of what it shows.

#include "KlavoraEditor/engine/session/EditorSession.h"

#include "KlavoraEditor/core/model/ClipOverwriteMutation.h"
#include "KlavoraEditor/core/model/Uuid.h"
#include "KlavoraEditor/engine/editplanning/nest/NestSelectionSnapshot.h"
#include "KlavoraEditor/engine/session/ClipGroups.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace klavora::editor {

namespace {

constexpr const char* kNestAction = "Nest Clips";
constexpr const char* kBreakApartAction = "Break Apart Nest";

const Timeline* timelineWithId(const std::vector<Timeline>& timelines, const std::string& id) {
    for (const Timeline& timeline : timelines) {
        if (timeline.id == id) return &timeline;
    }
    return nullptr;
}

// Every timeline reached from `start` through nest clips, each expanded once.
std::set<std::string> reachableTimelines(const std::vector<Timeline>& timelines, const Timeline& start) {
    std::set<std::string> visited = {start.id};
    std::set<std::string> reached;
    std::deque<const Timeline*> queue = {&start};
    while (!queue.empty()) {
        const Timeline* timeline = queue.front();
        queue.pop_front();
        for (const Track& track : timeline->tracks) {
            for (const Clip& clip : track.clips) {
                if (clip.sourceClipType != MediaKind::sequence || !visited.insert(clip.mediaRef).second) continue;
                if (const Timeline* nested = timelineWithId(timelines, clip.mediaRef)) {
                    reached.insert(nested->id);
                    queue.push_back(nested);
                }
            }
        }
    }
    return reached;
}

bool rangeIsOccupied(const Track& track, int64_t start, int64_t end) {
    return std::any_of(track.clips.begin(), track.clips.end(), [&](const Clip& clip) {
        return clip.startFrame < end && clip.startFrame + clip.durationFrames > start;
    });
}

std::pair<double, double> panGains(double pan) {
    if (!std::isfinite(pan)) return {1, 1};
    if (pan < -1) return {1, 0};
    if (pan >= 1) return {0, 1};
    if (pan >= 0) return {1 - pan, 1};
    return {1, pan + 1};
}

bool hasKeys(const auto& series) { return series && !series->empty(); }

} // namespace

// ---- Names ----

std::string nextTimelineName(int64_t first, const std::vector<Timeline>& timelines, const std::string& prefix) {
    for (int64_t n = first;; ++n) {
        const std::string name = prefix + std::to_string(n);
        if (std::none_of(timelines.begin(), timelines.end(), [&](const Timeline& t) { return t.name == name; })) return name;
    }
}

// ---- Nesting the selection ----

void EditorSession::nestSelection() {
    const std::set<std::string> selection = selectedClipIds();
    auto plan = NestSelectionSnapshot::snapshot(selection, activeTimeline());
    if (!plan) return;
    trackUsage("nest_created", {{"via", "selection"}});
    const Timeline nested = NestSelectionSnapshot::childTimeline(nextTimelineName(1, timelines, "Nest "), activeTimeline(),
                                                                 plan->lanes, plan->start);
    editTimelinesInPlace([&](std::vector<Timeline>& all) { all.push_back(nested); });
    registerTimelineSetUndo(nested.id, kNestAction);
    selectedClipIds.set({});
    applyClipMutation(kNestAction, true, false,
                      [&] { replaceSelectionWithNest(selection, plan->start, plan->duration, plan->lanes, nested); });
    auto open = openTimelineIds;
    open.push_back(nested.id);
    assignOpenTimelineIds(std::move(open));
    timelineTabRenameRequest.set(nested.id);
}

void EditorSession::replaceSelectionWithNest(const std::set<std::string>& selection, int64_t start, int64_t duration,
                                             const std::vector<NestSelectionSnapshot::Lane>& lanes, const Timeline& nested) {
    for (std::size_t i = 0; i < activeTimeline().tracks.size(); ++i) {
        SessionChange change(*this, SessionProperty::timelines);
        std::erase_if(activeTimeline().tracks[i].clips, [&](const Clip& clip) { return selection.count(clip.id) > 0; });
        bumpRenderRevision();
        bumpProjectRevision();
    }
    std::optional<int64_t> videoTrack;
    std::optional<int64_t> audioTrack;
    for (const auto& lane : lanes) {
        if (!videoTrack && lane.type != MediaKind::audio) videoTrack = lane.index;
        if (!audioTrack && lane.type == MediaKind::audio) audioTrack = lane.index;
    }
    const int64_t end = start + duration;
    auto occupied = [&](int64_t index) {
        return rangeIsOccupied(activeTimeline().tracks[static_cast<std::size_t>(index)], start, end);
    };
    if (videoTrack && occupied(*videoTrack)) {
        videoTrack = static_cast<int64_t>(addTrack(MediaKind::video, *videoTrack));
        if (audioTrack && *audioTrack >= *videoTrack) ++*audioTrack;
    }
    if (audioTrack && occupied(*audioTrack)) audioTrack = static_cast<int64_t>(addTrack(MediaKind::audio, *audioTrack + 1));
    const auto made = placeNestClips(nested, start, duration, videoTrack, audioTrack);
    pruneEmptyTracks();
    selectedClipIds.set(made);
}

std::set<std::string> EditorSession::placeNestClips(const Timeline& nested, int64_t start, int64_t duration,
                                                    std::optional<int64_t> videoTrack, std::optional<int64_t> audioTrack) {
    std::set<std::string> made;
    std::optional<std::string> group;
    if (videoTrack && audioTrack) group = makeUuidString();
    auto place = [&](int64_t trackIndex, MediaKind mediaType, const Transform& transform) {
        const auto index = static_cast<std::size_t>(trackIndex);
        if (index >= activeTimeline().tracks.size()) return;
        ClipOverwrite::apply(*this, index, start, start + duration, false);
        Clip clip;
        clip.id = makeUuidString();
        clip.mediaRef = nested.id;
        clip.mediaType = mediaType;
        clip.sourceClipType = MediaKind::sequence;
        clip.startFrame = start;
        clip.durationFrames = duration;
        clip.transform = transform;
        clip.linkGroupId = group;
        {
            SessionChange change(*this, SessionProperty::timelines);
            activeTimeline().tracks[index].clips.push_back(clip);
        }
        sortClipsOfActiveTrack(index);
        bumpProjectRevision();
        made.insert(clip.id);
    };
    const Timeline& host = activeTimeline();
    if (videoTrack) place(*videoTrack, MediaKind::sequence, fittedTransform(nested.width, nested.height, host.width, host.height));
    if (audioTrack) place(*audioTrack, MediaKind::audio, Transform{});
    return made;
}

// ---- Nesting an existing timeline ----

std::optional<std::string> EditorSession::nestRefusal(const std::string& timelineId) const {
    const Timeline* timeline = timelineWithId(timelines, timelineId);
    if (!timeline) return std::nullopt;
    if (timelineEndFrame(timeline->tracks) == 0)
        return "\"" + timeline->name + "\" holds nothing yet. Put clips in it before nesting it.";
    if (nestWouldCreateCycle(timelineId, activeTimelineId))
        return "\"" + timeline->name + "\" cannot be nested here. It would end up containing itself.";
    return std::nullopt;
}

bool EditorSession::nestWouldCreateCycle(const std::string& nestedId, const std::string& hostId) const {
    if (nestedId == hostId) return true;
    const Timeline* nested = timelineWithId(timelines, nestedId);
    return nested && reachableTimelines(timelines, *nested).count(hostId) > 0;
}

bool EditorSession::activeTimelineShows(const std::string& timelineId) const {
    if (timelineId == activeTimeline().id) return true;
    return reachableTimelines(timelines, activeTimeline()).count(timelineId) > 0;
}

// ---- Breaking a nest apart ----

std::vector<std::vector<Clip>> nestedLanesForClip(const Clip& nest, const Timeline& nested, MediaKind kind) {
    std::vector<std::vector<Clip>> lanes;
    const int64_t windowStart = nest.trimStartFrame;
    const int64_t windowEnd = nest.trimStartFrame + nest.durationFrames;
    const int64_t shift = nest.startFrame - nest.trimStartFrame;
    for (const Track& track : nested.tracks) {
        const bool audio = track.type == MediaKind::audio;
        if (audio != (kind == MediaKind::audio)) continue;
        if ((!audio && track.hidden) || (audio && track.muted)) continue;
        std::vector<Clip> lane;
        for (const Clip& clip : track.clips) {
            if (clip.startFrame >= windowEnd || clip.startFrame + clip.durationFrames <= windowStart) continue;
            Clip piece = clip;
            if (auto cut = splitClipAtFrame(piece, windowStart)) piece = cut->second;
            if (auto cut = splitClipAtFrame(piece, windowEnd)) piece = cut->first;
            piece.startFrame += shift;
            lane.push_back(std::move(piece));
        }
        if (!lane.empty()) lanes.push_back(std::move(lane));
    }
    return lanes;
}

void EditorSession::breakApartNest(const std::string& clipId) {
    auto location = clipLocation(clipId);
    if (!location) return;
    const Clip clip = activeTimeline().tracks[location->trackIndex].clips[location->clipIndex];
    if (clip.sourceClipType != MediaKind::sequence) return;
    const Timeline* found = timelineWithId(timelines, clip.mediaRef);
    if (!found) return;
    const Timeline nested = *found;
    const std::set<std::string> expanded = expandByLinkGroups({clipId}, linkGroupIndex(activeTimeline().tracks));
    std::optional<Clip> picture;
    std::optional<Clip> sound;
    for (const Track& track : activeTimeline().tracks) {
        for (const Clip& part : track.clips) {
            if (!expanded.count(part.id) || part.sourceClipType != MediaKind::sequence || part.mediaRef != clip.mediaRef)
                continue;
            (part.mediaType == MediaKind::audio ? sound : picture) = part;
        }
    }
    auto selection = selectedClipIds();
    for (const std::string& id : expanded) selection.erase(id);
    selectedClipIds.set(std::move(selection));
    applyClipMutation(kBreakApartAction, true, false, [&] {
        std::map<std::string, std::string> groups;
        breakApartNestParts(picture, nested, groups, sound);
    });
    // Either part can carry what the copies lose: the sound part's fades and volume keys are dropped
    // even when the picture part has nothing of its own.
    const bool dropped = (picture && nestClipHasCustomSettings(*picture, nested)) ||
                         (sound && (sound->fadeInFrames >= 1 || sound->fadeOutFrames >= 1 || hasKeys(sound->volumeTrack)));
    if (dropped) showMediaPanelToast("Nest settings were dropped. Undo brings them back.");
}

void EditorSession::breakApartNestParts(const std::optional<Clip>& picture, const Timeline& nested,
                                        std::map<std::string, std::string>& groups, const std::optional<Clip>& sound) {
    if (picture) breakApartLanes(nestedLanesForClip(*picture, nested, MediaKind::video), *picture, MediaKind::video, groups, 1);
    if (sound)
        breakApartLanes(nestedLanesForClip(*sound, nested, MediaKind::audio), *sound, MediaKind::audio, groups, sound->volume);
    pruneEmptyTracks();
}

void EditorSession::breakApartLanes(const std::vector<std::vector<Clip>>& lanes, const Clip& part, MediaKind kind,
                                    std::map<std::string, std::string>& groups, double volume) {
    auto location = clipLocation(part.id);
    if (!location) return;
    const int64_t start = part.startFrame;
    const int64_t end = part.startFrame + part.durationFrames;
    {
        SessionChange change(*this, SessionProperty::timelines);
        auto& clips = activeTimeline().tracks[location->trackIndex].clips;
        clips.erase(clips.begin() + static_cast<std::ptrdiff_t>(location->clipIndex));
        bumpRenderRevision();
        bumpProjectRevision();
    }
    const MediaKind trackKind = kind == MediaKind::audio ? MediaKind::audio : MediaKind::video;
    auto target = static_cast<int64_t>(location->trackIndex);
    for (const auto& lane : lanes) {
        const auto& tracks = activeTimeline().tracks;
        std::size_t index = 0;
        if (target >= static_cast<int64_t>(tracks.size())) {
            index = addTrack(trackKind, target);
        } else {
            const Track& there = tracks[static_cast<std::size_t>(target)];
            const bool otherKind = (there.type == MediaKind::audio) != (trackKind == MediaKind::audio);
            index = otherKind || rangeIsOccupied(there, start, end) ? addTrack(trackKind, target)
                                                                     : static_cast<std::size_t>(target);
        }
        {
            SessionChange change(*this, SessionProperty::timelines);
            for (const Clip& clip : lane) {
                activeTimeline().tracks[index].clips.push_back(
                    nestClipCopy(clip, groups, volume, kind == MediaKind::audio ? part.audioPan : 0));
            }
        }
        sortClipsOfActiveTrack(index);
        bumpProjectRevision();
        target = static_cast<int64_t>(index) + 1;
    }
}

Clip EditorSession::nestClipCopy(const Clip& clip, std::map<std::string, std::string>& groups, double volume, double pan) {
    Clip copy = clip;
    copy.id = makeUuidString();
    copy.linkGroupId = remapGroupId(clip.linkGroupId, groups);
    copy.captionGroupId = remapGroupId(clip.captionGroupId, groups);
    copy.volume = volume * clip.volume;
    if (clip.mediaType == MediaKind::audio && pan != 0) {
        const auto [innerLeft, innerRight] = panGains(clip.audioPan);
        const auto [outerLeft, outerRight] = panGains(pan);
        const double left = innerLeft * outerLeft;
        const double right = innerRight * outerRight;
        const double m = std::max(left, right);
        copy.volume *= m;
        copy.audioPan = m > 0 ? (right - left) / m : 0;
    }
    return copy;
}

bool EditorSession::nestClipHasCustomSettings(const Clip& clip, const Timeline& nested) const {
    const Crop& crop = clip.crop;
    if (clip.opacity != 1 || crop.left != 0 || crop.top != 0 || crop.right != 0 || crop.bottom != 0) return true;
    if ((clip.effects && !clip.effects->empty()) || clip.fadeInFrames > 0 || clip.fadeOutFrames > 0 || clip.blendMode) return true;
    if (hasKeys(clip.opacityTrack) || hasKeys(clip.positionTrack) || hasKeys(clip.scaleTrack) ||
        hasKeys(clip.rotationTrack) || hasKeys(clip.cropTrack))
        return true;
    const Timeline& host = activeTimeline();
    return !(clip.transform == fittedTransform(nested.width, nested.height, host.width, host.height));
}

} // namespace klavora::editor
