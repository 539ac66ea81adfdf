#include "KlavoraEditor/agent/cliptools/ClipReplaceTool.h"

#include "KlavoraEditor/agent/catalogue/StrictToolArguments.h"
#include "KlavoraEditor/agent/router/AgentCommandRouter.h"
#include "KlavoraEditor/agent/router/AgentMutationDelta.h"
#include "KlavoraEditor/core/model/ClipMediaReplacement.h"
#include "KlavoraEditor/core/model/PlacementAsset.h"
#include "KlavoraEditor/engine/editplanning/GreatestCommonDivisor.h"
#include "KlavoraEditor/engine/session/ClipGroups.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/persistence/store/TimelineBook.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {
namespace {

using Json = nlohmann::json;

struct ReplacementRequest {
    std::vector<std::string> clipIds;
    std::string mediaRef;
    std::optional<std::string> trim;
    std::optional<std::string> linkedAudio;

    static const std::set<std::string>& strictKeys() {
        static const std::set<std::string> keys = {"clipIds", "mediaRef", "trim", "linkedAudio"};
        return keys;
    }
    static ReplacementRequest decode(const StrictObject& o) {
        return {o.required<std::vector<std::string>>("clipIds"), o.required<std::string>("mediaRef"),
                o.optional<std::string>("trim"), o.optional<std::string>("linkedAudio")};
    }
};

std::string kindName(MediaKind kind) { return std::string(mediaKindString(kind)); }

double fpsForSeconds(std::int64_t fps) { return fps >= 1 ? static_cast<double>(fps) : 1.0; }

// The picture clip of the same link group that plays the same file, for a linked sound clip.
const Clip* linkedPictureOfSound(const Clip& sound, const Timeline& timeline) {
    if (sound.mediaType != MediaKind::audio || !sound.linkGroupId) return nullptr;
    for (const auto& track : timeline.tracks)
        for (const auto& clip : track.clips)
            if (clip.id != sound.id && clip.linkGroupId == sound.linkGroupId && clip.mediaType != MediaKind::audio &&
                clip.mediaRef == sound.mediaRef)
                return &clip;
    return nullptr;
}

std::vector<std::string> sortedGroup(const std::string& clipId, const Timeline& timeline) {
    auto group = ClipProperty::linkedMediaGroup(clipId, timeline);
    return {group.begin(), group.end()};
}

void checkAsset(const EditorSession& session, const LibraryAsset& asset, const std::string& mediaRef) {
    using Stage = LibraryAsset::GenerationStage;
    if (asset.type == MediaKind::retiredAnimation)
        throw ToolRefusal("This build cannot read " + asset.name +
                          ", so it cannot stand in for a clip's media. Pick video, audio or an image from media_list.");
    const char* stage = nullptr;
    switch (asset.generationStatus) {
    case Stage::preparing: stage = "preparing"; break;
    case Stage::generating: stage = "generating"; break;
    case Stage::downloading: stage = "downloading"; break;
    case Stage::rendering: stage = "rendering"; break;
    case Stage::failed: throw ToolRefusal("Asset " + mediaRef + " never finished: " + asset.generationFailure);
    case Stage::none: break;
    }
    if (stage)
        throw ToolRefusal("Asset " + mediaRef + " is still " + stage +
                          ". Poll media_list until its generationStatus is gone, then send the replacement again.");
    if (session.isMediaUnavailable(mediaRef) || session.unreadableMediaRefs().contains(mediaRef) ||
        session.unreadableImports().contains(mediaRef))
        throw ToolRefusal("Asset " + mediaRef +
                          " is offline or cannot be read, so the clips would show missing media. Relink it first.");
}

}  // namespace

std::int64_t usedSourceFrames(const Clip& clip) {
    if (clip.speed == 1) return clip.durationFrames;
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(clip.speed * static_cast<double>(clip.durationFrames)));
}

std::string formatReplacementSeconds(double seconds) {
    const double rounded = std::round(seconds * 1000) / 1000;
    if (rounded == std::trunc(rounded) && std::abs(rounded) < 9e15) return std::to_string(static_cast<std::int64_t>(rounded));
    return Json(rounded).dump();
}

std::string aspectRatioText(std::int64_t width, std::int64_t height) {
    auto g = greatestCommonDivisor(width, height);
    if (g < 2) g = 1;
    return std::to_string(width / g) + ":" + std::to_string(height / g);
}

void checkSourceCoversClip(const Clip& clip, const LibraryAsset& asset, std::int64_t startFrame, bool suggestReset,
                           std::int64_t fps) {
    const double rate = fpsForSeconds(fps);
    const std::int64_t used = usedSourceFrames(clip);
    const double overshoot = static_cast<double>(startFrame + used) / rate - asset.durationSeconds;
    if (!(overshoot > 0.25)) return;
    throw ToolRefusal(clip.id + " plays " + formatReplacementSeconds(static_cast<double>(used) / rate) + " s of source from " +
                      formatReplacementSeconds(static_cast<double>(startFrame) / rate) + " s, but " + asset.id + " runs " +
                      formatReplacementSeconds(asset.durationSeconds) + " s, so its last " +
                      formatReplacementSeconds(overshoot) + " s would render black. " +
                      (suggestReset ? "Send trim \"reset\" to play the new media from its first frame, or shorten the clip "
                                      "with clips_adjust first."
                                    : "Shorten the clip with clips_adjust first."));
}

