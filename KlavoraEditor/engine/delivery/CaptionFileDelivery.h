#pragma once
// The captions of one timeline made ready for a caption file: its caption groups (text clips that
// share a captionGroupId) in export order, the choice of one group, and that group's clips turned
// into cues in milliseconds with cleaned text, optional word starts and warnings for the reader.
// Pure functions of the timeline value; any thread.

#include "KlavoraEditor/core/model/Timeline.h"
#include "KlavoraEditor/engine/delivery/AudioDelivery.h"
#include "KlavoraEditor/engine/delivery/CaptionFileWriter.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace klavora::editor::CaptionFileDelivery {

struct Group {
    std::string id;
    int64_t captionCount = 0;
    int64_t topTrackIndex = 0;
    int64_t firstFrame = 0;
    std::string firstText;
    bool operator==(const Group&) const = default;
};

class Refusal : public std::runtime_error {
public:
    enum class Kind { unknownGroup, ambiguousGroup, noCaptions };
    Refusal(Kind kind, std::string id);
    Kind kind;
    std::string id;  // the id as it was asked for; empty for noCaptions
};

struct Selection {
    Group group;
    std::vector<CaptionFileCue> cues;
    std::vector<std::string> warnings;
};

// Ordered by top track, then the first start on that track, then id; empty without caption clips.
std::vector<Group> groups(const Timeline& timeline);
// No id: the first group. An id: the group with that id, else the one group whose id begins with
// it when it has 8 or more characters. Throws Refusal.
Selection select(const Timeline& timeline, const std::optional<std::string>& groupId, bool wordTiming,
                 const TimelineLookup& timelineLookup);

}  // namespace klavora::editor::CaptionFileDelivery
