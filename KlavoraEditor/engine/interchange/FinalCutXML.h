#pragma once
// FCPXML for Final Cut Pro and DaVinci Resolve: every clip of a timeline (and of the timelines nested
// in it) as a connected clip of one gap, with the formats, effects, assets and compound clips they use
// declared in the resources; speed as time maps, level as volume adjustments, titles with one text
// style each, and the transform, crop and opacity adjustments with their keyframes. Only the root's
// "version" depends on the FCPXML version; the importing application changes crop amounts and
// transform positions.

#include "KlavoraEditor/core/model/Timeline.h"
#include "KlavoraEditor/engine/delivery/AudioDelivery.h"
#include "KlavoraEditor/engine/delivery/DeliveryAssets.h"
#include "KlavoraEditor/engine/delivery/DeliveryRequests.h"
#include "KlavoraEditor/engine/interchange/InterchangeNode.h"
#include "KlavoraEditor/engine/interchange/InterchangeShared.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace klavora::editor {

class FinalCutDocument {
public:
    FinalCutDocument(Timeline timeline, AssetResolver resolver, TimelineLookup resolveTimeline, FCPXMLRevision version,
                     FCPXMLImporter target, std::map<std::string, EmbeddedTimecode> startTimecodes);

    std::string render();

    // Value texts.
    static std::string timeText(int64_t n, int64_t d);
    static std::string frameDurationText(double rate);
    static std::string rateSuffix(double rate);
    static std::optional<std::string> videoFormatName(int64_t width, int64_t height, double rate);
    static std::string numberText(double x);
    static std::pair<int64_t, int64_t> rationalApproximation(double x);
    // The family and face written for a text style (the text model's JSON form, or none for the default).
    static std::pair<std::string, std::string> resolveFont(const std::optional<nlohmann::json>& style);

private:
    struct SourceAsset {
        std::string mediaRef;
        std::string assetId;
        std::optional<std::string> formatId;
        std::optional<std::string> compoundId;
        AssetManifestEntry entry;
        std::filesystem::path url;
        int64_t durationFrames = 0;
        bool hasVideo = false;
        bool hasAudio = false;
        int64_t startTimecodeFrames = 0;
    };
    struct LanedClip {
        Clip clip;
        int64_t lane = 0;
        bool enabled = true;
    };

    void collectNests();
    std::vector<LanedClip> lanedClips(const Timeline& timeline) const;
    void collectAssets(const std::vector<LanedClip>& clips);
    void foldLinkedAudio(const std::vector<LanedClip>& clips);
    void markCompoundsInUse(const std::vector<LanedClip>& clips);

    InterchangeNode resourcesElement(bool titles, bool solids);
    InterchangeNode libraryElement(const std::vector<LanedClip>& mainClips);
    InterchangeNode assetElement(const SourceAsset& asset) const;
    InterchangeNode compoundMediaElement(const SourceAsset& asset) const;
    InterchangeNode nestMediaElement(const std::string& mediaId, const Timeline& timeline);
    static InterchangeNode gapElement(const std::string& duration, std::vector<InterchangeNode> children);

    std::vector<InterchangeNode> clipElements(std::vector<LanedClip> clips);
    std::vector<std::pair<std::string, std::string>> commonAttributes(const LanedClip& laned) const;
    std::optional<InterchangeNode> solidElement(const LanedClip& laned) const;
    std::optional<InterchangeNode> mediaClipElement(const LanedClip& laned) const;
    std::optional<InterchangeNode> nestClipElement(const LanedClip& laned) const;
    std::optional<InterchangeNode> titleElement(const LanedClip& laned);
    std::optional<InterchangeNode> retimeMap(const Clip& clip, int64_t sourceFrames, int64_t sourceStart) const;
    std::optional<InterchangeNode> volumeAdjustment(const Clip& clip) const;

    std::pair<double, double> fitFraction(const Clip& clip) const;
    std::string positionText(double cx, double cy, double u, double v) const;
    std::string keyframeTime(const Clip& clip, int64_t k) const;
    std::optional<InterchangeNode> transformAdjustment(const Clip& clip) const;
    std::optional<InterchangeNode> cropAdjustment(const Clip& clip) const;
    std::optional<InterchangeNode> blendAdjustment(const Clip& clip) const;
    std::string mediaSource(const SourceAsset& asset) const;

    Timeline timeline_;
    AssetResolver resolver_;
    TimelineLookup resolveTimeline_;
    FCPXMLRevision version_;
    FCPXMLImporter target_;
    std::map<std::string, EmbeddedTimecode> startTimecodes_;
    int64_t fps_ = 1;
    int64_t seqWidth_ = 1;
    int64_t seqHeight_ = 1;
    std::string sequenceFormatId_ = "r1";
    std::string titleEffectId_ = "titleBasic";
    std::string solidColorEffectId_ = "solidColorCustom";
    std::vector<SourceAsset> assets_;
    std::map<std::string, std::size_t> assetSlotByRef_;
    std::set<std::string> compoundsInUse_;
    std::map<std::string, Clip> foldedAudio_;
    std::set<std::string> foldedAudioIds_;
    std::vector<std::pair<std::string, Timeline>> nests_;
    std::map<std::string, std::string> nestIdByTimeline_;
    int64_t textStyleCounter_ = 1;
};

void writeFinalCutXML(const Timeline& timeline, const AssetResolver& resolver, const TimelineLookup& resolveTimeline,
                      FCPXMLRevision version, FCPXMLImporter target, const std::filesystem::path& url,
                      const TimecodeReader& readTimecode);

}  // namespace klavora::editor
