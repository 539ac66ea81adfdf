// Clip edits of the active timeline, each one undo step: the blade (at the playhead, one clip, or a
// list of points, linked partners cut along), replacing clips with a gap, trimming to the playhead,
// deleting library items with their clips, and placing clones of clips (duplicate and paste).

#include "KlavoraEditor/engine/session/EditorSession.h"

#include "KlavoraEditor/core/model/ClipNormalisation.h"
#include "KlavoraEditor/core/model/ClipOverwriteMutation.h"
#include "KlavoraEditor/core/model/ClipPlacementMutation.h"
#include "KlavoraEditor/core/model/Uuid.h"
#include "KlavoraEditor/engine/session/AssetManifestEntry.h"
#include "KlavoraEditor/engine/session/ClipGroups.h"

#include "platform/foundation/undo_manager.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {

namespace {

bool strictlyInside(const Clip& clip, int64_t frame) {
    return clip.startFrame < frame && frame < clip.startFrame + clip.durationFrames;
}

} // namespace

// ---- Blade ----

void EditorSession::bladeAtPlayhead() {
    const int64_t playhead = currentFrame();
    std::set<std::size_t> tracks;
    for (const std::string& id : selectedClipIds()) {
        auto location = clipLocation(id);
        if (!location) continue;
        if (strictlyInside(activeTimeline().tracks[location->trackIndex].clips[location->clipIndex], playhead))
            tracks.insert(location->trackIndex);
    }
    if (tracks.empty()) {
        const auto& all = activeTimeline().tracks;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (std::any_of(all[i].clips.begin(), all[i].clips.end(),
                            [&](const Clip& clip) { return strictlyInside(clip, playhead); }))
                tracks.insert(i);
        }
    }
    if (tracks.empty()) return;
    std::vector<BladePoint> points;
    for (std::size_t track : tracks) points.push_back({static_cast<int64_t>(track), playhead});
    applyClipMutation(bladeActionName(static_cast<int64_t>(points.size())), true, false, [&] { splitClips(points); });
}

std::vector<std::string> EditorSession::bladeClip(const std::string& clipId, int64_t frame) {
    auto location = clipLocation(clipId);
    if (!location) return {};
    if (!strictlyInside(activeTimeline().tracks[location->trackIndex].clips[location->clipIndex], frame)) return {};
    std::vector<std::string> made;
    applyClipMutation("Blade", true, false,
                      [&] { made = splitClips({{static_cast<int64_t>(location->trackIndex), frame}}); });
    return made;
}

std::vector<std::string> EditorSession::splitClips(const std::vector<BladePoint>& points) {
    std::vector<std::string> made;
    for (const BladePoint& point : points) {
        const auto& tracks = activeTimeline().tracks;
        if (point.trackIndex < 0 || point.trackIndex >= static_cast<int64_t>(tracks.size())) continue;
        const Track& track = tracks[static_cast<std::size_t>(point.trackIndex)];
        auto hit = std::find_if(track.clips.begin(), track.clips.end(),
                                [&](const Clip& clip) { return strictlyInside(clip, point.frame); });
        if (hit == track.clips.end()) continue;
        std::vector<std::string> targets = {hit->id};
        if (hit->linkGroupId) {
            for (const std::string& partner : linkedPartnerIds(hit->id, linkGroupIndex(tracks)))
                if (std::find(targets.begin(), targets.end(), partner) == targets.end()) targets.push_back(partner);
        }
        std::vector<std::string> rights;
        for (const std::string& target : targets) {
            auto location = clipLocation(target);
            if (!location) continue;
            const Clip before = activeTimeline().tracks[location->trackIndex].clips[location->clipIndex];
            auto pieces = splitClipAtFrame(before, point.frame);
            if (!pieces) continue;
            writeClipAt(*location, pieces->first);
            {
                SessionChange change(*this, SessionProperty::timelines);
                activeTimeline().tracks[location->trackIndex].clips.push_back(pieces->second);
                bumpRenderRevision();
                bumpProjectRevision();
            }
            sortClipsOfActiveTrack(location->trackIndex);
            const std::string rightId = pieces->second.id;
            registerTimelineUndo([before, rightId](EditingSession& session) {
                auto& self = static_cast<EditorSession&>(session);
                self.removeClipFromActiveTimeline(rightId);
                if (auto at = self.clipLocation(before.id)) self.writeClipAt(*at, before);
            });
            refreshPlaybackAfterEdit(true);
            rights.push_back(rightId);
        }
        if (targets.size() > 1 && !rights.empty()) {
            const std::string group = makeUuidString();
            for (const std::string& id : rights) {
                auto location = clipLocation(id);
                if (!location) continue;
                Clip piece = activeTimeline().tracks[location->trackIndex].clips[location->clipIndex];
                piece.linkGroupId = group;
                writeClipAt(*location, piece);
            }
        }
        made.insert(made.end(), rights.begin(), rights.end());
    }
    return made;
}

// ---- Replace with gap ----

