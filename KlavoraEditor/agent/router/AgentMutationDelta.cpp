#include "KlavoraEditor/agent/router/AgentMutationDelta.h"

#include "KlavoraEditor/agent/router/AgentCommandRouter.h"
#include "KlavoraEditor/agent/reads/rows/TimelineTrackProjection.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/RetimePlan.h"

#include <algorithm>

namespace klavora::editor::AgentMutationDelta {
namespace {

std::int64_t firstFrame(const nlohmann::json& object) {
    auto frames = object.find("frames");
    if (frames == object.end() || !frames->is_array() || frames->empty() || !(*frames)[0].is_number_integer()) return 0;
    return (*frames)[0].get<std::int64_t>();
}

}  // namespace

Footprints footprints(const EditorSession& session) {
    Footprints out;
    const auto& timeline = session.activeTimeline();
    for (std::size_t i = 0; i < timeline.tracks.size(); ++i) {
        const auto& track = timeline.tracks[i];
        out.trackIds.push_back(track.id);
        for (const auto& clip : track.clips)
            out.clips[clip.id] = {track.id, static_cast<std::int64_t>(i), clip.startFrame, clip.durationFrames};
    }
    return out;
}

void classify(const std::map<std::string, ClipFootprint>& before, const std::map<std::string, ClipFootprint>& after,
              const std::set<std::string>& touched, std::set<std::string>& changed, std::map<std::string, PureShift>& shifts) {
    for (const auto& id : touched)
        if (after.contains(id)) changed.insert(id);
    for (const auto& [id, footprint] : after)
        if (!before.contains(id)) changed.insert(id);
    for (const auto& [id, now] : after) {
        auto was = before.find(id);
        if (was == before.end()) continue;
        const auto& old = was->second;
        if (old.trackId == now.trackId && old.start == now.start && old.duration == now.duration) continue;
        if (changed.contains(id)) continue;
        if (old.trackId == now.trackId && old.duration == now.duration)
            shifts[id] = {old.start, now.start - old.start};
        else
            changed.insert(id);
    }
}

nlohmann::json groupShifts(const std::map<std::string, PureShift>& shifts, const std::map<std::string, ClipFootprint>& after,
                           std::set<std::string>& changed) {
    std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::string>> groups;
    for (const auto& [id, shift] : shifts) {
        auto it = after.find(id);
        groups[{it == after.end() ? 0 : it->second.index, shift.delta}].push_back(id);
    }
    nlohmann::json shifted = nlohmann::json::array();
    for (const auto& [key, ids] : groups) {
        if (ids.size() < 3) {
            changed.insert(ids.begin(), ids.end());
            continue;
        }
        std::int64_t from = shifts.at(ids.front()).from;
        for (const auto& id : ids) from = std::min(from, shifts.at(id).from);
        shifted.push_back({{"track", after.at(ids.front()).index}, {"fromFrame", from}, {"by", key.second},
                           {"count", static_cast<std::int64_t>(ids.size())}});
    }
    std::sort(shifted.begin(), shifted.end(), [](const auto& a, const auto& b) {
        if (a["track"] != b["track"]) return a["track"].template get<std::int64_t>() < b["track"].template get<std::int64_t>();
        return a["fromFrame"].template get<std::int64_t>() < b["fromFrame"].template get<std::int64_t>();
    });
    return shifted;
}

nlohmann::json collapseCaptionGroups(const EditorSession& session, std::set<std::string>& changed) {
    std::map<std::string, int> counts;
    for (const auto& track : session.activeTimeline().tracks)
        for (const auto& clip : track.clips)
            if (clip.captionGroupId && changed.contains(clip.id)) ++counts[*clip.captionGroupId];
    std::set<std::string> collapsed;
    for (const auto& [group, count] : counts)
        if (count >= 3) collapsed.insert(group);
    nlohmann::json list = nlohmann::json::array();
    if (collapsed.empty()) return list;
    for (const auto& track : session.activeTimeline().tracks)
        for (const auto& clip : track.clips)
            if (clip.captionGroupId && collapsed.contains(*clip.captionGroupId)) changed.erase(clip.id);
    for (const auto& track : projectTimelineTracks(session.activeTimeline(), false)) {
        const auto index = track.value("index", std::int64_t{0});
        for (const auto& group : track.value("captionGroups", nlohmann::json::array())) {
            if (!group.contains("captionGroupId") || !collapsed.contains(group["captionGroupId"].get<std::string>())) continue;
            auto entry = group;
            entry["track"] = index;
            list.push_back(std::move(entry));
        }
    }
    return list;
}

nlohmann::json clipEntries(const EditorSession& session, const std::set<std::string>& changed) {
    nlohmann::json list = nlohmann::json::array();
    if (changed.empty()) return list;
    std::map<std::string, nlohmann::json> filed;
    for (const auto& track : projectTimelineTracks(session.activeTimeline(), true)) {
        const auto index = track.value("index", std::int64_t{0});
        for (auto clip : track.value("clips", nlohmann::json::array())) {
            clip["track"] = index;
            if (clip.contains("audio") && clip["audio"].contains("id")) filed[clip["audio"]["id"].get<std::string>()] = clip;
            filed[clip["id"].get<std::string>()] = clip;
        }
        for (const auto& group : track.value("captionGroups", nlohmann::json::array())) {
            if (!group.contains("clips")) continue;
            for (const auto& row : group["clips"]) {
                if (!row.is_array() || row.size() < 4 || !row[0].is_string()) continue;
                filed[row[0].get<std::string>()] = {{"id", row[0]},
                                                    {"track", index},
                                                    {"frames", {row[1], row[2]}},
                                                    {"text", row[3]},
                                                    {"captionGroupId", group.value("captionGroupId", std::string())}};
            }
        }
    }
    const auto& tracks = session.activeTimeline().tracks;
    for (std::size_t j = 0; j < tracks.size(); ++j) {
        for (const auto& clip : tracks[j].clips) {
            if (!changed.contains(clip.id) || filed.contains(clip.id)) continue;
            nlohmann::json fallback = {{"id", clip.id},
                                       {"track", static_cast<std::int64_t>(j)},
                                       {"frames", {clip.startFrame, clip.startFrame + clip.durationFrames}}};
            if (clip.textContent) fallback["text"] = *clip.textContent;
            if (clip.captionGroupId) fallback["captionGroupId"] = *clip.captionGroupId;
            filed[clip.id] = std::move(fallback);
        }
    }
    std::set<std::string> added;
    for (const auto& id : changed) {
        auto it = filed.find(id);
        if (it == filed.end()) continue;
        const std::string shownId = it->second["id"].get<std::string>();
        if (!added.insert(shownId).second) continue;
        list.push_back(it->second);
    }
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        const auto ta = a.value("track", std::int64_t{0}), tb = b.value("track", std::int64_t{0});
        if (ta != tb) return ta < tb;
        return firstFrame(a) < firstFrame(b);
    });
    return list;
}

