#pragma once
// The editor's video compositor: draws each requested frame of a composition from its FrameRecipe
// on the CPU, over opaque black at the recipe's pixel size, and labels the output with the colour of
// the topmost visible source frame (BT.709 when there is none). Decoding is the caller's backend: the
// request arrives with its source frames. Safe to call from several threads; frames of one call are
// drawn tile by tile on the compositor's workers.

#include "KlavoraEditor/engine/composer/FrameRecipe.h"
#include "KlavoraEditor/engine/render/LayerStackRenderer.h"
#include "KlavoraEditor/engine/render/TileWorkers.h"
#include "platform/media/frame_pool.h"
#include "platform/media/video_composition.h"

#include <memory>
#include <mutex>
#include <vector>
#include <stdexcept>

namespace klavora::editor::render {

// A request that cannot give a frame: a pass-through instruction without a source frame.
class RenderFault : public std::runtime_error {
public:
    RenderFault() : std::runtime_error("The frame could not be rendered.") {}
};

class FrameCompositor : public platform::media::VideoCompositor {
public:
    explicit FrameCompositor(std::shared_ptr<TileWorkers> workers, std::shared_ptr<TitleRasterizer> titles = {});

    std::shared_ptr<const platform::media::VideoFrame> render(const platform::media::FrameRequest& request) override;
    // A recipe's only layer shown as it is (unchangedSourceTrack), or a pass-through instruction's track.
    std::optional<std::int32_t> unchanged_source_track(const platform::media::VideoCompositionInstruction& instruction,
                                                       const platform::media::MediaTime& time) const override;

    // The timeline frame a composition time shows at `fps`: nearest, halves away from zero, 0 ... 1e8.
    static std::int64_t frameIndex(const platform::media::MediaTime& time, std::int64_t fps);
    // The source frame whose colour the output takes: the topmost layer with opacity above 0 that has
    // a source frame (inside groups, only layers covering the frame count).
    static std::shared_ptr<const platform::media::VideoFrame> topmostSourceFrame(
        const std::vector<RenderLayerPlan>& layers, std::int64_t frame, const SourceFrameLookup& sourceFrame,
        bool coverageTest = false);

private:
    // Canvases of finished frames, reused by the next ones (a fresh 1080p canvas is 33 MB).
    RgbaImage takeCanvas();
    void returnCanvas(RgbaImage canvas);

    std::shared_ptr<TileWorkers> workers_;
    std::shared_ptr<TitleRasterizer> titles_;
    std::mutex canvasMutex_;
    std::vector<RgbaImage> canvases_;
    platform::media::FramePool frames_;  // output pictures the callers have given up
};

}  // namespace klavora::editor::render
