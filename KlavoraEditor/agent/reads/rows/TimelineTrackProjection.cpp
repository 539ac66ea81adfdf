#include "KlavoraEditor/agent/reads/rows/TimelineTrackProjection.h"

#include "KlavoraEditor/engine/session/RetimePlan.h"

#include <algorithm>

namespace klavora::editor {
namespace {

using Json = nlohmann::json;

const Json& defaultTrack() {
    static const Json track = {{"hidden", false}, {"muted", false}, {"syncLocked", true}};
    return track;
}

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

bool isObjectArray(const Json& value) {
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const Json& e) { return e.is_object(); });
}

Json trackRow(const Json& encoded, const TimelineLinkedMediaIndex& index, const std::map<std::string, Json>& grades,
              const FrameWindow& window, bool includeCaptionRows) {
    // The track's own keys only: its clips become rows below, so they are never copied whole.
    Json own = Json::object();
    if (encoded.is_object())
        for (auto it = encoded.begin(); it != encoded.end(); ++it)
            if (it.key() != "clips") own[it.key()] = *it;
    Json row = strippingDefaults(encoded.is_object() ? std::move(own) : encoded, defaultTrack());
    std::vector<Json> plain;
    std::vector<std::string> groupOrder;
    std::map<std::string, std::vector<Json>> groups;
    if (auto clips = encoded.find("clips"); clips != encoded.end() && isObjectArray(*clips)) {
        for (const auto& clip : *clips) {
            auto id = clip.find("id");
            const std::string clipId = id != clip.end() && id->is_string() ? id->get<std::string>() : std::string();
            if (index.hiddenAudioIds.contains(clipId)) continue;
            auto grade = grades.find(clipId);
            Json clipRowValue = clipRow(clip, index.partnerByVisualId, grade == grades.end() ? nullptr : &grade->second);
            auto group = clipRowValue.find("captionGroupId");
            if (group != clipRowValue.end() && group->is_string()) {
                const std::string groupId = group->get<std::string>();
                auto [it, fresh] = groups.try_emplace(groupId);
                if (fresh) groupOrder.push_back(groupId);
                it->second.push_back(std::move(clipRowValue));
            } else {
                plain.push_back(std::move(clipRowValue));
            }
        }
    }
    Json summaries = Json::array();
    for (const auto& groupId : groupOrder) {
        auto summary = summariseCaptionGroup(groupId, groups[groupId], window, includeCaptionRows);
        summaries.push_back(std::move(summary.summary));
        for (auto& outlier : summary.outliers) plain.push_back(std::move(outlier));
    }
    std::stable_sort(plain.begin(), plain.end(), [](const Json& a, const Json& b) { return firstFrame(a) < firstFrame(b); });
    Json listed = Json::array();
    for (auto& clip : plain)
        if (!window || (firstFrame(clip) < window->second && window->first < lastFrame(clip))) listed.push_back(std::move(clip));
    row.erase("clips");
    const std::size_t listedCount = listed.size();
    if (listedCount > 0) row["clips"] = std::move(listed);
    if (listedCount < plain.size()) row["totalClips"] = plain.size();
    if (!summaries.empty()) row["captionGroups"] = std::move(summaries);
    return row;
}

}  // namespace

TimelineLinkedMediaIndex TimelineLinkedMediaIndex::build(const Json& encodedTracks) {
    TimelineLinkedMediaIndex index;
    struct Member {
        const Json* clip;
        std::size_t track;
    };
    std::map<std::string, std::vector<Member>> groups;
    if (!encodedTracks.is_array()) return index;
    for (std::size_t t = 0; t < encodedTracks.size(); ++t) {
        const auto& track = encodedTracks[t];
        if (!track.is_object()) continue;
        auto clips = track.find("clips");
        if (clips == track.end() || !isObjectArray(*clips)) continue;
        for (const auto& clip : *clips) {
            auto link = clip.find("linkId");
            if (link != clip.end() && link->is_string()) groups[link->get<std::string>()].push_back({&clip, t});
        }
    }
    auto isAudio = [](const Json& clip) {
        auto type = clip.find("mediaType");
        return type != clip.end() && type->is_string() && type->get<std::string>() == "audio";
    };
    for (const auto& [link, members] : groups) {
        if (members.size() != 2) continue;
        const bool firstAudio = isAudio(*members[0].clip), secondAudio = isAudio(*members[1].clip);
        if (firstAudio == secondAudio) continue;
        const Member& audio = firstAudio ? members[0] : members[1];
        const Member& picture = firstAudio ? members[1] : members[0];
        auto audioId = audio.clip->find("id"), pictureId = picture.clip->find("id");
        if (audioId == audio.clip->end() || !audioId->is_string() || pictureId == picture.clip->end() ||
            !pictureId->is_string())
            continue;
        index.partnerByVisualId[pictureId->get<std::string>()] = {*audio.clip, static_cast<std::int64_t>(audio.track)};
        index.hiddenAudioIds.insert(audioId->get<std::string>());
        ++index.foldedCountByTrack[audio.track];
    }
    return index;
}

std::optional<Json> clipGradeSummary(const std::vector<Effect>& effects) {
    Json summary = Json::object();
    for (const auto& effect : effects) {
        if (effect.type.rfind("grade.", 0) != 0) continue;
        Json settings = Json::object();
        for (const auto& [name, setting] : effect.params) {
            if (setting.value)
                settings[name] = *setting.value;
            else if (setting.string)
                settings[name] = *setting.string;
            else if (setting.track)
                settings[name] = "animated";
        }
        if (!effect.enabled) settings["enabled"] = false;
        summary[effect.type.substr(6)] = std::move(settings);
    }
    if (summary.empty()) return std::nullopt;
    return summary;
}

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

Json projectTimelineTracks(const Json& encodedTracks, const Timeline& timeline, const FrameWindow& window,
                           bool includeCaptionRows) {
    std::map<std::string, Json> grades;
    for (const auto& track : timeline.tracks)
        for (const auto& clip : track.clips)
            if (clip.effects)
                if (auto grade = clipGradeSummary(*clip.effects)) grades[clip.id] = std::move(*grade);
    const auto index = TimelineLinkedMediaIndex::build(encodedTracks);
    Json rows = Json::array();
    if (!encodedTracks.is_array()) return rows;
    for (std::size_t i = 0; i < encodedTracks.size(); ++i) {
        Json row = trackRow(encodedTracks[i], index, grades, window, includeCaptionRows);
        row["index"] = i;
        row["label"] = trackLabel(i, timeline.tracks);
        if (auto id = row.find("id"); id != row.end()) {
            row["trackId"] = std::move(*id);
            row.erase("id");
        } else {
            row.erase("trackId");
        }
        row.erase("laneHeight");
        if (auto folded = index.foldedCountByTrack.find(i); folded != index.foldedCountByTrack.end())
            row["linkedClips"] = folded->second;
        if (i < timeline.tracks.size())
            if (auto gaps = trackGaps(timeline.tracks[i]); !gaps.empty()) row["gaps"] = std::move(gaps);
        rows.push_back(std::move(row));
    }
    return rows;
}

Json projectTimelineTracks(const Timeline& timeline, bool includeCaptionRows) {
    Json encoded = timeline;
    return projectTimelineTracks(encoded["tracks"], timeline, std::nullopt, includeCaptionRows);
}

}  // namespace klavora::editor
