#pragma once
// What both interchange writers share: start timecodes embedded in media files, the speed-ramp
// notice, fixed-point numbers and file URLs as text.

#include "KlavoraEditor/core/model/Timeline.h"
#include "KlavoraEditor/engine/delivery/AudioDelivery.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace klavora::editor {

struct EmbeddedTimecode {
    int64_t frame = 0;    // the start timecode as a frame count
    int64_t quanta = 0;   // frames per second of that count
    bool dropFrame = false;
    bool operator==(const EmbeddedTimecode&) const = default;
};

using TimecodeReader = std::function<std::optional<EmbeddedTimecode>(const std::filesystem::path&)>;

// The start timecodes of the media that have a file, read concurrently; media without one are absent.
std::map<std::string, EmbeddedTimecode> readEmbeddedTimecodes(const std::set<std::string>& mediaRefs,
                                                              const std::map<std::string, std::filesystem::path>& urls,
                                                              const TimecodeReader& reader);
// round(frame / quanta × fps); 0 when quanta is not positive.
int64_t timecodeStartFrames(int64_t fps, int64_t frame, int64_t quanta);

// Logs, when any clip of the timelines has a speed curve, that `label` collapsed them to their average rate.
void logSpeedRampCollapse(const std::vector<Timeline>& timelines, const std::string& label);

// The media references (not nested timelines) used by a timeline and every timeline nested in it,
// each nested timeline followed once.
std::set<std::string> collectMediaRefs(const Timeline& timeline, const TimelineLookup& resolveTimeline);
// Writes a document's text to `url`; throws DeliveryError xmlEncodingFailed for text that is not UTF-8.
void writeDocumentText(const std::string& text, const std::filesystem::path& url);

// printf-style fixed-point text with `decimals` places.
std::string fixedText(double value, int decimals);
// "file://" + the percent-encoded absolute path.
std::string fileURLString(const std::filesystem::path& path);

}  // namespace klavora::editor
