// Titles placed in batches (the agent's titles tool): text clips built from requests, each track's
// titles taking their places in start order, with boxes measured from the text when none is given.

#include "KlavoraEditor/core/model/ClipOverwriteMutation.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

#include <algorithm>

namespace klavora::editor {

std::pair<double, double> EditorSession::titleBoxSize(const std::string& content, const TextStyle& style,
                                                      const std::optional<std::string>& captionGroupId) const {
    const Timeline& canvas = activeTimeline();
    return titleBoxSizeOn(content, style, static_cast<double>(canvas.width), static_cast<double>(canvas.height),
                          captionGroupId);
}

std::pair<double, double> EditorSession::titleBoxSizeOn(const std::string& content, const TextStyle& style,
                                                        double canvasWidth, double canvasHeight,
                                                        const std::optional<std::string>& captionGroupId) const {
    Clip text;
    text.mediaType = MediaKind::text;
    text.textContent = content;
    text.textStyle = style;
    text.captionGroupId = captionGroupId;
    return fittedTextBoxSize(text, canvasWidth, canvasHeight,
                             textMeasurer ? textMeasurer : TextMeasurer(platform::textlayout::measureText));
}

std::map<std::int64_t, std::vector<std::size_t>> EditorSession::groupTitleRequestsByTrack(
    const std::vector<TitleClipRequest>& requests) {
    std::map<std::int64_t, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < requests.size(); ++i) groups[requests[i].trackIndex].push_back(i);
    return groups;
}

std::vector<std::string> EditorSession::addTitleClips(const std::vector<TitleClipRequest>& requests, bool overwrite,
                                                      bool refreshPlayback) {
    if (requests.empty()) return {};
    std::vector<std::optional<std::string>> created(requests.size());
    for (auto& [trackIndex, positions] : groupTitleRequestsByTrack(requests)) {
        std::stable_sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
            return requests[a].startFrame < requests[b].startFrame;
        });
        for (std::size_t position : positions) {
            const TitleClipRequest& request = requests[position];
            if (trackIndex < 0 || trackIndex >= static_cast<std::int64_t>(activeTimeline().tracks.size())) continue;
            const auto track = static_cast<std::size_t>(trackIndex);
            const std::int64_t start = std::max<std::int64_t>(request.startFrame, 0);
            const std::int64_t length = std::max<std::int64_t>(request.durationFrames, 1);
            // Clears the frames on the track and on the tracks of clips linked to what is there.
            if (overwrite) ClipOverwrite::applyLinked(*this, track, start, start + length, false);

            Clip clip;
            clip.id = makeUuidString();
            clip.mediaType = MediaKind::text;
            clip.sourceClipType = MediaKind::text;
            clip.startFrame = start;
            clip.durationFrames = length;
            clip.opacity = request.opacity;
            if (request.transform) {
                clip.transform = *request.transform;
            } else {
                const auto [width, height] = titleBoxSize(request.content, request.style, request.captionGroupId);
                clip.transform = Transform{0.5, 0.5, width, height, 0, false, false};
            }
            clip.textContent = request.content;
            clip.textStyle = request.style;
            clip.textAnimation = request.animation;
            clip.wordTimings = request.words;
            clip.captionGroupId = request.captionGroupId;
            created[position] = clip.id;
            editActiveTimeline([&](Timeline& timeline) { timeline.tracks[track].clips.push_back(std::move(clip)); });
        }
    }
    for (const auto& [trackIndex, positions] : groupTitleRequestsByTrack(requests))
        if (trackIndex >= 0 && trackIndex < static_cast<std::int64_t>(activeTimeline().tracks.size()))
            sortClipsOfActiveTrack(static_cast<std::size_t>(trackIndex));
    if (refreshPlayback && playbackEngine) makeVideoComposition();

    std::vector<std::string> ids;
    for (auto& id : created)
        if (id) ids.push_back(std::move(*id));
    return ids;
}

}  // namespace klavora::editor
