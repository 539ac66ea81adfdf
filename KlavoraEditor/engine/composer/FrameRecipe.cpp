#include "KlavoraEditor/engine/composer/FrameRecipe.h"

#include <algorithm>

namespace klavora::editor {

void RenderLayerPlan::collectTrackIDs(std::vector<std::int32_t>& out) const {
    if (const auto* track = std::get_if<TrackSource>(&source)) {
        if (std::find(out.begin(), out.end(), track->trackID) == out.end()) out.push_back(track->trackID);
    } else if (const auto* group = std::get_if<GroupSource>(&source)) {
        for (const RenderLayerPlan& child : group->children) child.collectTrackIDs(out);
    }
}

FrameRecipe::FrameRecipe(platform::media::MediaTimeRange timeRange, std::vector<RenderLayerPlan> layerPlans,
                         std::int64_t framesPerSecond, platform::media::Size size)
    : VideoCompositionInstruction(std::move(timeRange)), layers(std::move(layerPlans)), fps(framesPerSecond),
      pixelSize(size) {
    enable_post_processing = true;
    contains_tweening = true;
    passthrough_track_id = 0;
    for (const RenderLayerPlan& layer : layers) layer.collectTrackIDs(required_source_track_ids);
}

}  // namespace klavora::editor
