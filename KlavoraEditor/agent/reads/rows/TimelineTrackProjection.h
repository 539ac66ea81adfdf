#pragma once
// The tracks of a timeline as the track rows of a timeline read, written straight from the model: compact clip rows,
// caption groups summarised, the sound of each linked picture/sound pair folded into the picture
// clip, with each track's label, its interior gaps and counts of what is not listed. Edit replies
// use the same rows (without a window and without caption rows).

#include "KlavoraEditor/agent/reads/rows/CaptionGroupSummary.h"
#include "KlavoraEditor/agent/reads/rows/TimelineClipRows.h"
#include "KlavoraEditor/core/model/Timeline.h"

#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <string>

namespace klavora::editor {

// Which audio clips fold into their picture clips: pairs of exactly one picture and one audio clip
// sharing a link id.
struct TimelineLinkedMediaIndex {
    LinkedAudioPartners partnerByVisualId;
    std::set<std::string> hiddenAudioIds;
    std::map<std::size_t, std::int64_t> foldedCountByTrack;

    static TimelineLinkedMediaIndex build(const Timeline& timeline);
};

// One row per track, in order. Throws, as the document encoder does, on a number that is not finite.
nlohmann::json projectTimelineTracks(const Timeline& timeline, const FrameWindow& window, bool includeCaptionRows);
// The same rows appended as JSON text, the bytes of dumping projectTimelineTracks' value.
void appendTimelineTracksText(std::string& out, const Timeline& timeline, const FrameWindow& window,
                              bool includeCaptionRows);
// The same without a window.
nlohmann::json projectTimelineTracks(const Timeline& timeline, bool includeCaptionRows);

// [from, to] pairs between the track's non-caption clips; none before the first or after the last.
nlohmann::json trackGaps(const Track& track);

// The grade of a clip as the `color` object color_grade takes back; none when it is neutral.
std::optional<nlohmann::json> clipGradeSummary(const std::vector<Effect>& effects);

}  // namespace klavora::editor
