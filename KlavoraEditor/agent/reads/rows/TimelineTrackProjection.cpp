#include "KlavoraEditor/agent/reads/rows/TimelineTrackProjection.h"

#include "KlavoraEditor/agent/looktools/grade/ColorGradeDraft.h"
#include "KlavoraEditor/agent/reads/rows/JsonDumpText.h"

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

// How the rows of plain clips are made and listed: as JSON values, or as text.
struct JsonRows {
    using Row = Json;
    Row make(const Clip& clip, const LinkedAudioPartners& partners, const Json* grade) {
        return clipRow(clip, partners, grade);
    }
    Row fromJson(Json row) { return row; }
    static std::int64_t first(const Row& row) { return firstFrame(row); }
    static std::int64_t last(const Row& row) { return lastFrame(row); }
};

// Rows written one after another into one buffer, each known by its span and its place there.
struct TextRows {
    struct Row {
        std::int64_t first = 0;
        std::int64_t last = 0;
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    std::string text;

    Row make(const Clip& clip, const LinkedAudioPartners& partners, const Json* grade) {
        const std::size_t begin = text.size();
        appendClipRowText(text, clip, partners, grade);
        return {clip.startFrame, clip.startFrame + clip.durationFrames, begin, text.size()};
    }
    Row fromJson(const Json& row) {
        const std::size_t begin = text.size();
        appendDump(text, row);
        return {firstFrame(row), lastFrame(row), begin, text.size()};
    }
    static std::int64_t first(const Row& row) { return row.first; }
    static std::int64_t last(const Row& row) { return row.last; }
};

// The track's row without its clips, and the clip rows it lists, in order.
template <class Rows>
struct ProjectedTrack {
    Json row;
    std::vector<typename Rows::Row> listed;
};

template <class Rows>
ProjectedTrack<Rows> trackRow(Rows& rows, const Track& track, const TimelineLinkedMediaIndex& index,
                              const std::map<std::string, Json>& grades, const FrameWindow& window,
                              bool includeCaptionRows) {
    jsonfields::finite(track.displayHeight, "track laneHeight");  // refused as the document encoder refuses it
    ProjectedTrack<Rows> out;
    Json& row = out.row;
    row = {{"trackId", track.id}, {"type", mediaKindString(track.type)}};
    if (track.hidden) row["hidden"] = true;
    if (track.muted) row["muted"] = true;
    if (!track.syncLocked) row["syncLocked"] = false;
    std::vector<typename Rows::Row> plain;
    std::vector<std::string> groupOrder;
    std::map<std::string, std::vector<Json>> groups;
    for (const auto& clip : track.clips) {
        if (index.hiddenAudioIds.contains(clip.id)) continue;
        auto grade = grades.find(clip.id);
        const Json* gradeValue = grade == grades.end() ? nullptr : &grade->second;
        if (clip.captionGroupId) {
            auto [it, fresh] = groups.try_emplace(*clip.captionGroupId);
            if (fresh) groupOrder.push_back(*clip.captionGroupId);
            it->second.push_back(clipRow(clip, index.partnerByVisualId, gradeValue));
        } else {
            plain.push_back(rows.make(clip, index.partnerByVisualId, gradeValue));
        }
    }
    Json summaries = Json::array();
    for (const auto& groupId : groupOrder) {
        auto summary = summariseCaptionGroup(groupId, groups[groupId], window, includeCaptionRows);
        summaries.push_back(std::move(summary.summary));
        for (auto& outlier : summary.outliers) plain.push_back(rows.fromJson(std::move(outlier)));
    }
    // Each row's span read once, not at every comparison of the sort.
    std::vector<std::pair<std::int64_t, std::size_t>> order;
    order.reserve(plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) order.emplace_back(Rows::first(plain[i]), i);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [start, i] : order)
        if (!window || (start < window->second && window->first < Rows::last(plain[i])))
            out.listed.push_back(std::move(plain[i]));
    if (out.listed.size() < plain.size()) row["totalClips"] = plain.size();
    if (!summaries.empty()) row["captionGroups"] = std::move(summaries);
    return out;
}

// Grades of the timeline's clips by id, and the projection of every track in order; `emit` takes
// each track's number and projection.
template <class Rows, class Emit>
void projectTracks(Rows& rows, const Timeline& timeline, const FrameWindow& window, bool includeCaptionRows,
                   Emit&& emit) {
    std::map<std::string, Json> grades;
    for (const auto& track : timeline.tracks)
        for (const auto& clip : track.clips)
            if (clip.effects)
                if (auto grade = clipGradeSummary(*clip.effects)) grades[clip.id] = std::move(*grade);
    const auto index = TimelineLinkedMediaIndex::build(timeline);
    for (std::size_t i = 0; i < timeline.tracks.size(); ++i) {
        auto projected = trackRow(rows, timeline.tracks[i], index, grades, window, includeCaptionRows);
        Json& row = projected.row;
        row["index"] = i;
        row["label"] = trackLabel(i, timeline.tracks);
        if (auto folded = index.foldedCountByTrack.find(i); folded != index.foldedCountByTrack.end())
            row["linkedClips"] = folded->second;
        if (auto gaps = trackGaps(timeline.tracks[i]); !gaps.empty()) row["gaps"] = std::move(gaps);
        emit(projected);
    }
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
    Json rows = Json::array();
    JsonRows made;
    projectTracks(made, timeline, window, includeCaptionRows, [&](ProjectedTrack<JsonRows>& track) {
        if (!track.listed.empty()) track.row["clips"] = Json(std::move(track.listed));
        rows.push_back(std::move(track.row));
    });
    return rows;
}

void appendTimelineTracksText(std::string& out, const Timeline& timeline, const FrameWindow& window,
                              bool includeCaptionRows) {
    out.push_back('[');
    bool firstTrack = true;
    TextRows made;
    projectTracks(made, timeline, window, includeCaptionRows, [&](ProjectedTrack<TextRows>& track) {
        if (!firstTrack) out.push_back(',');
        firstTrack = false;
        if (track.listed.empty()) {
            appendDump(out, track.row);
        } else {
            track.row["clips"] = nullptr;  // holds the member's place among the keys
            appendObjectWritingMember(out, track.row, "clips", [&](std::string& text) {
                text.push_back('[');
                for (std::size_t i = 0; i < track.listed.size(); ++i) {
                    if (i) text.push_back(',');
                    const auto& row = track.listed[i];
                    text.append(made.text, row.begin, row.end - row.begin);
                }
                text.push_back(']');
            });
        }
        made.text.clear();
    });
    out.push_back(']');
}

Json projectTimelineTracks(const Timeline& timeline, bool includeCaptionRows) {
    return projectTimelineTracks(timeline, std::nullopt, includeCaptionRows);
}

}  // namespace klavora::editor