bool trackIndicesMoved(const std::vector<std::string>& before, const std::vector<std::string>& after) {
    for (std::size_t i = 0; i < before.size(); ++i) {
        auto it = std::find(after.begin(), after.end(), before[i]);
        if (it == after.end()) return true;
    }
    for (std::size_t j = 0; j < after.size(); ++j) {
        auto it = std::find(before.begin(), before.end(), after[j]);
        if (it != before.end() && static_cast<std::size_t>(it - before.begin()) != j) return true;
    }
    return false;
}

ToolReply describe(AgentCommandRouter& router, const EditorSession& session, const Footprints& before,
                   const std::set<std::string>& touchedClipIds, nlohmann::json payload,
                   const std::vector<std::string>& notes) {
    if (router.omitsMutationReplies) {
        router.planningNotes.insert(router.planningNotes.end(), notes.begin(), notes.end());
        return ToolReply::text("{}");
    }
    if (!payload.is_object()) payload = nlohmann::json::object();
    const Footprints after = footprints(session);
    std::set<std::string> changed;
    std::map<std::string, PureShift> shifts;
    classify(before.clips, after.clips, touchedClipIds, changed, shifts);
    auto shifted = groupShifts(shifts, after.clips, changed);
    auto captionGroups = collapseCaptionGroups(session, changed);
    if (!captionGroups.empty()) payload["captionGroups"] = std::move(captionGroups);
    auto clips = clipEntries(session, changed);
    if (clips.size() > kClipLimit) {
        payload["clipsNote"] = "Showing " + std::to_string(kClipLimit) + " of " + std::to_string(clips.size()) +
                               " changed clips. timeline_read has the rest.";
        clips.erase(clips.begin() + static_cast<std::ptrdiff_t>(kClipLimit), clips.end());
    }
    if (!clips.empty()) payload["clips"] = std::move(clips);
    if (!shifted.empty()) payload["shifted"] = std::move(shifted);

    nlohmann::json dropped = nlohmann::json::array();
    for (const auto& [id, footprint] : before.clips)  // a map: ascending order
        if (!after.clips.contains(id)) dropped.push_back(id);
    if (!dropped.empty()) payload["droppedClipIds"] = std::move(dropped);

    const auto& tracks = session.activeTimeline().tracks;
    nlohmann::json addedTracks = nlohmann::json::array();
    for (std::size_t i = 0; i < after.trackIds.size(); ++i) {
        if (std::find(before.trackIds.begin(), before.trackIds.end(), after.trackIds[i]) != before.trackIds.end()) continue;
        addedTracks.push_back({{"index", static_cast<std::int64_t>(i)},
                               {"label", trackLabel(i, tracks)},
                               {"type", std::string(mediaKindString(tracks[i].type))}});
    }
    if (!addedTracks.empty()) payload["addedTracks"] = std::move(addedTracks);

    std::vector<std::string> allNotes = notes;
    if (!payload.contains("tracks") && trackIndicesMoved(before.trackIds, after.trackIds))
        allNotes.push_back("Track indices moved. Re-read timeline_read before the next call that takes a track index.");
    if (!allNotes.empty()) payload["notes"] = allNotes;
    return ToolReply::json(payload);
}

}  // namespace klavora::editor::AgentMutationDelta
