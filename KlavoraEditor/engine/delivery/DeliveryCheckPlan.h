#pragma once
// What a timeline promises about its delivered output, recorded when an export is queued: where
// picture should be visible, where darkness and silence are intended, where the picture has gaps,
// which media each stretch uses and which nested timelines cannot be shown. After the export the
// check tells real faults from what the timeline itself calls for.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace klavora::editor {

struct Timeline;

// Half-open frame range [lowerBound, upperBound).
struct CheckRange {
    std::int64_t lowerBound = 0;
    std::int64_t upperBound = 0;
    bool operator==(const CheckRange&) const = default;
};
using CheckRangeList = std::vector<CheckRange>;

// Drops empty ranges, sorts and merges overlapping and touching ones.
CheckRangeList normalise(CheckRangeList ranges);
// Both lists normalised.
CheckRangeList intersect(const CheckRangeList& a, const CheckRangeList& b);
// B normalised; the parts of A's ranges that B does not cover, in order.
CheckRangeList subtract(const CheckRangeList& a, const CheckRangeList& b);
std::int64_t coveredLength(const CheckRange& range, const CheckRangeList& list);

struct DeliveryCheckPlan {
    struct Use {
        std::int64_t startFrame = 0;
        std::int64_t endFrame = 0;
        std::vector<std::string> clipIds;
        bool operator==(const Use&) const = default;
    };
    // Timeline id to timeline of the open project, none when it has no such timeline.
    using Resolver = std::function<const Timeline*(const std::string&)>;

    std::int64_t fps = 0;
    std::int64_t totalFrames = 0;
    std::optional<CheckRangeList> visible;  // absent: unknown; empty: nothing is ever shown
    CheckRangeList intendedDark;
    CheckRangeList audible;
    std::vector<Use> gaps;
    std::map<std::string, std::vector<Use>> mediaUses;
    std::map<std::string, CheckRangeList> pictureUses;
    std::vector<Use> missingTimelines;
    std::set<std::string> missingMedia;
    std::set<std::string> pendingMedia;
    std::map<std::string, std::string> mediaNames;

    bool operator==(const DeliveryCheckPlan&) const = default;

    static DeliveryCheckPlan make(const Timeline& timeline, const Resolver& resolver, std::set<std::string> missingMedia,
                                  std::set<std::string> pendingMedia, std::map<std::string, std::string> mediaNames);
};

}  // namespace klavora::editor
