#include "KlavoraEditor/agent/router/TimelineTrackProjection.h"

#include <algorithm>
#include <map>

namespace klavora::editor {

nlohmann::json projectTimelineTracks(const Timeline& timeline, bool includeCaptionRows) {
    // Linked sound folds into its picture clip.
    std::map<std::string, std::string> audioByLink;
    for (const auto& track : timeline.tracks)
        for (const auto& clip : track.clips)
            if (clip.mediaType == MediaKind::audio && clip.linkGroupId) audioByLink.emplace(*clip.linkGroupId, clip.id);
    std::map<std::string, bool> linkHasPicture;
    for (const auto& track : timeline.tracks)
        for (const auto& clip : track.clips)
            if (clip.mediaType != MediaKind::audio && clip.linkGroupId) linkHasPicture[*clip.linkGroupId] = true;

    nlohmann::json tracks = nlohmann::json::array();
    for (std::size_t index = 0; index < timeline.tracks.size(); ++index) {
        const auto& track = timeline.tracks[index];
        nlohmann::json clips = nlohmann::json::array();
        std::vector<std::string> groupOrder;
        std::map<std::string, nlohmann::json> groups;
        for (const auto& clip : track.clips) {
            const auto end = clip.startFrame + clip.durationFrames;
            if (clip.captionGroupId) {
                auto [it, fresh] = groups.try_emplace(*clip.captionGroupId);
                auto& group = it->second;
                if (fresh) {
                    groupOrder.push_back(*clip.captionGroupId);
                    group = {{"captionGroupId", *clip.captionGroupId}, {"clipCount", 0}, {"frameRange", {clip.startFrame, end}}};
                    if (includeCaptionRows) {
                        group["clipFormat"] = {"id", "startFrame", "endFrame", "text"};
                        group["clips"] = nlohmann::json::array();
                    }
                }
                group["clipCount"] = group["clipCount"].get<std::int64_t>() + 1;
                group["frameRange"][0] = std::min(group["frameRange"][0].get<std::int64_t>(), clip.startFrame);
                group["frameRange"][1] = std::max(group["frameRange"][1].get<std::int64_t>(), end);
                if (includeCaptionRows && group["clips"].size() < kCaptionRowLimit)
                    group["clips"].push_back({clip.id, clip.startFrame, end, clip.textContent.value_or("")});
                continue;
            }
            if (clip.mediaType == MediaKind::audio && clip.linkGroupId && linkHasPicture.contains(*clip.linkGroupId))
                continue;  // shown with its picture
            nlohmann::json object = {{"id", clip.id}, {"frames", {clip.startFrame, end}}};
            if (clip.mediaType != MediaKind::audio && clip.linkGroupId) {
                auto audio = audioByLink.find(*clip.linkGroupId);
                if (audio != audioByLink.end()) object["audio"] = {{"id", audio->second}};
            }
            clips.push_back(std::move(object));
        }
        nlohmann::json captionGroups = nlohmann::json::array();
        for (const auto& id : groupOrder) captionGroups.push_back(std::move(groups[id]));
        tracks.push_back({{"index", index}, {"clips", std::move(clips)}, {"captionGroups", std::move(captionGroups)}});
    }
    return tracks;
}

}  // namespace klavora::editor
