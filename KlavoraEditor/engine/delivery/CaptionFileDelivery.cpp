#include "KlavoraEditor/engine/delivery/CaptionFileDelivery.h"

#include "KlavoraEditor/core/text/TextStyleOperations.h"
#include "KlavoraEditor/core/text/TextTokens.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

namespace klavora::editor::CaptionFileDelivery {

namespace {

constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();

bool isCaptionClip(const Clip& clip) { return clip.mediaType == MediaKind::text && clip.captionGroupId.has_value(); }

struct Tally {
    int64_t count = 0;
    int64_t topTrack = kLargest;
    int64_t firstFrame = kLargest;
    std::string firstText;
    int64_t firstFrameOnTopTrack = kLargest;
};

std::string refusalMessage(Refusal::Kind kind, const std::string& id) {
    switch (kind) {
    case Refusal::Kind::unknownGroup: return "There is no caption group '" + id + "' on this timeline.";
    case Refusal::Kind::ambiguousGroup: return "Caption group id '" + id + "' matches more than one group. Send the full id.";
    case Refusal::Kind::noCaptions: break;
    }
    return "This timeline has no captions to export.";
}

const Group& chooseGroup(const std::vector<Group>& all, const std::optional<std::string>& groupId) {
    if (all.empty()) throw Refusal(Refusal::Kind::noCaptions, "");
    if (!groupId) return all.front();
    for (const auto& group : all)
        if (group.id == *groupId) return group;
    std::vector<const Group*> candidates;
    if (groupId->size() >= 8)
        for (const auto& group : all)
            if (group.id.starts_with(*groupId)) candidates.push_back(&group);
    if (candidates.size() == 1) return *candidates.front();
    throw Refusal(candidates.empty() ? Refusal::Kind::unknownGroup : Refusal::Kind::ambiguousGroup, *groupId);
}

// Milliseconds of a frame count at N frames per second, to the nearest, halves up.
int64_t milliseconds(int64_t frames, int64_t n) { return (frames * 1000 + n / 2) / n; }

std::optional<std::vector<int64_t>> wordStartMilliseconds(const Clip& clip, const std::string& text, int64_t n) {
    if (!clip.wordTimings || clip.wordTimings->empty()) return std::nullopt;
    const auto words = TextTokens::wordsOfText(text);
    if (words.size() != clip.wordTimings->size()) return std::nullopt;
    std::vector<int64_t> starts;
    for (std::size_t k = 0; k < words.size(); ++k) {
        const auto& cue = (*clip.wordTimings)[k];
        if (keepAlphanumerics(lowerCased(words[k].text)) != keepAlphanumerics(lowerCased(cue.text))) return std::nullopt;
        starts.push_back(milliseconds(clip.startFrame + cue.startFrame, n));
    }
    return starts;
}

bool holdsCaptions(const Timeline& timeline) {
    for (const auto& track : timeline.tracks)
        if (std::any_of(track.clips.begin(), track.clips.end(), isCaptionClip)) return true;
    return false;
}

// Whether any timeline nested inside (at any depth) holds captions; each one is looked at once.
bool nestedTimelinesHoldCaptions(const Timeline& timeline, const TimelineLookup& timelineLookup) {
    if (!timelineLookup) return false;
    std::vector<Timeline> stack{timeline};
    std::set<std::string> visited{timeline.id};
    while (!stack.empty()) {
        const Timeline current = std::move(stack.back());
        stack.pop_back();
        for (const auto& track : current.tracks)
            for (const auto& clip : track.clips) {
                if (clip.sourceClipType != MediaKind::sequence || !visited.insert(clip.mediaRef).second) continue;
                auto nested = timelineLookup(clip.mediaRef);
                if (!nested) continue;
                if (holdsCaptions(*nested)) return true;
                stack.push_back(std::move(*nested));
            }
    }
    return false;
}

std::string counted(int64_t count, const std::string& one, const std::string& many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

Refusal::Refusal(Kind kind, std::string id) : std::runtime_error(refusalMessage(kind, id)), kind(kind), id(std::move(id)) {}

std::vector<Group> groups(const Timeline& timeline) {
    std::map<std::string, Tally> tallies;
    for (std::size_t t = 0; t < timeline.tracks.size(); ++t) {
        const auto track = static_cast<int64_t>(t);
        for (const auto& clip : timeline.tracks[t].clips) {
            if (!isCaptionClip(clip)) continue;
            Tally& tally = tallies[*clip.captionGroupId];
            tally.count += 1;
            if (track < tally.topTrack || (track == tally.topTrack && clip.startFrame < tally.firstFrameOnTopTrack))
                tally.firstFrameOnTopTrack = clip.startFrame;
            tally.topTrack = std::min(tally.topTrack, track);
            if (clip.startFrame < tally.firstFrame) {
                tally.firstFrame = clip.startFrame;
                tally.firstText = clip.textContent.value_or("");
            }
        }
    }
    std::vector<std::pair<std::string, Tally>> ordered(tallies.begin(), tallies.end());
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
        if (a.second.topTrack != b.second.topTrack) return a.second.topTrack < b.second.topTrack;
        if (a.second.firstFrameOnTopTrack != b.second.firstFrameOnTopTrack)
            return a.second.firstFrameOnTopTrack < b.second.firstFrameOnTopTrack;
        return a.first < b.first;
    });
    std::vector<Group> result;
    for (const auto& [id, tally] : ordered) result.push_back({id, tally.count, tally.topTrack, tally.firstFrame, tally.firstText});
    return result;
}

Selection select(const Timeline& timeline, const std::optional<std::string>& groupId, bool wordTiming,
                 const TimelineLookup& timelineLookup) {
    const auto all = groups(timeline);
    const Group chosen = chooseGroup(all, groupId);

    struct Collected {
        const Clip* clip;
        std::size_t track;
    };
    std::vector<Collected> collected;
    bool onHiddenTrack = false;
    for (std::size_t t = 0; t < timeline.tracks.size(); ++t)
        for (const auto& clip : timeline.tracks[t].clips) {
            if (!isCaptionClip(clip) || *clip.captionGroupId != chosen.id) continue;
            collected.push_back({&clip, t});
            onHiddenTrack = onHiddenTrack || timeline.tracks[t].hidden;
        }
    std::stable_sort(collected.begin(), collected.end(), [](const Collected& a, const Collected& b) {
        if (a.clip->startFrame != b.clip->startFrame) return a.clip->startFrame < b.clip->startFrame;
        return a.track < b.track;
    });

    const int64_t n = std::max<int64_t>(timeline.fps, 1);
    int64_t latestEnd = std::numeric_limits<int64_t>::min();
    int64_t overlaps = 0, empty = 0, timed = 0;
    Selection selection{chosen, {}, {}};
    for (const auto& [clip, track] : collected) {
        const std::string text = CaptionFileText::preparedCueText(clip->textContent.value_or(""));
        if (text.empty()) {
            ++empty;
            continue;
        }
        const int64_t start = clip->startFrame;
        const int64_t end = clip->startFrame + clip->durationFrames;
        if (start < latestEnd) ++overlaps;
        latestEnd = std::max(latestEnd, end);
        CaptionFileCue cue{milliseconds(start, n), milliseconds(end, n), text, std::nullopt};
        if (wordTiming) {
            cue.wordStartMilliseconds = wordStartMilliseconds(*clip, text, n);
            if (cue.wordStartMilliseconds) ++timed;
        }
        selection.cues.push_back(std::move(cue));
    }
    if (selection.cues.empty()) throw Refusal(Refusal::Kind::noCaptions, "");

    auto& warnings = selection.warnings;
    if (!groupId && all.size() >= 2) {
        std::string others;
        for (std::size_t k = 1; k < all.size(); ++k) {
            if (!others.empty()) others += ", ";
            others += all[k].id + " (" + counted(all[k].captionCount, "caption", "captions") + ")";
        }
        const auto rest = static_cast<int64_t>(all.size() - 1);
        warnings.push_back("This timeline has " + std::to_string(rest) + " other caption " + (rest == 1 ? "group" : "groups") +
                           ", left out of this file: " + others + ". Name one with captionGroupId to export it instead.");
    }
    if (overlaps > 0)
        warnings.push_back(counted(overlaps, "caption overlaps", "captions overlap") +
                           " the one before; they are written in time order, and players may show both at once.");
    if (empty > 0) warnings.push_back(counted(empty, "empty caption was left out.", "empty captions were left out."));
    if (onHiddenTrack) warnings.push_back("Some of these captions sit on a hidden track; they were written anyway.");
    if (nestedTimelinesHoldCaptions(timeline, timelineLookup))
        warnings.push_back("Captions inside nested timelines are not included. Export the nested timeline to write those.");
    if (wordTiming && timed == 0)
        warnings.push_back("Word timing was asked for, but no caption carries word timings that match its words, so none "
                           "were written.");
    return selection;
}

}  // namespace klavora::editor::CaptionFileDelivery
