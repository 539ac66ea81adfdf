#pragma once
// Turns one Timeline into a ComposedTimeline: a composition with one track per lane, its audio mix
// and a video composition whose frames the editor's compositor draws. Media that cannot be used is
// left out and reported; only an invalid timeline or cancellation fails a build.

#include "KlavoraEditor/engine/composer/AudioEnvelopeTap.h"
#include "KlavoraEditor/engine/composer/ComposedTimeline.h"
#include "KlavoraEditor/engine/composer/CompositionPass.h"
#include "KlavoraEditor/engine/composer/FrameRecipe.h"
#include "KlavoraEditor/engine/audio/LinkedAudioCrossfade.h"
#include "KlavoraEditor/engine/composer/NestPlan.h"
#include "KlavoraEditor/engine/composer/RenderLayerPlan.h"
#include "KlavoraEditor/core/model/Timeline.h"
#include "platform/media/audio_mix.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace klavora::editor {

class TimelineComposer {
public:
    TimelineComposer() = delete;

    // Where the picture of one clip lives in the composition.
    struct Slot {
        std::int32_t trackID = 0;
        platform::media::Size natSize;
        platform::media::AffineTransform transform;
    };
    using SlotTable = std::unordered_map<std::string, Slot>;
    // One layer over [start, end); its index in the entry list is its stacking key.
    struct Entry {
        platform::media::MediaTime start;
        platform::media::MediaTime end;
        RenderLayerPlan plan;
    };
    // Flattened nested timelines by carrier clip id, filled on first use within one instruction build.
    using FlatteningCache = std::unordered_map<std::string, NestPlan::Flattened>;
    // What a nesting clip hands down to the audio of its nested timeline.
    struct NestAudioContext {
        Clip carrier;
        double gain = 1;
        double left = 1;
        double right = 1;
    };
    using EnvelopeTapFactory =
        std::function<std::shared_ptr<platform::media::AudioProcessingTap>(std::vector<AudioEnvelopeTap::Segment>)>;

    // ---- Build driver
    // Throws UncomposableTimeline for fps, width or height below 1 (or an fps beyond a media timescale)
    // and CompositionCancelled once `isCancelled` answers true. The layers of the result share the timeline.
    static ComposedTimeline build(Timeline timeline, platform::media::Size pixelSize, ResolveURL resolveURL,
                                  ResolveSourceSize resolveSourceSize, ResolveTimeline resolveTimeline,
                                  std::set<std::string> missingMediaRefs, bool exactAudioEnvelopes,
                                  ComposerServices& services, std::function<bool()> isCancelled = {});

    // ---- Shared operations
    static void sortClipsByStartFrame(std::vector<Clip>& clips);
    // The same order without copying the clips.
    static std::vector<const Clip*> clipsByStartFrame(const std::vector<Clip>& clips);
    static void sortClipPointersByStartFrame(std::vector<const Clip*>& clips);
    static std::vector<Keyframe<double>> normalizedVolumeKeyframes(const std::vector<Keyframe<double>>& keyframes,
                                                                   std::int64_t lastFrame);
    static ResolveSourceSize noSourceSize();
    static ResolveTimeline noTimeline();

    // ---- Source loading (cached per media, media type and carrier length for the build)
    static SourceLoadOutcome loadSource(const Clip& clip, platform::media::MediaType mediaType, CompositionPass& pass);
    static double requestedSeconds(const Clip& clip, std::int32_t fps);
    static std::int64_t carrierSeconds(const Clip& clip, std::int32_t fps);

    // ---- Insertion and retiming
    static bool insertClip(const Clip& clip, const platform::media::Asset& asset,
                           const std::shared_ptr<const platform::media::AssetTrack>& sourceTrack,
                           platform::media::CompositionTrack& compositionTrack, platform::media::MediaTime& cursor,
                           std::int32_t fps, const std::optional<LeadingPictureHold>& leadingHold);
    static platform::media::PitchAlgorithm pitchAlgorithm(const std::vector<Clip>& clips);
    static platform::media::PitchAlgorithm pitchAlgorithm(const std::vector<const Clip*>& clips);
    static void recordClipGeometry(const Clip& clip, const platform::media::AssetTrack& sourceTrack,
                                   CompositionPass& pass);
    static bool isRetimed(const Clip& clip);
    // Inserts the clip's audio rendered with its pan (the rendered file holds only the clip's span). Answers
    // whether it was inserted, or none when the render failed, which is logged; cancellation is thrown.
    static std::optional<bool> insertPannedAudio(const Clip& clip, const platform::media::Asset& source,
                                                 platform::media::CompositionTrack& track,
                                                 platform::media::MediaTime& cursor, CompositionPass& pass,
                                                 std::shared_ptr<const AudioPanSource>& panSource);

