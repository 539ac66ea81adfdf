#include "KlavoraEditor/agent/mediatools/MediaToolPayloads.h"

#include "KlavoraEditor/engine/beatcues/BeatCues.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/persistence/store/ToolRefusal.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {

namespace {

constexpr std::size_t kSegmentLimit = 400;
constexpr std::size_t kWordLimit = 10000;

double twoPlaces(double value) { return std::round(value * 100) / 100; }

// The timeline frames where the clip shows [start, end) of its source, none when it shows none of it.
std::optional<std::pair<std::int64_t, std::int64_t>> framesOf(double start, double end, const MediaTimelineMapping& mapping) {
    const Clip& clip = mapping.clip;
    const double fps = static_cast<double>(mapping.fps);
    if (fps <= 0) return std::nullopt;
    const std::int64_t sourceFrames =
        clip.speed == 1 ? clip.durationFrames
                        : std::max<std::int64_t>(1, static_cast<std::int64_t>(clip.speed * static_cast<double>(clip.durationFrames)));
    const double shownStart = static_cast<double>(clip.trimStartFrame) / fps;
    const double shownEnd = static_cast<double>(clip.trimStartFrame + sourceFrames) / fps;
    const double from = std::max(start, shownStart);
    const double to = std::min(end, shownEnd);
    if (!(from < to) && !(from == to && start == end && from >= shownStart && from < shownEnd)) return std::nullopt;
    const auto first = BeatCues::timelineFrame(from, clip, mapping.fps);
    const auto last = to >= shownEnd ? std::optional<std::int64_t>(clip.endFrame()) : BeatCues::timelineFrame(to, clip, mapping.fps);
    if (!first) return std::nullopt;
    return std::pair{*first, last.value_or(clip.endFrame())};
}

nlohmann::json rowOf(const std::string& text, double start, double end, const std::optional<MediaTimelineMapping>& mapping,
                     bool& shown) {
    shown = true;
    if (!mapping) return nlohmann::json::array({text, twoPlaces(start), twoPlaces(end)});
    auto frames = framesOf(start, end, *mapping);
    if (!frames) {
        shown = false;
        return nullptr;
    }
    return nlohmann::json::array({text, frames->first, frames->second});
}

}  // namespace

std::optional<std::string> folderPath(const std::optional<std::string>& folderId, const EditorSession& session) {
    if (!folderId) return std::nullopt;
    const auto index = EditorSession::folderTreeIndex(session.libraryFolders());
    if (!index.byId.count(*folderId)) return std::nullopt;
    std::string path;
    for (const auto& folder : EditorSession::folderAncestry(*folderId, index.byId))
        path += (path.empty() ? "" : "/") + folder.name;
    return path;
}

std::vector<std::string> allFolderPaths(const EditorSession& session) {
    std::vector<std::string> paths;
    for (const auto& folder : session.libraryFolders())
        if (auto path = folderPath(folder.id, session)) paths.push_back(*path);
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::string resolveFolderPath(const std::string& path, const EditorSession& session) {
    for (const auto& folder : session.libraryFolders())
        if (folderPath(folder.id, session) == path) return folder.id;
    const auto paths = allFolderPaths(session);
    std::string listed;
    for (const auto& p : paths) listed += (listed.empty() ? "" : ", ") + p;
    throw ToolRefusal("No folder at '" + path + "'. The library's folders: " + (paths.empty() ? "(none yet)" : listed));
}

nlohmann::json timelineSummaries(const EditorSession& session, bool details) {
    nlohmann::json out = nlohmann::json::array();
    for (const Timeline& timeline : session.timelines) {
        nlohmann::json summary{{"timelineId", timeline.id}, {"name", timeline.name}};
        if (timeline.id == session.activeTimeline().id) summary["active"] = true;
        if (details) {
            const auto frames = std::max<std::int64_t>(timelineEndFrame(timeline.tracks), 1);
            summary["durationSeconds"] = timeline.fps > 0 ? static_cast<double>(frames) / static_cast<double>(timeline.fps) : 0.0;
            if (auto folder = folderPath(timeline.folderId, session)) summary["folder"] = *folder;
        }
        out.push_back(std::move(summary));
    }
    return out;
}

nlohmann::json transcriptPayload(const MediaTranscript& transcript, const std::optional<MediaTimelineMapping>& mapping,
                                 bool wordTimestamps) {
    nlohmann::json payload{{"timing", mapping ? "projectFrames" : "sourceSeconds"}};
    if (transcript.language) payload["language"] = *transcript.language;
    nlohmann::json segments = nlohmann::json::array();
    std::size_t total = 0;
    std::optional<double> lastListedEnd;
    for (const auto& segment : transcript.segments) {
        bool shown = false;
        auto row = rowOf(segment.text, segment.start, segment.end, mapping, shown);
        if (!shown) continue;
        ++total;
        if (segments.size() < kSegmentLimit) {
            segments.push_back(std::move(row));
            lastListedEnd = segment.end;
        }
    }
    payload["segments"] = segments;
    if (total > kSegmentLimit) {
        payload["totalSegments"] = total;
        payload["nextStartSeconds"] = lastListedEnd && std::isfinite(*lastListedEnd) ? nlohmann::json(twoPlaces(*lastListedEnd))
                                                                                     : nlohmann::json(nullptr);
        payload["note"] = "Showing " + std::to_string(kSegmentLimit) + " of " + std::to_string(total) +
                          " segments. For the next page, call again with startSeconds set to nextStartSeconds.";
    }
    if (wordTimestamps) {
        nlohmann::json words = nlohmann::json::array();
        std::size_t wordTotal = 0;
        for (const auto& word : transcript.words) {
            if (!word.start || !word.end) continue;
            bool shown = false;
            auto row = rowOf(word.text, *word.start, *word.end, mapping, shown);
            if (!shown) continue;
            ++wordTotal;
            if (words.size() < kWordLimit) words.push_back(std::move(row));
        }
        payload["words"] = words;
        if (wordTotal > kWordLimit) {
            payload["totalWords"] = wordTotal;
            payload["wordsNote"] = "Showing " + std::to_string(kWordLimit) + " of " + std::to_string(wordTotal) +
                                   " words. Narrow the window with startSeconds and endSeconds for the rest.";
        }
    }
    return payload;
}

nlohmann::json timelineMappingPayload(const Clip& clip, std::int64_t fps) {
    return {{"clipId", clip.id},
            {"clipStartFrame", clip.startFrame},
            {"clipEndFrame", clip.startFrame + clip.durationFrames},
            {"fps", fps},
            {"note", "Segment and word times are project frames for this clip; anything outside what the clip shows is left out."}};
}

}  // namespace klavora::editor