void EditorSession::mutateClips(const std::set<std::string>& clipIds, bool prunesEmptyTracks) {
    int64_t removed = 0;
    for (const Track& track : activeTimeline().tracks) {
        for (const Clip& clip : track.clips) removed += clipIds.count(clip.id) ? 1 : 0;
    }
    if (removed == 0) return;
    auto selection = selectedClipIds();
    for (const std::string& id : clipIds) selection.erase(id);
    selectedClipIds.set(std::move(selection));
    applyClipMutation("Replace " + countedNoun(removed, "Clip") + " with Gap", true, false,
                      [&] { removeClipsWithGap(clipIds, prunesEmptyTracks); });
}

void EditorSession::removeClipsWithGap(const std::set<std::string>& clipIds, bool prunesEmptyTracks) {
    for (std::size_t i = 0; i < activeTimeline().tracks.size(); ++i) {
        SessionChange change(*this, SessionProperty::timelines);
        std::erase_if(activeTimeline().tracks[i].clips, [&](const Clip& clip) { return clipIds.count(clip.id) > 0; });
        bumpRenderRevision();
        bumpProjectRevision();
    }
    if (prunesEmptyTracks) pruneEmptyTracks();
}

// ---- Trim to playhead ----

void EditorSession::trimStartToPlayhead() { trimToPlayhead(true); }
void EditorSession::trimEndToPlayhead() { trimToPlayhead(false); }

void EditorSession::trimToPlayhead(bool start) {
    const int64_t playhead = currentFrame();
    for (const std::string& id : selectedClipIds()) {
        auto location = clipLocation(id);
        if (!location) continue;
        const Clip clip = activeTimeline().tracks[location->trackIndex].clips[location->clipIndex];
        if (!strictlyInside(clip, playhead)) continue;
        const double source = clip.sourceFrameAt(playhead);
        TrimEdit edit{clip.id, clip.trimStartFrame, clip.trimEndFrame};
        if (start) {
            edit.trimStartFrame = std::llround(source);
        } else {
            const double sourceEnd = static_cast<double>(clip.trimStartFrame) +
                                     static_cast<double>(std::llround(static_cast<double>(clip.durationFrames) * clip.speed));
            edit.trimEndFrame = clip.trimEndFrame + std::llround(sourceEnd - source);
        }
        rippleTrimEntry({edit});
    }
}

void EditorSession::rippleTrimEntry(const std::vector<TrimEdit>& edits) {
    if (edits.empty()) return;
    applyClipMutation("Trim " + countedNoun(static_cast<int64_t>(edits.size()), "Clip"), true, false, [&] {
        for (const TrimEdit& edit : edits) {
            auto location = clipLocation(edit.clipId);
            if (!location) continue;
            const Clip before = activeTimeline().tracks[location->trackIndex].clips[location->clipIndex];
            auto retimed = before.retimedTrim(edit.trimStartFrame, edit.trimEndFrame);
            if (!retimed) continue;
            Clip after = before;
            after.trimStartFrame = edit.trimStartFrame;
            after.trimEndFrame = edit.trimEndFrame;
            after.durationFrames = retimed->durationFrames;
            if (before.speedCurve || retimed->speedCurve) {
                after.speed = retimed->speed;
                after.speedCurve = retimed->speedCurve;
            }
            const int64_t headCut = retimed->startFrame - before.startFrame;
            if (headCut > 0) dropClipAnimationHead(after, headCut);
            limitClipAnimationToDuration(after);
            clampClipFades(after);
            const int64_t shift = before.endFrame() - after.endFrame();
            {
                SessionChange change(*this, SessionProperty::timelines);
                for (Clip& other : activeTimeline().tracks[location->trackIndex].clips) {
                    if (other.id == before.id) {
                        other = after;
                    } else if (shift != 0 && other.startFrame >= before.endFrame()) {
                        other.startFrame = std::max<int64_t>(other.startFrame - shift, 0);
                    }
                }
                bumpRenderRevision();
                bumpProjectRevision();
            }
            sortClipsOfActiveTrack(location->trackIndex);
        }
    });
}

// ---- Delete media ----

void EditorSession::deleteMediaAssets(const std::set<std::string>& assetIds) {
    if (assetIds.empty()) return;
    const auto& assets = libraryAssets();
    if (std::none_of(assets.begin(), assets.end(), [&](const auto& a) { return a && assetIds.count(a->id); })) return;
    flushManifestFacts();
    const LibraryUndoSnapshot snapshot = librarySelectionSnapshot();
    const std::set<std::string> removedClips = removeClipsUsingMedia(assetIds);
    AssetList kept;
    for (const auto& asset : assets) {
        if (asset && !assetIds.count(asset->id)) kept.push_back(asset);
    }
    setMediaAssets(std::move(kept));
    if (mediaManifest) {
        nlohmann::json manifest = *mediaManifest;
        nlohmann::json entries = nlohmann::json::array();
        for (const auto& entry : manifestEntries(mediaManifest)) {
            if (!(entry.is_object() && assetIds.count(entry.value("id", std::string())))) entries.push_back(entry);
        }
        manifest["entries"] = std::move(entries);
        assignMediaManifest(std::move(manifest));
    }
    for (const std::string& id : assetIds) closePreviewTab("media_" + id);
    selectedMediaAssetIds.set({});
    registerTimelineUndo([snapshot](EditingSession& session) {
        auto& self = static_cast<EditorSession&>(session);
        self.restoreLibrarySnapshot(snapshot, kDeleteMediaAction);
        self.selectedMediaAssetIds.set({});
    });
    setUndoActionName(kDeleteMediaAction);
    if (!removedClips.empty()) refreshPlaybackAfterEdit(true);
}