ToolReply clipsReplace(EditorSession& session, const ToolArgs& arguments, AgentCommandRouter& router) {
    const auto request = decodeStrictToolArguments<ReplacementRequest>(arguments, "clips_replace");
    std::vector<std::string> requested;
    for (const auto& id : request.clipIds)
        if (std::find(requested.begin(), requested.end(), id) == requested.end()) requested.push_back(id);
    if (requested.empty()) throw ToolRefusal("clips_replace needs at least one clip in clipIds. timeline_read lists them.");
    const std::string trim = request.trim.value_or("keep");
    if (trim != "keep" && trim != "reset") throw ToolRefusal("clips_replace.trim '" + trim + "' is not one of: keep, reset.");
    const std::string linkedAudio = request.linkedAudio.value_or("follow");
    if (linkedAudio != "follow" && linkedAudio != "keep")
        throw ToolRefusal("clips_replace.linkedAudio '" + linkedAudio + "' is not one of: follow, keep.");
    const bool follow = linkedAudio == "follow";
    const std::string& mediaRef = request.mediaRef;
    if (!session.mediaAssetsById().contains(mediaRef) && TimelineBook::timelineNamed(mediaRef, session.timelines))
        throw ToolRefusal(mediaRef + " is a timeline, and clips_replace takes library media. clips_place nests a timeline.");
    const auto asset = router.resolveMediaAsset(mediaRef, session, "Media asset");
    checkAsset(session, *asset, mediaRef);

    const Timeline& timeline = session.activeTimeline();
    const std::set<std::string> requestedSet(requested.begin(), requested.end());
    std::vector<Clip> toReplace;
    std::vector<std::string> notes;
    for (const auto& id : requested) {
        const auto location = session.clipLocation(id);
        if (!location) throw ToolRefusal("No clip " + id + " on the active timeline. timeline_read lists its clips.", RefusalKind::notFound);
        const Clip& clip = timeline.tracks[location->trackIndex].clips[location->clipIndex];
        if (clip.mediaType == MediaKind::text)
            throw ToolRefusal(id + " is a " + (clip.captionGroupId ? "caption" : "title") +
                              ", which has no media to replace. text_edit changes its words and look.");
        if (clip.sourceClipType == MediaKind::sequence)
            throw ToolRefusal(id + " is a nested timeline, not library media, so there is nothing to replace.");
        if (clip.mediaType == MediaKind::retiredAnimation)
            throw ToolRefusal(id + " is an animation clip this build cannot read, and nothing imports as its kind, so no media "
                                   "can replace it. clips_delete removes it.");
        if (session.pendingReplacements().contains(id))
            throw ToolRefusal(id + " already has a replacement in progress. Wait for it to finish.");
        if (const Clip* picture = linkedPictureOfSound(clip, timeline)) {
            if (requestedSet.contains(picture->id)) continue;
            throw ToolRefusal(id + " is the sound of " + picture->id + ", which plays the same file. Name " + picture->id +
                              " instead; its linked sound follows.");
        }
        if (clip.mediaType != asset->type)
            throw ToolRefusal(id + " is a " + kindName(clip.mediaType) + " clip and " + mediaRef + " is " +
                              kindName(asset->type) + " media. clips_replace replaces like with like; clips_place adds other media.");
        if (clip.mediaRef == mediaRef) {
            notes.push_back(id + " already plays " + mediaRef + ", so it was left as it is.");
            continue;
        }
        toReplace.push_back(clip);
    }

    std::map<std::string, std::string> followers;
    std::vector<Clip> affected = toReplace;
    if (follow) {
        std::vector<std::string> ids;
        for (const auto& clip : toReplace) {
            ids.push_back(clip.id);
            for (const auto& linked : sortedGroup(clip.id, timeline))
                if (linked != clip.id && !followers.contains(linked)) {
                    followers[linked] = clip.id;
                    ids.push_back(linked);
                }
        }
        affected.clear();
        std::set<std::string> seen;
        for (const auto& id : ids)
            if (seen.insert(id).second)
                if (auto clip = session.clip(id)) affected.push_back(*clip);
    }
    for (const auto& clip : affected)
        if (followers.contains(clip.id) && session.pendingReplacements().contains(clip.id))
            throw ToolRefusal(clip.id + ", linked to " + followers[clip.id] +
                              ", already has a replacement in progress. Wait for it to finish.");
    const bool newHasSound = asset->type == MediaKind::audio || asset->hasAudio;
    if (!newHasSound && follow)
        for (const auto& clip : affected)
            if (followers.contains(clip.id) && clip.mediaType == MediaKind::audio)
                throw ToolRefusal(mediaRef + " has no sound, so " + clip.id + ", the linked sound of " + followers[clip.id] +
                                  ", would go silent. Send linkedAudio \"keep\" to leave it on the original sound, then "
                                  "clips_adjust volume 0 on it if it should be quiet.");

    // Reset starts: the earliest source start of a same-file group becomes the new media's first frame.
    std::map<std::string, std::int64_t> resetStarts;
    for (const auto& clip : toReplace) {
        if (clip.mediaType == MediaKind::image || resetStarts.contains(clip.id)) continue;
        const auto group = follow ? ClipProperty::linkedMediaGroup(clip.id, timeline) : std::set<std::string>{clip.id};
        for (const auto& [id, start] : ClipProperty::relativeTrimStarts(session, group)) resetStarts.emplace(id, start);
    }
    const bool lengthKnown = asset->type != MediaKind::image && std::isfinite(asset->durationSeconds) && asset->durationSeconds > 0;
    if (lengthKnown) {
        const double rate = fpsForSeconds(timeline.fps);
        const bool coveredAfterReset = std::all_of(affected.begin(), affected.end(), [&](const Clip& clip) {
            const auto start = resetStarts.contains(clip.id) ? resetStarts[clip.id] : 0;
            return static_cast<double>(start + usedSourceFrames(clip)) / rate - asset->durationSeconds <= 0.25;
        });
        for (const auto& clip : affected) {
            const std::int64_t start =
                trim == "keep" ? clip.trimStartFrame : (resetStarts.contains(clip.id) ? resetStarts[clip.id] : 0);
            checkSourceCoversClip(clip, *asset, start, trim == "keep" && coveredAfterReset, timeline.fps);
        }
    } else if (asset->type != MediaKind::image && !toReplace.empty()) {
        notes.push_back(mediaRef + "'s length is not known yet, so nothing checked that it covers the clips. Look at the "
                                   "result with timeline_view.");
    }
    if (newHasSound) {
        const LinkGroupIndex links = linkGroupIndex(timeline.tracks);
        for (const auto& clip : toReplace) {
            if (clip.mediaType == MediaKind::audio) continue;
            const auto partners = linkedPartnerIds(clip.id, links);
            const bool hasLinkedAudio = std::any_of(partners.begin(), partners.end(), [&](const std::string& id) {
                const Clip* partner = session.findClip(id);
                return partner && partner->mediaType == MediaKind::audio;
            });
            if (!hasLinkedAudio)
                notes.push_back(clip.id + ": the new media has sound, but this clip had no linked audio, so none was added.");
        }
    }
    if (asset->sourceWidth && asset->sourceHeight && *asset->sourceWidth > 0 && *asset->sourceHeight > 0) {
        const double ratio = static_cast<double>(*asset->sourceWidth) / static_cast<double>(*asset->sourceHeight);
        std::vector<std::pair<std::string, std::vector<std::string>>> groups;
        for (const auto& clip : toReplace) {
            if (clip.mediaType == MediaKind::audio) continue;
            const auto size = session.assetSourceSize(clip);
            if (!size || size->width <= 0 || size->height <= 0) continue;
            if (std::abs(static_cast<double>(size->width) / static_cast<double>(size->height) - ratio) < 0.015) continue;
            const auto text = aspectRatioText(size->width, size->height);
            auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == text; });
            if (group == groups.end()) groups.push_back({text, {clip.id}});
            else group->second.push_back(clip.id);
        }
        for (const auto& [text, ids] : groups) {
            std::string joined;
            for (const auto& id : ids) joined += (joined.empty() ? "" : ", ") + id;
            notes.push_back(joined + ": the box was fitted to " + text + " media and " + asset->id + " is " +
                            aspectRatioText(*asset->sourceWidth, *asset->sourceHeight) +
                            ", so it plays stretched. canvas_arrange with clipIds refits it.");
        }
    }

    const auto before = AgentMutationDelta::footprints(session);
    if (toReplace.empty()) return AgentMutationDelta::describe(router, session, before, {}, Json::object(), notes);
    Json previous = Json::object();
    for (const auto& clip : affected)
        if (clip.mediaRef != mediaRef) previous[clip.id] = clip.mediaRef;
    const std::optional<std::int64_t> sourceFrames =
        lengthKnown ? std::optional(framesForSeconds(static_cast<double>(timeline.fps), asset->durationSeconds)) : std::nullopt;
    router.performAgentEdit(session, "Replace Media", [&] {
        for (const auto& named : toReplace) {
            const auto current = session.clip(named.id);
            if (!current || current->mediaRef == mediaRef) continue;
            const auto group = follow ? ClipProperty::linkedMediaGroup(named.id, session.activeTimeline())
                                      : std::set<std::string>{named.id};
            const bool reset = trim == "reset" && named.mediaType != MediaKind::image;
            const auto starts = reset ? ClipProperty::relativeTrimStarts(session, group) : std::map<std::string, std::int64_t>{};
            session.applyClipMutation("Replace Media", true, false, [&] {
                ClipProperty::replaceMedia(session, group, reset, starts, sourceFrames, mediaRef);
            });
        }
    });
    std::set<std::string> changed;
    for (const auto& clip : affected) changed.insert(clip.id);
    return AgentMutationDelta::describe(router, session, before, changed, {{"previousMediaRefs", previous}}, notes);
}

}  // namespace klavora::editor
