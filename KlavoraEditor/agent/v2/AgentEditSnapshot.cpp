#include "KlavoraEditor/agent/v2/AgentEditSnapshot.h"

#include "KlavoraEditor/agent/reads/SelectionSummary.h"
#include "KlavoraEditor/agent/router/AgentShortIdentifiers.h"
#include "KlavoraEditor/core/foundation/Utf8.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {
namespace {

constexpr std::size_t kTextScalarLimit = 160;

std::vector<Clip> clipsInOrder(const Track& track) {
    std::vector<Clip> clips = track.clips;
    std::stable_sort(clips.begin(), clips.end(), clipsByStartThenId);
    return clips;
}

bool hasMore(std::int64_t offset, std::int64_t shown, std::int64_t total) { return offset < total && shown < total - offset; }

}  // namespace

ShortIdentifierMap snapshotIdentifierMap(const EditorSession& session, const std::set<std::string>& extra) {
    auto known = AgentShortIdentifiers::knownIdentifiers(session);
    known.insert(extra.begin(), extra.end());
    return AgentShortIdentifiers::displayIdentifiers(known);
}

std::string shortIdOrFull(const std::string& id, const ShortIdentifierMap& map) {
    auto it = map.find(id);
    return it == map.end() ? id : it->second;
}

nlohmann::json snapshotContextObject(const EditorSession& session, const ShortIdentifierMap& map) {
    return {{"epoch", session.editorSessionID},
            {"timelineId", shortIdOrFull(session.activeTimelineId, map)},
            {"revision", session.projectRevision}};
}

nlohmann::json snapshotTrackRow(std::int64_t order, const Track& track, const ShortIdentifierMap& map) {
    return {{"id", shortIdOrFull(track.id, map)},      {"kind", mediaKindString(track.type)},
            {"order", order},                          {"muted", track.muted},
            {"hidden", track.hidden},                  {"syncLocked", track.syncLocked}};
}

nlohmann::json snapshotClipRow(const Clip& clip, const std::string& trackId, std::int64_t fps, const ShortIdentifierMap& map) {
    // A timeline without a positive rate has no seconds of its own; read its frames as seconds.
    const double rate = fps > 0 ? static_cast<double>(fps) : 1.0;
    const auto sourceEnd = clip.trimStartFrame + std::llround(clip.speed * static_cast<double>(clip.durationFrames));
    nlohmann::json row = {{"id", shortIdOrFull(clip.id, map)},
                          {"trackId", shortIdOrFull(trackId, map)},
                          {"assetId", shortIdOrFull(clip.mediaRef, map)},
                          {"kind", mediaKindString(clip.mediaType)},
                          {"startFrame", clip.startFrame},
                          {"durationFrames", clip.durationFrames},
                          {"sourceSeconds", {static_cast<double>(clip.trimStartFrame) / rate, static_cast<double>(sourceEnd) / rate}}};
    if (clip.textContent) {
        auto [text, truncated] = Utf8::leadingScalars(*clip.textContent, kTextScalarLimit);
        row["text"] = std::string(text);
        if (truncated) row["textTruncated"] = true;
    }
    if (clip.linkGroupId) row["linkId"] = shortIdOrFull(*clip.linkGroupId, map);
    if (clip.audioPan != 0) row["audioPan"] = clip.audioPan;
    if (clip.audioCrossfadeFrames != 0) row["audioCrossfadeFrames"] = clip.audioCrossfadeFrames;
    return row;
}

nlohmann::json snapshotAssetRow(const LibraryAsset& asset, const ShortIdentifierMap& map, const EditorSession& session) {
    auto [name, truncated] = Utf8::leadingScalars(asset.name, kTextScalarLimit);
    nlohmann::json row = {{"id", shortIdOrFull(asset.id, map)},
                          {"name", std::string(name)},
                          {"kind", mediaKindString(asset.type)},
                          {"hasAudio", asset.type == MediaKind::audio || asset.hasAudio},
                          {"available", !session.missingMediaRefs.contains(asset.id) && !asset.isGenerationInProgress()}};
    if (std::isfinite(asset.durationSeconds))
        row["durationSeconds"] = asset.durationSeconds;
    else
        row["durationSeconds"] = 0;
    if (truncated) row["nameTruncated"] = true;
    return row;
}