// ---- Clones: duplicate and paste ----

std::vector<std::string> EditorSession::placeClones(const std::vector<CloneTarget>& targets, const std::string& actionName,
                                                    const std::optional<std::vector<Track>>& replacementTracks) {
    if (targets.empty()) return {};
    for (const CloneTarget& target : targets) {
        int64_t end = 0;
        if (target.dstStart < 0 || target.source.durationFrames < 0 ||
            __builtin_add_overflow(target.dstStart, target.source.durationFrames, &end) || end > kSupportedTimelineFrames) {
            showWarningToast(kNoRoomToPlaceMessage);
            return {};
        }
    }
    // Every range is cleared before any clone lands, so two clones sharing frames of one track
    // would overlap; a project holding that could not be opened again.
    std::map<std::string, std::vector<std::pair<int64_t, int64_t>>> rangesByTrack;
    for (const CloneTarget& target : targets) {
        rangesByTrack[target.trackId].emplace_back(target.dstStart, target.dstStart + target.source.durationFrames);
    }
    for (auto& [trackId, ranges] : rangesByTrack) {
        std::sort(ranges.begin(), ranges.end());
        for (std::size_t i = 1; i < ranges.size(); ++i) {
            if (ranges[i].first < ranges[i - 1].second) {
                showWarningToast(kClonesOverlapMessage);
                return {};
            }
        }
    }
    std::map<std::string, int64_t> perGroup;
    for (const CloneTarget& target : targets) {
        if (target.source.linkGroupId) ++perGroup[*target.source.linkGroupId];
    }
    auto trackIndexOf = [this](const std::string& trackId) -> std::optional<std::size_t> {
        const auto& tracks = activeTimeline().tracks;
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            if (tracks[i].id == trackId) return i;
        }
        return std::nullopt;
    };
    std::vector<std::string> made;
    applyClipMutation(actionName, true, false, [&] {
        if (replacementTracks) {
            SessionChange change(*this, SessionProperty::timelines);
            activeTimeline().tracks = *replacementTracks;
            bumpRenderRevision();
            bumpProjectRevision();
        }
        for (const CloneTarget& target : targets) {
            if (auto index = trackIndexOf(target.trackId))
                ClipOverwrite::apply(*this, *index, target.dstStart, target.dstStart + target.source.durationFrames, false);
        }
        std::map<std::string, std::string> groups;
        for (const CloneTarget& target : targets) {
            auto index = trackIndexOf(target.trackId);
            if (!index) continue;
            Clip clone = target.source;
            clone.id = makeUuidString();
            clone.startFrame = target.dstStart;
            const auto sourceGroup = clone.linkGroupId;
            clone.linkGroupId = remapGroupId(sourceGroup, groups);
            if (sourceGroup && perGroup[*sourceGroup] < 2) clone.linkGroupId.reset();
            clone.captionGroupId = remapGroupId(clone.captionGroupId, groups);
            {
                SessionChange change(*this, SessionProperty::timelines);
                activeTimeline().tracks[*index].clips.push_back(clone);
                bumpRenderRevision();
                bumpProjectRevision();
            }
            made.push_back(clone.id);
        }
        for (std::size_t i = 0; i < activeTimeline().tracks.size(); ++i) sortClipsOfActiveTrack(i);
        pruneEmptyTracks();
    });
    return made;
}

void EditorSession::duplicateClips(const std::vector<DuplicateRequest>& requests) {
    std::vector<CloneTarget> targets;
    for (const DuplicateRequest& request : requests) {
        auto location = clipLocation(request.clipId);
        if (!location) continue;
        const auto& tracks = activeTimeline().tracks;
        if (request.trackIndex < 0 || request.trackIndex >= static_cast<int64_t>(tracks.size())) continue;
        const Track& destination = tracks[static_cast<std::size_t>(request.trackIndex)];
        const Clip& clip = tracks[location->trackIndex].clips[location->clipIndex];
        if (!mediaKindFitsTrack(clip.mediaType, destination.type)) continue;
        targets.push_back({clip, destination.id, std::max<int64_t>(request.startFrame, 0)});
    }
    const std::string name = "Duplicate " + countedNoun(static_cast<int64_t>(targets.size()), "Clip");
    auto made = placeClones(targets, name, std::nullopt);
    if (!made.empty()) selectedClipIds.set(std::set<std::string>(made.begin(), made.end()));
}

} // namespace klavora::editor
