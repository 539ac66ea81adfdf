#pragma once
// The result of one composition build; its fields never change after it is made.

#include "KlavoraEditor/engine/composer/LaneMapping.h"
#include "platform/media/audio_mix.h"
#include "platform/media/composition.h"
#include "platform/media/geometry.h"
#include "platform/media/video_composition.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace klavora::editor {

struct ComposedTimeline {
    std::shared_ptr<platform::media::Composition> composition;
    std::shared_ptr<platform::media::AudioMix> audioMix;
    std::shared_ptr<platform::media::VideoComposition> videoComposition;
    std::vector<LaneMapping> trackMappings;
    std::unordered_map<std::string, platform::media::Size> clipNaturalSizes;
    std::unordered_map<std::string, platform::media::AffineTransform> clipTransforms;
    std::set<std::string> offlineMediaRefs;
    std::set<std::string> unprocessableMediaRefs;
    std::set<std::string> unreadableMediaRefs;
    std::vector<std::string> notes;  // distinct, ascending by code point of their NFC forms
};

}  // namespace klavora::editor
