#pragma once
// The texts and sizes the export panel shows for its values: byte counts, job statuses and their
// lines, output-check reports, interchange and package notes, the preview's size and the output
// facts. Pure functions.

#include "KlavoraEditor/core/model/Timeline.h"
#include "KlavoraEditor/engine/delivery/DeliveryJob.h"
#include "KlavoraEditor/engine/delivery/DeliveryOutputChoices.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

// The file-style byte count ("0 bytes", "240 KB", "13.1 MB"), decimal units.
std::string byteCountText(int64_t bytes);
// The byte count with "~" before it when it is at least 1.
std::string estimatedSizeText(int64_t bytes);

enum class StatusTint { tertiary, accent, success, error, muted };
struct JobStatusAppearance {
    std::string label;
    std::optional<std::string> symbol;  // none: a small activity indicator
    StatusTint tint = StatusTint::tertiary;
};
JobStatusAppearance jobStatusAppearance(DeliveryJobStatus status);

// "Selected Range · H.264 · 00:00:10:00" ("Audio" first for audio); none without media details.
std::optional<std::string> jobMediaLine(const DeliveryJob& job);
// The exporting percentage, the fraction dropped: "49%".
std::string jobPercentText(double progress);

struct JobAction {
    std::string symbol;
    std::string text;  // tooltip and accessibility label
    enum class Kind { cancel, reveal, dismiss } kind = Kind::cancel;
};
// None while the job is canceling.
std::optional<JobAction> jobAction(DeliveryJobStatus status);

// " (the check stopped early)" and " · Loudness -14.0 LUFS" as they apply.
std::string checkReportSuffix(const DeliveryCheckReport& report);
// The one line of a check state; none for a finished report with active findings (the issue list).
std::optional<std::string> checkStatusLine(const DeliveryCheckState& state);
// "1 issue", "3 issues" followed by the report suffix.
std::string issueHeaderText(const DeliveryCheckReport& report);
// The start frame's timecode, and " to " the last frame's when the finding spans two frames or more.
std::string issueRangeText(const DeliveryCheckFinding& finding, int64_t fps);

// The one to three lines under the interchange choices.
std::vector<std::string> interchangeNotes(InterchangeFormat format, FCPXMLRevision version);
// "2 files · 1.5 MB".
std::string packageMediaText(int64_t entryCount, int64_t bytes);
// "3 media files cannot be found, so they will be left out."; none for 0.
std::optional<std::string> missingMediaWarning(int64_t missing);
// “Hello there” (3 captions): the first caption on one line, cut to 31 characters and an ellipsis.
std::string captionGroupTitle(const std::string& firstText, int64_t captionCount);

// The preview box's height for the 252-point width: 142 to 306.
int previewHeight(int64_t width, int64_t height);
// The fact lines under the preview: the timeline's name, the size and rate (or the audio format)
// and, for video, the colour space.
std::vector<std::string> outputFactLines(const Timeline& timeline, const DeliveryOutputChoices& output);

}  // namespace klavora::editor
