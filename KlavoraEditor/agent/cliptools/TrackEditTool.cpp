#include "KlavoraEditor/agent/cliptools/TrackEditTool.h"

#include "KlavoraEditor/agent/router/AgentCommandRouter.h"
#include "KlavoraEditor/agent/router/AgentMutationDelta.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

#include <algorithm>
#include <set>

namespace klavora::editor {
namespace {

using Json = nlohmann::json;

std::string needsTrack(const std::string& label) {
    return label + " needs a track: a trackId string or a whole-number index.";
}

std::string trackIdAtIndex(std::int64_t index, const std::string& label, const std::vector<Track>& tracks) {
    if (index >= 0 && index < static_cast<std::int64_t>(tracks.size())) return tracks[static_cast<std::size_t>(index)].id;
    throw ToolRefusal(label + ": track index " + trackIndexRangeMessage(index, static_cast<std::int64_t>(tracks.size())) + ".",
                      RefusalKind::notFound);
}

std::string resolveTrackReference(const Json& entry, const std::string& label, const std::vector<Track>& tracks) {
    if (auto id = entry.find("trackId"); id != entry.end()) {
        if (!id->is_string()) throw ToolRefusal(needsTrack(label));
        if (entry.contains("index")) throw ToolRefusal(label + " names its track twice; send trackId or index, not both.");
        const auto trackId = id->get<std::string>();
        if (std::none_of(tracks.begin(), tracks.end(), [&](const Track& t) { return t.id == trackId; }))
            throw ToolRefusal(label + ": no track " + trackId + " on the active timeline. timeline_read lists each trackId.");
        return trackId;
    }
    auto index = entry.find("index");
    std::optional<std::int64_t> whole = index == entry.end() ? std::nullopt : toolWholeNumberValue(*index);
    if (!whole) throw ToolRefusal(needsTrack(label));
    return trackIdAtIndex(*whole, label, tracks);
}

std::optional<bool> optionalSwitch(const Json& entry, const char* key, const std::string& label) {
    auto value = entry.find(key);
    if (value == entry.end()) return std::nullopt;
    if (!isToolBooleanValue(*value)) throw ToolRefusal(label + "." + key + " takes true or false.");
    return value->get<bool>();
}

const Json& listOf(const ToolArgs& arguments, const char* key) {
    static const Json empty = Json::array();
    auto it = arguments.find(key);
    return it != arguments.end() && it->is_array() ? *it : empty;
}

std::optional<std::size_t> indexOfTrack(const EditorSession& session, const std::string& trackId) {
    const auto& tracks = session.activeTimeline().tracks;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].id == trackId) return i;
    return std::nullopt;
}

}  // namespace

Json trackSummary(std::size_t index, const EditorSession& session) {
    const auto& tracks = session.activeTimeline().tracks;
    const Track& track = tracks[index];
    Json summary = {{"trackId", track.id},
                    {"index", index},
                    {"label", trackLabel(index, tracks)},
                    {"type", std::string(mediaKindString(track.type))}};
    if (track.muted) summary["muted"] = true;
    if (track.hidden) summary["hidden"] = true;
    if (!track.syncLocked) summary["syncLocked"] = false;
    return summary;
}

