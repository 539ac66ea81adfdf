#pragma once
// The XML interchange document ("xmeml" version 4) that Premiere Pro and DaVinci Resolve import: one
// sequence per timeline (nested timelines written in full at their first use and referenced after),
// tracks of clip items, generator items and fade transitions, file elements with their timecodes, and
// the level, speed, motion, crop and opacity filters. Every number counts frames at the document rate.

#include "KlavoraEditor/core/model/Timeline.h"
#include "KlavoraEditor/engine/delivery/AudioDelivery.h"
#include "KlavoraEditor/engine/delivery/DeliveryAssets.h"
#include "KlavoraEditor/engine/interchange/InterchangeNode.h"
#include "KlavoraEditor/engine/interchange/InterchangeShared.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace klavora::editor {

class PremiereDocument {
public:
    PremiereDocument(Timeline timeline, AssetResolver resolver, TimelineLookup resolveTimeline,
                     std::map<std::string, EmbeddedTimecode> startFrameCache);

    std::string render();

    // A real frame rate as a whole timebase and whether it is the NTSC rate just below it.
    static std::pair<int64_t, bool> rateFor(double fps);
    static std::string xmlTimecodeString(int64_t frame, int64_t timebase, bool dropFrame);

private:
    struct FileSlot {
        std::string mediaRef;
        bool isAudio = false;
        auto operator<=>(const FileSlot&) const = default;
    };
    struct ClipSlot {
        int64_t trackIndex = 0;
        int64_t clipIndex = 0;
        bool isAudio = false;
    };
    struct Lane {
        const Track* track = nullptr;
        std::vector<Clip> clips;
        bool isAudio = false;
    };

    InterchangeNode sequenceElement(const std::string& id, const Timeline& timeline);
    std::string newSequenceID(const std::string& timelineId);
    std::vector<Clip> selectClips(const Track& track) const;
    InterchangeNode trackElement(const Lane& lane);
    InterchangeNode clipItem(const Clip& clip, bool isAudio);
    InterchangeNode nestedClipItem(const Clip& clip, bool isAudio);
    InterchangeNode generatorItem(const Clip& clip);
    std::string masterClipID(const Clip& clip, bool isAudio) const;
    std::vector<InterchangeNode> linkElements(const Clip& clip) const;
    InterchangeNode fileElement(const std::string& mediaRef, bool isAudio);
    std::vector<InterchangeNode> filters(const Clip& clip, bool isAudio) const;
    std::vector<InterchangeNode> videoFilters(const Clip& clip) const;
    double scalePercent(const Clip& clip, double width) const;
    InterchangeNode rate() const;

    Timeline timeline_;
    AssetResolver resolver_;
    TimelineLookup resolveTimeline_;
    std::map<std::string, EmbeddedTimecode> startFrameCache_;
    int64_t fps_ = 1;
    int64_t seqWidth_ = 0;
    int64_t seqHeight_ = 0;
    int64_t canvasWidth_ = 0;
    std::set<FileSlot> definedFiles_;
    std::map<std::string, ClipSlot> slotByClip_;
    std::map<std::string, std::vector<Clip>> clipsByLinkGroup_;
    std::map<std::string, std::string> sequenceIdByTimeline_;
    std::set<std::string> definedSequences_;
};

// Collects nested timelines and start timecodes, renders the document and writes it to `url`.
void writePremiereXML(const Timeline& timeline, const AssetResolver& resolver, const TimelineLookup& resolveTimeline,
                      const std::filesystem::path& url, const TimecodeReader& readTimecode);

}  // namespace klavora::editor
