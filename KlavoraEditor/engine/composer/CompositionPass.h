#pragma once
// The state of one build, shared by reference by its steps, which run one after another.

#include "KlavoraEditor/engine/composer/ComposerServices.h"
#include "KlavoraEditor/engine/composer/LaneMapping.h"
#include "KlavoraEditor/engine/composer/LeadingPictureHold.h"
#include "KlavoraEditor/engine/composer/SourceLoadKey.h"
#include "KlavoraEditor/engine/composer/SourceLoadOutcome.h"
#include "KlavoraEditor/core/model/Timeline.h"
#include "platform/media/composition.h"
#include "platform/media/geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace klavora::editor {

using ResolveURL = std::function<std::optional<std::string>(const std::string& mediaRef)>;
using ResolveSourceSize = std::function<std::optional<platform::media::Size>(const std::string& mediaRef)>;
using ResolveTimeline = std::function<std::optional<Timeline>(const std::string& mediaRef)>;

class CompositionPass {
public:
    std::shared_ptr<platform::media::Composition> composition;
    std::int32_t timescale = 30;
    platform::media::Size pixelSize;
    ResolveURL resolveURL;
    ResolveSourceSize resolveSourceSize;
    ResolveTimeline resolveTimeline;
    std::set<std::string> missingMediaRefs;
    bool exactAudioEnvelopes = false;
    ComposerServices* services = nullptr;
    std::function<bool()> isCancelled;

    std::vector<LaneMapping> trackMappings;
    std::unordered_map<std::string, platform::media::Size> clipNaturalSizes;
    std::unordered_map<std::string, platform::media::AffineTransform> clipTransforms;
    std::set<std::string> offlineMediaRefs;
    std::set<std::string> unprocessableMediaRefs;
    std::set<std::string> unreadableMediaRefs;
    std::set<std::string> notes;
    std::unordered_map<SourceLoadKey, SourceLoadOutcome> sourceLoadOutcomes;
    std::unordered_map<const platform::media::AssetTrack*, std::optional<LeadingPictureHold>> leadingHolds;

    bool cancelled() const { return isCancelled && isCancelled(); }
    // Throws CompositionCancelled once the caller gave up on the build.
    void checkCancelled() const;
    // Records the media of a clip whose source did not load (offline, or unprocessable and so unreadable);
    // true when there is no source to insert.
    bool recordUnloaded(const SourceLoadOutcome& outcome, const std::string& mediaRef);
    // The cached leading picture hold of a video source track, worked out once per build.
    std::optional<LeadingPictureHold> leadingHold(const std::shared_ptr<const platform::media::AssetTrack>& track);
};

}  // namespace klavora::editor
