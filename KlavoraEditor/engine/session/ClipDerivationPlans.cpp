#include "KlavoraEditor/engine/session/ClipDerivationPlans.h"

#include "KlavoraEditor/core/model/ClipNormalisation.h"
#include "KlavoraEditor/engine/session/ClipDerivationError.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {

namespace {

bool reversible(const Clip& clip) {
    const bool plainKind = clip.mediaType == MediaKind::video || clip.mediaType == MediaKind::audio;
    const bool plainSource = clip.sourceClipType == MediaKind::video || clip.sourceClipType == MediaKind::audio;
    return plainKind && plainSource && !clip.solidColorHex;
}

int64_t usedSourceFrames(const Clip& clip) { return std::llround(clip.speed * static_cast<double>(clip.durationFrames)); }

double reverseCentre(const Clip& clip) {
    return static_cast<double>(clip.trimStartFrame) + static_cast<double>(usedSourceFrames(clip)) / 2;
}

} // namespace

std::vector<Clip> planReverse(const Timeline& timeline, const std::set<std::string>& clipIds, bool includeLinkedAudio) {
    std::vector<Clip> planned;
    std::set<std::string> taken;
    for (const Track& track : timeline.tracks) {
        for (const Clip& clip : track.clips) {
            if (!clipIds.count(clip.id)) continue;
            if (!reversible(clip))
                throw ClipDerivationError(
                    "Reverse works with video and audio clips. Open a nested timeline to reverse the clips inside it.");
            if (taken.insert(clip.id).second) planned.push_back(clip);
        }
    }
    if (planned.empty()) throw ClipDerivationError("Select the clips to reverse.");
    if (includeLinkedAudio) {
        std::set<std::string> companions;
        for (const Clip& clip : planned) {
            if (clip.mediaType != MediaKind::video) continue;
            for (const std::string& id : linkedAudioCompanionIds(clip, timeline)) companions.insert(id);
        }
        for (const Track& track : timeline.tracks) {
            for (const Clip& clip : track.clips) {
                if (companions.count(clip.id) && taken.insert(clip.id).second) planned.push_back(clip);
            }
        }
    }
    return planned;
}

std::map<std::string, Clip> pairLinkedReverse(const std::vector<Clip>& planned, bool includeLinkedAudio) {
    std::map<std::string, Clip> pairs;
    if (!includeLinkedAudio) return pairs;
    for (const Clip& sound : planned) {
        if (sound.mediaType != MediaKind::audio || !sound.linkGroupId) continue;
        std::vector<const Clip*> pictures;
        for (const Clip& picture : planned) {
            if (picture.mediaType == MediaKind::video && picture.linkGroupId == sound.linkGroupId) pictures.push_back(&picture);
        }
        if (pictures.empty()) continue;
        for (const Clip* picture : pictures) {
            if (picture->startFrame != sound.startFrame || picture->durationFrames != sound.durationFrames ||
                picture->mediaRef != sound.mediaRef)
                throw ClipDerivationError(
                    "These linked picture and sound clips have different timing. Align them first, or reverse picture only.");
        }
        for (const Clip* picture : pictures) {
            if (std::fabs(reverseCentre(*picture) - reverseCentre(*pictures.front())) > 1e-9)
                throw ClipDerivationError("This sound clip is linked to pictures with different reverse centres. Reverse one "
                                          "linked pair at a time, or reverse picture only.");
        }
        pairs.emplace(sound.id, *pictures.front());
    }
    return pairs;
}

Clip reversedClip(const Clip& clip, const std::string& reversedAssetId, int64_t sourceFrames, bool hasPicturePartner) {
    const int64_t used = usedSourceFrames(clip);
    const int64_t start = sourceFrames - clip.trimStartFrame - used;
    if (start < 0 || clip.trimStartFrame < 0) {
        if (hasPicturePartner)
            throw ClipDerivationError("There isn't enough source media to reverse this linked sound cut in sync. Shorten "
                                      "its extra sound, align the pair, or reverse picture only.");
        throw ClipDerivationError("The clip extends past its source. Relink or trim it before reversing.");
    }
    Clip reversed = clip;
    reversed.mediaRef = reversedAssetId;
    reversed.trimStartFrame = start;
    reversed.trimEndFrame = clip.trimStartFrame;
    if (clip.speedCurve) {
        SpeedCurve mirrored;
        for (auto it = clip.speedCurve->points.rbegin(); it != clip.speedCurve->points.rend(); ++it)
            mirrored.points.push_back({1 - it->t, it->rate});
        reversed.speedCurve = SpeedCurve::normalized(mirrored.points, std::nullopt);
    }
    return reversed;
}

std::set<std::string> linkedAudioCompanionIds(const Clip& clip, const Timeline& timeline) {
    std::set<std::string> ids;
    if (!clip.linkGroupId) return ids;
    for (const Track& track : timeline.tracks) {
        for (const Clip& other : track.clips) {
            if (other.id == clip.id || other.mediaType != MediaKind::audio || other.linkGroupId != clip.linkGroupId) continue;
            if (other.mediaRef == clip.mediaRef && other.startFrame == clip.startFrame &&
                other.durationFrames == clip.durationFrames && other.trimStartFrame == clip.trimStartFrame &&
                other.speed == clip.speed && other.speedCurve == clip.speedCurve)
                ids.insert(other.id);
        }
    }
    return ids;
}

Clip stillImageClip(const Clip& clip, const std::string& assetId) {
    Clip still = clip;
    still.mediaRef = assetId;
    still.mediaType = MediaKind::image;
    still.sourceClipType = MediaKind::image;
    still.trimStartFrame = 0;
    still.trimEndFrame = 0;
    still.speed = 1;
    still.speedCurve.reset();
    still.linkGroupId.reset();
    still.audioAttached.reset();
    if (still.durationFrames >= 1) {
        limitClipAnimationToDuration(still);
        clampClipFades(still);
    }
    return still;
}

} // namespace klavora::editor