TrackEditRequest parseTrackEditRequest(const ToolArgs& arguments, const EditorSession& session) {
    rejectUnknownToolArguments(arguments, {"reorder", "set", "remove"}, "tracks_edit");
    const auto& tracks = session.activeTimeline().tracks;
    TrackEditRequest request;
    const Json& reorder = listOf(arguments, "reorder");
    for (std::size_t i = 0; i < reorder.size(); ++i) {
        const std::string label = "reorder[" + std::to_string(i) + "]";
        const Json& entry = reorder[i];
        if (!entry.is_object()) throw ToolRefusal(label + " takes an object.");
        rejectUnknownToolArguments(entry, {"trackId", "index", "to"}, label);
        auto to = entry.find("to");
        std::optional<std::int64_t> destination = to == entry.end() ? std::nullopt : toolWholeNumberValue(*to);
        if (!destination) throw ToolRefusal(label + " needs to: the destination index, a whole number.");
        const auto trackId = resolveTrackReference(entry, label, tracks);
        const auto moving = std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return t.id == trackId; });
        if (*destination < 0 || *destination >= static_cast<std::int64_t>(tracks.size()) ||
            tracks[static_cast<std::size_t>(*destination)].type != moving->type)
            throw ToolRefusal(label + ": index " + std::to_string(*destination) +
                              " is outside this track's zone; video tracks reorder among video tracks and audio among "
                              "audio.");
        request.reorders.push_back({trackId, *destination});
    }
    const Json& set = listOf(arguments, "set");
    for (std::size_t i = 0; i < set.size(); ++i) {
        const std::string label = "set[" + std::to_string(i) + "]";
        const Json& entry = set[i];
        if (!entry.is_object()) throw ToolRefusal(label + " takes an object.");
        rejectUnknownToolArguments(entry, {"trackId", "index", "muted", "hidden", "syncLocked"}, label);
        TrackFlagIntent intent;
        intent.muted = optionalSwitch(entry, "muted", label);
        intent.hidden = optionalSwitch(entry, "hidden", label);
        intent.syncLocked = optionalSwitch(entry, "syncLocked", label);
        intent.trackId = resolveTrackReference(entry, label, tracks);
        if (!intent.muted && !intent.hidden && !intent.syncLocked)
            throw ToolRefusal(label + " changes nothing; send muted, hidden, or syncLocked.");
        request.flags.push_back(std::move(intent));
    }
    const Json& remove = listOf(arguments, "remove");
    for (std::size_t i = 0; i < remove.size(); ++i) {
        const std::string label = "remove[" + std::to_string(i) + "]";
        const Json& entry = remove[i];
        if (entry.is_object()) {
            rejectUnknownToolArguments(entry, {"trackId", "index"}, label);
            request.removals.push_back(resolveTrackReference(entry, label, tracks));
        } else if (auto whole = toolWholeNumberValue(entry)) {
            request.removals.push_back(trackIdAtIndex(*whole, label, tracks));
        } else {
            throw ToolRefusal(label + " takes a track index or a {trackId} object.");
        }
    }
    if (request.reorders.empty() && request.flags.empty() && request.removals.empty())
        throw ToolRefusal("tracks_edit has nothing to do. Send reorder, set, or remove.");
    const std::set<std::string> removed(request.removals.begin(), request.removals.end());
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (removed.contains(tracks[i].id)) {
            Json summary = trackSummary(i, session);
            for (const char* key : {"muted", "hidden", "syncLocked"}) summary.erase(key);
            request.removedTracks.push_back(std::move(summary));
        }
    return request;
}

TrackEditOutcome applyTrackEdits(EditorSession& session, const TrackEditRequest& request) {
    TrackEditOutcome outcome;
    if (!request.reorders.empty()) {
        const Timeline before = session.activeTimeline();
        for (const auto& intent : request.reorders) {
            auto current = indexOfTrack(session, intent.trackId);
            if (!current) continue;
            session.moveTrack(intent.trackId, intent.destinationIndex);
            const auto after = indexOfTrack(session, intent.trackId).value_or(*current);
            outcome.reorders.push_back({intent.trackId, static_cast<std::int64_t>(*current), static_cast<std::int64_t>(after)});
        }
        session.registerTrackReorderUndo(before);
    }
    for (const auto& intent : request.flags) {
        auto index = indexOfTrack(session, intent.trackId);
        if (!index) continue;
        const Track track = session.activeTimeline().tracks[*index];
        const auto at = static_cast<std::int64_t>(*index);
        if (intent.muted && *intent.muted != track.muted) session.toggleTrackMuted(at);
        if (intent.hidden && *intent.hidden != track.hidden) session.toggleTrackHidden(at);
        if (intent.syncLocked && *intent.syncLocked != track.syncLocked) session.toggleTrackSyncLock(at);
    }
    if (!request.removals.empty()) session.removeTracks(request.removals);
    return outcome;
}

ToolReply editTracks(EditorSession& session, const ToolArgs& arguments, AgentCommandRouter& router) {
    const auto request = parseTrackEditRequest(arguments, session);
    const auto before = AgentMutationDelta::footprints(session);
    const auto outcome = router.performAgentEditReturning<TrackEditOutcome>(
        session, "Edit Tracks", [&] { return applyTrackEdits(session, request); });
    Json report = {{"tracks", Json::array()}};
    for (std::size_t i = 0; i < session.activeTimeline().tracks.size(); ++i) report["tracks"].push_back(trackSummary(i, session));
    if (!outcome.reorders.empty()) {
        Json reordered = Json::array();
        for (const auto& move : outcome.reorders)
            reordered.push_back({{"trackId", move.trackId},
                                 {"from", move.originalIndex},
                                 {"to", move.finalIndex},
                                 {"changed", move.originalIndex != move.finalIndex}});
        report["reordered"] = std::move(reordered);
    }
    if (!request.removedTracks.empty()) report["removedTracks"] = request.removedTracks;
    return AgentMutationDelta::describe(router, session, before, {}, std::move(report));
}

}  // namespace klavora::editor