nlohmann::json shortenSelectionIds(nlohmann::json selection, const ShortIdentifierMap& map) {
    for (const char* key : {"clipIds", "captionGroupIds", "mediaIds"}) {
        auto it = selection.find(key);
        if (it == selection.end() || !it->is_array() ||
            !std::all_of(it->begin(), it->end(), [](const auto& value) { return value.is_string(); }))
            continue;
        for (auto& value : *it) value = shortIdOrFull(value.template get<std::string>(), map);
    }
    return selection;
}

nlohmann::json snapshotObject(const EditorSession& session, const AgentCommandRouter& router, const SnapshotWindow& window) {
    const auto map = snapshotIdentifierMap(session);
    const Timeline& timeline = session.activeTimeline();

    nlohmann::json clips = nlohmann::json::array();
    std::int64_t totalClips = 0;
    for (const auto& track : timeline.tracks) {
        for (const auto& clip : clipsInOrder(track)) {
            if (!(clip.startFrame < window.endFrame && window.startFrame < clip.startFrame + clip.durationFrames)) continue;
            const auto number = totalClips++;
            if (number >= window.offset && static_cast<std::int64_t>(clips.size()) < window.limit)
                clips.push_back(snapshotClipRow(clip, track.id, timeline.fps, map));
        }
    }
    nlohmann::json tracks = nlohmann::json::array();
    const auto totalTracks = static_cast<std::int64_t>(timeline.tracks.size());
    for (auto order = window.offset; order < totalTracks && order < window.offset + window.limit; ++order)
        tracks.push_back(snapshotTrackRow(order, timeline.tracks[static_cast<std::size_t>(order)], map));

    nlohmann::json page = {{"offset", window.offset},
                           {"limit", window.limit},
                           {"totalClips", totalClips},
                           {"hasMoreClips", hasMore(window.offset, static_cast<std::int64_t>(clips.size()), totalClips)},
                           {"totalTracks", totalTracks},
                           {"hasMoreTracks", hasMore(window.offset, window.limit, totalTracks)}};
    nlohmann::json snapshot = {{"apiVersion", 2},
                               {"status", "snapshot"},
                               {"context", snapshotContextObject(session, map)},
                               {"format", {{"fps", timeline.fps}, {"width", timeline.width}, {"height", timeline.height}}},
                               {"currentFrame", session.currentFrame()},
                               {"tracks", std::move(tracks)},
                               {"clips", std::move(clips)}};
    if (auto selection = timelineSelectionSummary(session, timeline, router))
        snapshot["selection"] = shortenSelectionIds(std::move(*selection), map);
    if (window.includeLibrary) {
        auto assets = session.libraryAssets();
        std::sort(assets.begin(), assets.end(), [](const auto& a, const auto& b) { return a->id < b->id; });
        const auto total = static_cast<std::int64_t>(assets.size());
        nlohmann::json rows = nlohmann::json::array();
        for (auto i = std::min(window.offset, total); i < total && static_cast<std::int64_t>(rows.size()) < window.limit; ++i)
            rows.push_back(snapshotAssetRow(*assets[static_cast<std::size_t>(i)], map, session));
        snapshot["assets"] = std::move(rows);
        page["totalAssets"] = total;
        page["hasMoreAssets"] = hasMore(window.offset, window.limit, total);
    }
    for (const char* flag : {"hasMoreClips", "hasMoreTracks", "hasMoreAssets"})
        if (page.contains(flag) && !page[flag].get<bool>()) page.erase(flag);
    snapshot["page"] = std::move(page);
    return snapshot;
}

// ---- Change report ----

