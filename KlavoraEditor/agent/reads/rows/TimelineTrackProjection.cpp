#include "KlavoraEditor/agent/reads/rows/TimelineTrackProjection.h"

#include "KlavoraEditor/agent/looktools/grade/ColorGradeDraft.h"

#include "KlavoraEditor/core/model/JsonFields.h"
#include "KlavoraEditor/engine/session/RetimePlan.h"

#include <algorithm>

namespace klavora::editor {
namespace {

using Json = nlohmann::json;

std::int64_t firstFrame(const Json& row) {
    auto frames = row.find("frames");
    if (frames == row.end() || !frames->is_array() || frames->empty() || !(*frames)[0].is_number()) return 0;
    return (*frames)[0].is_number_integer() ? (*frames)[0].get<std::int64_t>()
                                            : static_cast<std::int64_t>((*frames)[0].get<double>());
}

std::int64_t lastFrame(const Json& row) {
    auto frames = row.find("frames");
    if (frames == row.end() || !frames->is_array() || frames->size() < 2 || !(*frames)[1].is_number()) return 0;
    return (*frames)[1].is_number_integer() ? (*frames)[1].get<std::int64_t>()
                                            : static_cast<std::int64_t>((*frames)[1].get<double>());
}

Json trackRow(const Track& track, const TimelineLinkedMediaIndex& index, const std::map<std::string, Json>& grades,
              const FrameWindow& window, bool includeCaptionRows) {
    jsonfields::finite(track.displayHeight, "track laneHeight");  // refused as the document encoder refuses it
    Json row = {{"trackId", track.id}, {"type", mediaKindString(track.type)}};
    if (track.hidden) row["hidden"] = true;
    if (track.muted) row["muted"] = true;
    if (!track.syncLocked) row["syncLocked"] = false;
    std::vector<Json> plain;
    std::vector<std::string> groupOrder;
    std::map<std::string, std::vector<Json>> groups;
    for (const auto& clip : track.clips) {
        if (index.hiddenAudioIds.contains(clip.id)) continue;
        auto grade = grades.find(clip.id);
        Json clipRowValue = clipRow(clip, index.partnerByVisualId, grade == grades.end() ? nullptr : &grade->second);
        if (clip.captionGroupId) {
            auto [it, fresh] = groups.try_emplace(*clip.captionGroupId);
            if (fresh) groupOrder.push_back(*clip.captionGroupId);
            it->second.push_back(std::move(clipRowValue));
        } else {
            plain.push_back(std::move(clipRowValue));
        }
    }
    Json summaries = Json::array();
    for (const auto& groupId : groupOrder) {
        auto summary = summariseCaptionGroup(groupId, groups[groupId], window, includeCaptionRows);
        summaries.push_back(std::move(summary.summary));
        for (auto& outlier : summary.outliers) plain.push_back(std::move(outlier));
    }
    // Each row's span read once, not at every comparison of the sort.
    std::vector<std::pair<std::int64_t, std::size_t>> order;
    order.reserve(plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) order.emplace_back(firstFrame(plain[i]), i);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Json listed = Json::array();
    for (const auto& [start, i] : order)
        if (!window || (start < window->second && window->first < lastFrame(plain[i]))) listed.push_back(std::move(plain[i]));
    const std::size_t listedCount = listed.size();
    if (listedCount > 0) row["clips"] = std::move(listed);
    if (listedCount < plain.size()) row["totalClips"] = plain.size();
    if (!summaries.empty()) row["captionGroups"] = std::move(summaries);
    return row;
}

}  // namespace

TimelineLinkedMediaIndex TimelineLinkedMediaIndex::build(const Timeline& timeline) {
    TimelineLinkedMediaIndex index;
    struct Member {
        const Clip* clip;
        std::size_t track;
    };
    std::map<std::string, std::vector<Member>> groups;
    for (std::size_t t = 0; t < timeline.tracks.size(); ++t)
        for (const auto& clip : timeline.tracks[t].clips)
            if (clip.linkGroupId) groups[*clip.linkGroupId].push_back({&clip, t});
    for (const auto& [link, members] : groups) {
        if (members.size() != 2) continue;
        const bool firstAudio = members[0].clip->mediaType == MediaKind::audio;
        if (firstAudio == (members[1].clip->mediaType == MediaKind::audio)) continue;
        const Member& audio = firstAudio ? members[0] : members[1];
        const Member& picture = firstAudio ? members[1] : members[0];
        index.partnerByVisualId[picture.clip->id] = {Json(*audio.clip), static_cast<std::int64_t>(audio.track)};
        index.hiddenAudioIds.insert(audio.clip->id);
        ++index.foldedCountByTrack[audio.track];
    }
    return index;
}

std::optional<Json> clipGradeSummary(const std::vector<Effect>& effects) { return clipGradeObject(effects); }

Json trackGaps(const Track& track) {
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    for (const auto& clip : track.clips)
        if (!clip.captionGroupId) spans.emplace_back(clip.startFrame, clip.startFrame + clip.durationFrames);
    std::stable_sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Json gaps = Json::array();
    if (spans.size() < 2) return gaps;
    std::int64_t runningEnd = spans.front().second;
    for (std::size_t i = 1; i < spans.size(); ++i) {
        runningEnd = std::max(runningEnd, spans[i - 1].second);
        if (runningEnd < spans[i].first) gaps.push_back({runningEnd, spans[i].first});
    }
    return gaps;
}

Json projectTimelineTracks(const Timeline& timeline, const FrameWindow& window, bool includeCaptionRows) {
    std::map<std::string, Json> grades;
    for (const auto& track : timeline.tracks)
        for (const auto& clip : track.clips)
            if (clip.effects)
                if (auto grade = clipGradeSummary(*clip.effects)) grades[clip.id] = std::move(*grade);
    const auto index = TimelineLinkedMediaIndex::build(timeline);
    Json rows = Json::array();
    for (std::size_t i = 0; i < timeline.tracks.size(); ++i) {
        Json row = trackRow(timeline.tracks[i], index, grades, window, includeCaptionRows);
        row["index"] = i;
        row["label"] = trackLabel(i, timeline.tracks);
        if (auto folded = index.foldedCountByTrack.find(i); folded != index.foldedCountByTrack.end())
            row["linkedClips"] = folded->second;
        if (auto gaps = trackGaps(timeline.tracks[i]); !gaps.empty()) row["gaps"] = std::move(gaps);
        rows.push_back(std::move(row));
    }
    return rows;
}

Json projectTimelineTracks(const Timeline& timeline, bool includeCaptionRows) {
    return projectTimelineTracks(timeline, std::nullopt, includeCaptionRows);
}

}  // namespace klavora::editor
