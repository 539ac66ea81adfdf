#pragma once
// One layer the frame compositor draws: where its picture comes from, the clip whose look it has,
// the picture's size before placement and its orientation, and its part in a transition.

#include "KlavoraEditor/engine/composer/TransitionLayerRole.h"
#include "KlavoraEditor/core/model/Clip.h"
#include "platform/media/geometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace klavora::editor {

struct RenderLayerPlan {
    struct TrackSource {
        std::int32_t trackID = 0;
    };
    struct SolidColorSource {
        double red = 0;
        double green = 0;
        double blue = 0;
    };
    // A nested timeline's layers drawn on a canvas of their own.
    struct GroupSource {
        std::vector<RenderLayerPlan> children;
        platform::media::Size canvas;
    };
    struct TextSource {};
    using Source = std::variant<TrackSource, SolidColorSource, GroupSource, TextSource>;

    Source source;
    // Shared: one clip stands in many instructions.
    std::shared_ptr<const Clip> clip;
    platform::media::Size natSize;
    platform::media::AffineTransform preferredTransform;
    std::optional<TransitionLayerRole> transitionRole;

    // Composition track ids this layer and its children read, each once, in first-seen order.
    void collectTrackIDs(std::vector<std::int32_t>& out) const;
};

}  // namespace klavora::editor