EditChanges EditChanges::between(const Timeline& before, const Timeline& after) {
    struct Placed {
        const Clip* clip;
        std::string trackId;
    };
    auto clipsOf = [](const Timeline& timeline) {
        std::map<std::string, Placed> out;
        for (const auto& track : timeline.tracks)
            for (const auto& clip : track.clips) out.emplace(clip.id, Placed{&clip, track.id});
        return out;
    };
    const auto beforeClips = clipsOf(before), afterClips = clipsOf(after);
    std::map<std::string, std::size_t> beforePositions;
    for (std::size_t i = 0; i < before.tracks.size(); ++i) beforePositions.emplace(before.tracks[i].id, i);
    std::set<std::string> afterTrackIds;

    EditChanges changes;
    std::set<std::string> tracksUpdated;
    for (std::size_t i = 0; i < after.tracks.size(); ++i) {
        const Track& track = after.tracks[i];
        afterTrackIds.insert(track.id);
        auto position = beforePositions.find(track.id);
        if (position == beforePositions.end()) {
            changes.tracksAdded.push_back(track.id);
            continue;
        }
        Track was = before.tracks[position->second], now = track;
        was.clips.clear();
        now.clips.clear();
        if (!(was == now) || position->second != i) tracksUpdated.insert(track.id);
    }
    changes.tracksUpdated.assign(tracksUpdated.begin(), tracksUpdated.end());
    for (const auto& [id, position] : beforePositions)
        if (!afterTrackIds.contains(id)) changes.tracksRemoved.push_back(id);
    for (const auto& [id, placed] : afterClips) {
        auto was = beforeClips.find(id);
        if (was == beforeClips.end())
            changes.created.push_back(id);
        else if (!(*was->second.clip == *placed.clip) || was->second.trackId != placed.trackId)
            changes.updated.push_back(id);
    }
    for (const auto& [id, placed] : beforeClips)
        if (!afterClips.contains(id)) changes.removed.push_back(id);
    for (auto* list : {&changes.tracksAdded, &changes.tracksRemoved}) {
        std::sort(list->begin(), list->end());
        list->erase(std::unique(list->begin(), list->end()), list->end());
    }
    changes.formatChanged = before.fps != after.fps || before.width != after.width || before.height != after.height;
    return changes;
}

nlohmann::json EditChanges::counts() const {
    nlohmann::json out = nlohmann::json::object();
    const std::pair<const char*, const std::vector<std::string>*> lists[] = {
        {"created", &created},         {"updated", &updated},             {"removed", &removed},
        {"tracksAdded", &tracksAdded}, {"tracksRemoved", &tracksRemoved}, {"tracksUpdated", &tracksUpdated}};
    for (const auto& [name, list] : lists)
        if (!list->empty()) out[name] = list->size();
    return out;
}

std::pair<nlohmann::json, bool> changedClipRows(const Timeline& after, const std::vector<std::string>& created,
                                                const std::vector<std::string>& updated, const ShortIdentifierMap& map) {
    const std::set<std::string> createdIds(created.begin(), created.end());
    const std::set<std::string> updatedIds(updated.begin(), updated.end());
    struct Match {
        Clip clip;
        std::string trackId;
    };
    std::vector<Match> matches;
    for (const auto& track : after.tracks)
        for (auto& clip : clipsInOrder(track))
            if (createdIds.contains(clip.id) || updatedIds.contains(clip.id)) matches.push_back({std::move(clip), track.id});
    std::vector<const Match*> preferred;
    for (const auto& match : matches)
        if (createdIds.contains(match.clip.id)) preferred.push_back(&match);
    for (const auto& match : matches)
        if (!createdIds.contains(match.clip.id)) preferred.push_back(&match);
    std::set<const Match*> chosen(preferred.begin(),
                                  preferred.begin() + static_cast<std::ptrdiff_t>(std::min(preferred.size(), kChangedClipRowLimit)));
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& match : matches)
        if (chosen.contains(&match)) rows.push_back(snapshotClipRow(match.clip, match.trackId, after.fps, map));
    return {std::move(rows), matches.size() > kChangedClipRowLimit};
}

nlohmann::json nonEmptyLists(nlohmann::json lists) {
    for (auto it = lists.begin(); it != lists.end();) {
        if (it->is_array() && it->empty())
            it = lists.erase(it);
        else
            ++it;
    }
    return lists;
}

}  // namespace klavora::editor
