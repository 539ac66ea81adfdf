#include "KlavoraEditor/agent/tools/AgentToolKit.h"

#include "KlavoraEditor/core/model/PlacementAsset.h"
#include "KlavoraEditor/core/model/Uuid.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "platform/foundation/undo_manager.h"

#include <algorithm>
#include <cmath>
#include <limits>



namespace klavora::editor::AgentToolKit {

std::string kindName(MediaKind kind) { return std::string(mediaKindString(kind)); }

bool mediaKindsCompatible(MediaKind from, MediaKind to) {
    return from == to || (from != MediaKind::audio && to != MediaKind::audio);
}

PartnerShift linkedPartnerShift(const EditorSession& session, const std::string& clipId, std::int64_t requested,
                                const std::set<std::string>& requestedIds) {
    const Clip* clip = activeClip(session, clipId);
    if (!clip) return {requested, {}};
    std::int64_t shift = requested - clip->startFrame;
    if (shift == 0) return {requested, {}};
    std::vector<const Clip*> partners;
    for (const auto& id : linkedPartnerIds(clipId, linkGroupIndex(session.activeTimeline().tracks)))
        if (!requestedIds.count(id))
            if (const Clip* partner = activeClip(session, id)) partners.push_back(partner);
    std::int64_t earliest = clip->startFrame;
    for (const Clip* partner : partners) earliest = std::min(earliest, partner->startFrame);
    shift = std::max(shift, -earliest);
    if (shift == 0) return {clip->startFrame, {}};
    PartnerShift result{clip->startFrame + shift, {}};
    for (const Clip* partner : partners) result.carried.emplace_back(partner->id, partner->startFrame + shift);
    return result;
}

void checkClipFrameLimit(std::int64_t frames, const std::string& label, const std::string& durationKey) {
    if (frames > kFrameLimit)
        throw ToolRefusal(label + ": " + durationKey + " spans " + std::to_string(frames) + " frames, past the " +
                          std::to_string(kFrameLimit) + "-frame limit on one clip.");
}

SourceSpan resolveSourceSpan(const LibraryAsset& asset, std::int64_t fps, std::optional<std::int64_t> duration,
                             const std::optional<std::vector<double>>& source, const std::string& label,
                             const std::string& durationKey) {
    const double rate = static_cast<double>(fps);
    const std::int64_t length = framesForSeconds(rate, asset.durationSeconds);
    const bool image = asset.type == MediaKind::image;
    if (duration && source)
        throw ToolRefusal(label + ": send source or " + durationKey + ", not both. source chooses which part of the asset plays; " +
                          durationKey + " sets how long the clip runs on the timeline.");
    auto limited = [&](SourceSpan span) {
        checkClipFrameLimit(span.durationFrames, label, durationKey);
        return span;
    };
    if (!source) {
        if (!duration) {
            if (length > 0) return limited({0, length});
            throw ToolRefusal(label + ": this asset reports no length, so send " + durationKey + ".");
        }
        const std::int64_t frames = *duration;
        if (frames < 1)
            throw ToolRefusal(label + ": " + durationKey + " gives " + std::to_string(frames) + " frames, and a clip needs at least 1.");
        if (image || length < 1 || frames <= length) return limited({0, frames});
        throw ToolRefusal(label + ": " + durationKey + " asks for " + std::to_string(frames) + " frames, and the source holds only " +
                              std::to_string(length) + ".",
                          RefusalKind::sourceTooShort);
    }
    if (source->size() != 2)
        throw ToolRefusal(label + ".source takes [startSeconds, endSeconds], and this one holds " +
                          std::to_string(source->size()) + (source->size() == 1 ? " value." : " values."));
    const double start = (*source)[0];
    const double end = (*source)[1];
    if (!(asset.durationSeconds > 0) && !image)
        throw ToolRefusal(label + ": this asset reports no length, so no source span can be read from it. Send " + durationKey +
                          " instead.");
    if (!std::isfinite(start) || !std::isfinite(end))
        throw ToolRefusal(label + ".source holds a value that is not finite: [" + numberText(start) + ", " + numberText(end) + "].");
    const double from = start > 0 ? start : 0;
    auto notAfter = [&](const std::string& suffix) {
        return ToolRefusal(label + ".source ends at " + numberText(end) + ", which is not after its start, " + numberText(start) +
                           suffix + ".");
    };
    std::int64_t trimStart = 0;
    std::int64_t span = 0;
    std::int64_t endFrames = 0;
    if (image) {
        if (!(from < end)) throw notAfter("");
        span = endFrames = framesForSeconds(rate, end - from);
    } else {
        const double until = std::min(end, asset.durationSeconds);
        if (!(from < until)) throw notAfter(" (the asset is " + numberText(asset.durationSeconds) + "s long)");
        trimStart = framesForSeconds(rate, from);
        endFrames = framesForSeconds(rate, until);
        span = endFrames - trimStart;
    }
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    if (trimStart == kMax || trimStart == kMin || endFrames == kMax || endFrames == kMin)
        throw ToolRefusal(label + ".source spans " + numberText(start) + " to " + numberText(end) +
                          " seconds, which is longer than one clip can run.");
    return limited({trimStart, std::max<std::int64_t>(span, 1)});
}

Clip newAssetClip(const EditorSession& session, const LibraryAsset& asset, std::int64_t start, std::int64_t duration,
                  std::int64_t trimStart) {
    const Timeline& timeline = session.activeTimeline();
    Clip clip;
    clip.id = makeUuidString();
    clip.mediaRef = asset.id;
    clip.mediaType = asset.type;
    clip.sourceClipType = asset.type;
    clip.startFrame = start;
    clip.durationFrames = duration;
    clip.transform = EditorSession::fittedTransform(asset, timeline.width, timeline.height);
    EditorSession::applySourceTrim(clip, {false, std::max<std::int64_t>(trimStart, 0),
                                          framesForSeconds(static_cast<double>(timeline.fps), asset.durationSeconds),
                                          duration, std::nullopt});
    return clip;
}

Clip linkedAudioPartner(const Clip& picture) {
    Clip audio;
    audio.id = makeUuidString();
    audio.mediaRef = picture.mediaRef;
    audio.mediaType = MediaKind::audio;
    audio.sourceClipType = picture.sourceClipType;
    audio.startFrame = picture.startFrame;
    audio.durationFrames = picture.durationFrames;
    audio.trimStartFrame = picture.trimStartFrame;
    audio.trimEndFrame = picture.trimEndFrame;
    audio.linkGroupId = picture.linkGroupId;
    return audio;
}

bool takesLinkedAudio(const LibraryAsset& asset, MediaKind trackKind) {
    return trackKind == MediaKind::video && asset.hasAudio &&
           (asset.type == MediaKind::video || asset.type == MediaKind::sequence);
}

void commitTimelineEdit(EditorSession& session, const std::string& actionName, const std::function<void()>& body) {
    auto undo = session.undoManager.lock();
    const Timeline before = session.activeTimeline();
    if (undo) undo->disableUndoRegistration();
    try {
        body();
    } catch (...) {
        if (undo) undo->enableUndoRegistration();
        throw;
    }
    if (undo) undo->enableUndoRegistration();
    if (session.activeTimeline() == before) return;
    const Timeline after = session.activeTimeline();
    session.registerActivatingTimelineUndo(
        [before, after, actionName](EditorSession& target) { target.swapActiveTimeline(before, after, actionName); });
    session.setUndoActionName(actionName);
    session.refreshPlaybackAfterEdit(true);
}

std::set<std::string> tracksWithClips(const Timeline& timeline) {
    std::set<std::string> ids;
    for (const auto& track : timeline.tracks)
        if (!track.clips.empty()) ids.insert(track.id);
    return ids;
}

void pruneEmptiedTracks(EditorSession& session, const std::set<std::string>& tracksWithClipsBefore) {
    std::vector<std::string> emptied;
    for (const auto& track : session.activeTimeline().tracks)
        if (track.clips.empty() && tracksWithClipsBefore.count(track.id)) emptied.push_back(track.id);
    if (emptied.empty()) return;
    if (session.defersTrackPruning) {
        session.tracksHeldForPruning.insert(emptied.begin(), emptied.end());
        return;
    }
    session.removeTracks(emptied);
}

namespace {

std::string sizeText(std::int64_t width, std::int64_t height) {
    return std::to_string(width) + "\u00d7" + std::to_string(height);
}

}  // namespace

std::optional<std::string> canvasAdoptionNotice(EditorSession& session,
                                                const std::vector<std::shared_ptr<LibraryAsset>>& assets) {
    const auto firstVideo = std::find_if(assets.begin(), assets.end(),
                                         [](const auto& asset) { return asset && asset->type == MediaKind::video; });
    if (firstVideo == assets.end()) return std::nullopt;
    const std::int64_t width0 = session.activeTimeline().width;
    const std::int64_t height0 = session.activeTimeline().height;
    std::vector<std::string> notices;
    const auto mismatch = session.clipSettingsMismatch(assets, false);
    const Timeline& timeline = session.activeTimeline();
    if (!mismatch) {
        if (timeline.width != width0 || timeline.height != height0)
            notices.push_back("The timeline took the clip's size: " + sizeText(timeline.width, timeline.height) + ".");
    } else if (mismatch->width != width0 || mismatch->height != height0) {
        if (session.agentSizedTimelineIds.count(timeline.id) || width0 != 1920 || height0 != 1080) {
            notices.push_back("The timeline kept its " + sizeText(width0, height0) + " size; the clip is " +
                              sizeText(mismatch->width, mismatch->height) +
                              ". To use the clip's size instead, call project_configure with width " + std::to_string(mismatch->width) +
                              " and height " + std::to_string(mismatch->height) + ".");
        } else if (session.applyProjectSettings(timeline.fps, mismatch->width, mismatch->height, "Edit Project Settings")) {
            notices.push_back("The timeline resolution changed to match the clip: " + sizeText(mismatch->width, mismatch->height) + ".");
        }
    }
    const LibraryAsset& video = **firstVideo;
    if (video.sourceFPS && std::isfinite(*video.sourceFPS)) {
        const auto clipRate = static_cast<std::int64_t>(std::llround(*video.sourceFPS));
        const std::int64_t projectRate = session.activeTimeline().fps;
        if (clipRate != projectRate) {
            const auto c = std::to_string(clipRate);
            const auto p = std::to_string(projectRate);
            notices.push_back("The clip runs at " + c + " fps and the project at " + p +
                              " fps. It plays in real time, and its frame counts are project frames at " + p +
                              " fps. To move the project to the clip's rate, call project_configure with fps " + c +
                              ", then re-read timeline_read.");
        }
    }
    if (notices.empty()) return std::nullopt;
    std::string joined;
    for (const auto& notice : notices) joined += (joined.empty() ? "" : " ") + notice;
    return joined;
}

const Clip* activeClip(const EditorSession& session, const std::string& clipId) {
    for (const auto& track : session.activeTimeline().tracks)
        for (const auto& clip : track.clips)
            if (clip.id == clipId) return &clip;
    return nullptr;
}

std::string noClipMessage(const std::string& clipId) {
    return "No clip " + clipId + " on the active timeline. timeline_read lists its clips.";
}

}  // namespace klavora::editor::AgentToolKit