    // ---- Auxiliary lanes
    static void composeAudioTransitionLanes(const std::vector<LinkedAudioCrossfade>& crossfades,
                                            const std::optional<Clip>& carrier, bool preciseEnvelope,
                                            CompositionPass& pass);
    static void composeLinkedAudioCrossfades(const Timeline& timeline, CompositionPass& pass);
    static void composeTransitionHandleLanes(std::vector<const Clip*> clips, std::int64_t trackIndex,
                                             CompositionPass& pass);
    static std::optional<LaneMapping> makeBlackBackgroundLane(platform::media::Composition& composition,
                                                              ComposerServices& services,
                                                              const platform::media::MediaTimeRange& range,
                                                              double width, double height);

    // ---- Video lanes
    static void composeVideoLanes(const std::vector<Clip>& clips, std::int64_t trackIndex,
                                  const std::optional<Clip>& carrier, int depth, CompositionPass& pass);

    // ---- Layer plans
    static std::optional<RenderLayerPlan> solidColorPlan(const Clip& clip, const std::optional<TransitionLayerRole>& role,
                                                         platform::media::Size canvas);
    static std::vector<std::int64_t> nestedCutFrames(const Clip& carrier, int depth, FlatteningCache& cache,
                                                     const ResolveTimeline& resolveTimeline);
    static std::optional<RenderLayerPlan> nestedGroupPlan(const Clip& carrier, int depth, std::int64_t rangeStart,
                                                          std::int64_t rangeEnd, FlatteningCache& cache,
                                                          const ResolveTimeline& resolveTimeline,
                                                          const SlotTable& slots);
    static platform::media::AffineTransform canvasTransform(const Transform& transform,
                                                            platform::media::Size naturalSize,
                                                            platform::media::Size renderSize);

    // ---- Video instructions (layers point into the shared timeline; the first form copies it)
    static std::vector<std::shared_ptr<const FrameRecipe>> makeVideoInstructions(
        const Timeline& timeline, const std::vector<LaneMapping>& trackMappings,
        const std::unordered_map<std::string, platform::media::Size>& clipNaturalSizes,
        const std::unordered_map<std::string, platform::media::AffineTransform>& clipTransforms,
        const ResolveTimeline& resolveTimeline, const platform::media::MediaTime& duration,
        platform::media::Size renderSize);
    static std::vector<std::shared_ptr<const FrameRecipe>> makeVideoInstructions(
        const std::shared_ptr<const Timeline>& timeline, const std::vector<LaneMapping>& trackMappings,
        const std::unordered_map<std::string, platform::media::Size>& clipNaturalSizes,
        const std::unordered_map<std::string, platform::media::AffineTransform>& clipTransforms,
        const ResolveTimeline& resolveTimeline, const platform::media::MediaTime& duration,
        platform::media::Size renderSize);

    // ---- Audio lanes
    static void composeAudioLanes(const std::vector<Clip>& clips, std::int64_t trackIndex,
                                  const std::optional<NestAudioContext>& nest, bool hasIndependentAudioCrossfades,
                                  int depth, CompositionPass& pass);
    // Left and right gains of a pan.
    static std::pair<double, double> panGains(double pan);

    // ---- Audio mix
    static std::shared_ptr<platform::media::AudioMix> makeAudioMix(const Timeline& timeline,
                                                                   const std::vector<LaneMapping>& lanes,
                                                                   const EnvelopeTapFactory& tapFactory = {});
    static std::optional<platform::media::AudioMixInputParameters> audioMixInputParameters(
        const LaneMapping& lane, const Timeline& timeline, std::int32_t fps,
        const std::unordered_map<std::string, std::int64_t>& crossfadeIns, const EnvelopeTapFactory& tapFactory = {});
    static void recordEnvelopeSegment(const platform::media::MediaTimeRange& range, float startVolume, float endVolume,
                                      std::vector<AudioEnvelopeTap::Segment>& collector);
    static platform::media::AudioMixInputParameters applyExactAudioEnvelope(
        platform::media::AudioMixInputParameters rampParameters, const LaneMapping& lane,
        const std::vector<AudioEnvelopeTap::Segment>& segments, const EnvelopeTapFactory& tapFactory = {});

    // Nested timelines expand this many levels deep.
    static constexpr int kMaxNestDepth = 7;
};

}  // namespace klavora::editor
