#include "KlavoraEditor/engine/session/LinkedClips.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {
namespace {

int64_t roundedHalfAway(double value) { return static_cast<int64_t>(std::llround(value)); }

bool sameCurve(const std::optional<SpeedCurve>& a, const std::optional<SpeedCurve>& b) {
    if (!a || !b) return !a && !b;
    return *a == *b;
}

} // namespace

AudioClipsByGroup audioClipsByGroup(const Timeline& timeline) {
    AudioClipsByGroup byGroup;
    for (const Track& track : timeline.tracks) {
        if (track.type != MediaKind::audio) continue;
        for (const Clip& clip : track.clips)
            if (clip.mediaType == MediaKind::audio && clip.linkGroupId) byGroup[*clip.linkGroupId].push_back(clip);
    }
    return byGroup;
}

std::optional<Clip> alignedAudioPartner(const Clip& clip, const AudioClipsByGroup& audioByGroup) {
    if (clip.mediaType != MediaKind::video || !clip.linkGroupId) return std::nullopt;
    auto group = audioByGroup.find(*clip.linkGroupId);
    if (group == audioByGroup.end() || group->second.size() != 1) return std::nullopt;
    const Clip& audio = group->second.front();
    const bool aligned = audio.mediaRef == clip.mediaRef && audio.startFrame == clip.startFrame &&
                         audio.durationFrames == clip.durationFrames && audio.trimStartFrame == clip.trimStartFrame &&
                         audio.trimEndFrame == clip.trimEndFrame && audio.speed == clip.speed &&
                         sameCurve(audio.speedCurve, clip.speedCurve);
    if (!aligned) return std::nullopt;
    return audio;
}

AttachedAudioIndex attachedAudioIndexOf(const Timeline& timeline) {
    AttachedAudioIndex index;
    const AudioClipsByGroup byGroup = audioClipsByGroup(timeline);
    for (const Track& track : timeline.tracks) {
        if (track.type == MediaKind::audio) continue;
        for (const Clip& clip : track.clips) {
            if (clip.audioAttached != true) continue;
            if (auto partner = alignedAudioPartner(clip, byGroup)) {
                index.foldedAudioIds.insert(partner->id);
                index.partnerByVideoId.insert_or_assign(clip.id, std::move(*partner));
            }
        }
    }
    return index;
}

int64_t sourceFrameDelta(const Clip& clip, TrimSide side, int64_t delta) {
    const int64_t length = clip.durationFrames;
    if (!clip.speedCurve || length <= 0) return roundedHalfAway(clip.speed * static_cast<double>(delta));
    const double span = static_cast<double>(roundedHalfAway(clip.speed * static_cast<double>(length)));
    if (side == TrimSide::left) return roundedHalfAway(clip.sourceProgressAt(static_cast<double>(delta)) * span);
    return roundedHalfAway(clip.sourceProgressAt(static_cast<double>(length + delta)) * span) -
           static_cast<int64_t>(span);
}

std::pair<int64_t, int64_t> trimmedSourceRange(const Clip& clip, TrimSide side, int64_t delta) {
    const int64_t change = sourceFrameDelta(clip, side, delta);
    const bool mayGoNegative = clip.mediaType == MediaKind::image || clip.mediaType == MediaKind::text;
    auto floored = [&](int64_t value) { return mayGoNegative ? value : std::max<int64_t>(value, 0); };
    if (side == TrimSide::right) return {clip.trimStartFrame, floored(clip.trimEndFrame - change)};
    return {floored(clip.trimStartFrame + change), clip.trimEndFrame};
}

std::map<std::string, int64_t> LinkOffsetScanner::scan() const {
    std::map<std::string, std::vector<PositionedClip>> groups;
    for (const Track& track : timeline.tracks) {
        for (const Clip& clip : track.clips) {
            if (!clip.linkGroupId) continue;
            auto lead = copyLeadFrames.find(clip.mediaRef);
            const int64_t leadFrames = lead == copyLeadFrames.end() ? 0 : lead->second;
            groups[*clip.linkGroupId].push_back({clip.id, clip.startFrame - (clip.trimStartFrame + leadFrames)});
        }
    }
    std::map<std::string, int64_t> offsets;
    for (const auto& [group, members] : groups) {
        if (members.size() < 2) continue;
        const int64_t lowest =
            std::min_element(members.begin(), members.end(), [](const PositionedClip& a, const PositionedClip& b) {
                return a.sourceAnchor < b.sourceAnchor;
            })->sourceAnchor;
        for (const PositionedClip& member : members)
            if (member.sourceAnchor != lowest) offsets[member.clipId] = member.sourceAnchor - lowest;
    }
    return offsets;
}

} // namespace klavora::editor
