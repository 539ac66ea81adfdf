// Library assets become clips: laid end to end on one track, with a linked audio clip on an audio
// track where a video or nested timeline carries sound; and a clip's source trims from the span
// of its asset that it shows.

#include "KlavoraEditor/engine/session/EditorSession.h"

#include "KlavoraEditor/core/model/ClipPlacementMutation.h"
#include "KlavoraEditor/core/model/Uuid.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {

void EditorSession::applySourceTrim(Clip& clip, const SourceTrimRequest& request) {
    const int64_t used = std::llround(clip.speed * static_cast<double>(request.durationFrames));
    clip.trimStartFrame = request.trimStartFrame;
    const int64_t rest = std::max<int64_t>(0, request.sourceFrames - request.trimStartFrame - used);
    if (request.hasSourceRange) {
        clip.trimEndFrame = rest;
    } else if (request.sourceFrames < 1) {
        if (request.trimEndLimit) clip.trimEndFrame = *request.trimEndLimit;  // length unknown
    } else {
        clip.trimEndFrame = request.trimEndLimit ? std::min(rest, *request.trimEndLimit) : rest;
    }
}

std::vector<std::string> EditorSession::placeAssets(const AssetList& assets, int64_t trackIndex, int64_t startFrame,
                                                    bool withLinkedAudio, std::optional<int64_t> audioTrackIndex,
                                                    const SourceRanges& sourceRanges) {
    std::vector<std::string> made;
    const double fps = static_cast<double>(activeTimeline().fps);
    auto validTrack = [this](int64_t index) {
        return index >= 0 && index < static_cast<int64_t>(activeTimeline().tracks.size());
    };
    int64_t start = startFrame;
    for (const auto& asset : assets) {
        if (!asset) continue;
        auto range = sourceRanges.find(asset->id);
        const bool explicitRange = range != sourceRanges.end();
        const double rangeStart = explicitRange ? range->second.start : 0;
        const double span = explicitRange ? range->second.end - range->second.start : asset->durationSeconds;
        const int64_t durationFrames = std::max<int64_t>(1, framesForSeconds(fps, span));
        int64_t end = 0;
        if (__builtin_add_overflow(start, durationFrames, &end)) break;  // nothing later can fit either
        const int64_t clipStart = start;
        start = end;
        if (!validTrack(trackIndex) || clipStart < 0 || end > kSupportedTimelineFrames) continue;

        const Timeline& timeline = activeTimeline();
        const bool linked = withLinkedAudio && timeline.tracks[static_cast<std::size_t>(trackIndex)].type == MediaKind::video &&
                            asset->hasAudio && (asset->type == MediaKind::video || asset->type == MediaKind::sequence);
        std::optional<std::string> linkGroupId;
        if (linked) linkGroupId = makeUuidString();
        const SourceTrimRequest trim{explicitRange, explicitRange ? framesForSeconds(fps, rangeStart) : 0,
                                     framesForSeconds(fps, asset->durationSeconds), durationFrames, std::nullopt};

        Clip main;
        main.id = makeUuidString();
        main.mediaRef = asset->id;
        main.mediaType = asset->type;
        main.sourceClipType = asset->type;
        main.startFrame = clipStart;
        main.durationFrames = durationFrames;
        main.transform = fittedTransform(*asset, timeline.width, timeline.height);
        main.linkGroupId = linkGroupId;
        if (linkGroupId && asset->type == MediaKind::video) main.audioAttached = true;
        applySourceTrim(main, trim);
        made.push_back(main.id);
        appendClip(std::move(main), static_cast<std::size_t>(trackIndex));
        if (!linkGroupId) continue;

        std::optional<std::size_t> audioTrack;
        if (audioTrackIndex && validTrack(*audioTrackIndex)) {
            audioTrack = static_cast<std::size_t>(*audioTrackIndex);
        } else if (auto free = freeAudioTrack(clipStart, durationFrames)) {
            audioTrack = free;
        } else {
            audioTrack = addTrack(MediaKind::audio, static_cast<int64_t>(activeTimeline().tracks.size()));
        }
        if (!validTrack(static_cast<int64_t>(*audioTrack))) continue;
        Clip audio;
        audio.id = makeUuidString();
        audio.mediaRef = asset->id;
        audio.mediaType = MediaKind::audio;
        audio.sourceClipType = asset->type;
        audio.startFrame = clipStart;
        audio.durationFrames = durationFrames;
        audio.linkGroupId = linkGroupId;
        applySourceTrim(audio, trim);
        made.push_back(audio.id);
        appendClip(std::move(audio), *audioTrack);
    }
    return made;
}

void EditorSession::insertAssetClips(const std::vector<PlacementAsset>& assets, std::size_t trackIndex,
                                     int64_t startFrame, bool linkAudio, std::optional<std::size_t> linkedAudioTrackIndex,
                                     const SourceRanges& sourceRanges) {
    AssetList library;
    for (const PlacementAsset& placement : assets) {
        auto asset = std::make_shared<LibraryAsset>();
        asset->id = placement.id;
        asset->type = placement.type;
        asset->durationSeconds = placement.duration;
        asset->hasAudio = placement.hasAudio;
        if (auto known = mediaAssetsById().find(placement.id); known != mediaAssetsById().end()) {
            asset->sourceWidth = known->second->sourceWidth;
            asset->sourceHeight = known->second->sourceHeight;
        }
        library.push_back(std::move(asset));
    }
    std::optional<int64_t> audioTrack;
    if (linkedAudioTrackIndex) audioTrack = static_cast<int64_t>(*linkedAudioTrackIndex);
    placeAssets(library, static_cast<int64_t>(trackIndex), startFrame, linkAudio, audioTrack, sourceRanges);
}

} // namespace klavora::editor
