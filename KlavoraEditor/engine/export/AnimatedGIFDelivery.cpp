#include "KlavoraEditor/engine/export/AnimatedGIFDelivery.h"

#include "KlavoraEditor/engine/delivery/StagedDelivery.h"
#include "KlavoraEditor/engine/export/VideoDeliveryTransaction.h"

#include <algorithm>

namespace klavora::editor {

void feedGIFFrames(CompositionFramePump& pump, MediaDecodeGuard& guard, double endSeconds, std::int64_t width,
                   std::int64_t height, AnimatedGIFWriter& writer, const std::function<void(double)>& progress,
                   std::int64_t expectedFrames, const CancellationToken& cancellation) {
    if (!guard.start([&pump] { pump.cancel(); })) {
        pump.cancel();
        throw TaskCancelled();
    }
    struct Stop {
        MediaDecodeGuard& guard;
        ~Stop() { guard.stop(); }
    } stop{guard};
    std::int64_t written = 0;
    const double period = pump.render().frameDuration.seconds();
    while (!guard.isCancelled()) {
        if (cancellation.isCancelled()) guard.cancel();
        std::optional<CompositionFramePump::Frame> frame;
        try {
            frame = pump.next();
        } catch (const std::exception& error) {
            throw AnimatedGIFError(std::string("The timeline's frames stopped coming: ") + error.what() + ".");
        }
        if (!frame) break;
        guard.noteProgress();
        const double seconds = static_cast<double>(frame->index) * period;
        if (!frame->picture || !(seconds < endSeconds)) continue;
        const auto& picture = *frame->picture;
        if (picture.width != width || picture.height != height) {
            pump.cancel();
            throw AnimatedGIFError("A frame came out " + std::to_string(picture.width) + " by " + std::to_string(picture.height) +
                                   ", not " + std::to_string(width) + " by " + std::to_string(height) + ".");
        }
        try {
            writer.addFrame(picture.pixels.data(), static_cast<std::size_t>(picture.stride), seconds);
        } catch (...) {
            pump.cancel();
            throw;
        }
        if (++written % 4 == 0)
            progress(std::min(expectedFrames > 0 ? static_cast<double>(written) / static_cast<double>(expectedFrames) : 1.0, 0.99));
    }
    if (guard.isCancelled() || cancellation.isCancelled()) throw TaskCancelled();
    writer.finish(endSeconds);
}

namespace VideoDelivery {

DeliveryRunReport deliverAnimatedGIF(const AnimatedGIFDeliveryRequest& request, const DeliveryRunCallbacks& callbacks,
                                     const ExportBackend& backend) {
    callbacks.checkCancellation();
    const Timeline& timeline = request.timeline;
    const double width = static_cast<double>(timeline.width), height = static_cast<double>(timeline.height);
    const ComposedTimeline composed =
        compose(timeline, {width, height}, mediaURLTable(request.resolver), nullptr, request.absent, false, callbacks, backend);
    callbacks.checkCancellation();
    callbacks.setPhase(DeliveryPhase::exporting);
    const std::int64_t frames = timelineEndFrame(timeline.tracks);
    runStagedDelivery(request.outputURL, request.overwriteExisting, request.preLandCheck, callbacks,
                      [&](const std::filesystem::path& staging, const CancellationToken& token) {
                          if (timeline.fps < 1 || frames < 1) throw AnimatedGIFError("The timeline is shorter than a frame.");
                          if (composed.composition->tracks(platform::media::MediaType::video).empty())
                              throw AnimatedGIFError("The timeline has no picture to make a GIF of.");
                          AnimatedGIFWriter writer(staging, timeline.width, timeline.height);
                          CompositionRender render;
                          render.composition = composed.composition;
                          render.videoComposition = composed.videoComposition;
                          render.frames = backend.frames();
                          render.compositor = backend.compositor();
                          render.renderSize = {width, height};
                          render.frameDuration = platform::media::MediaTime(1, static_cast<std::int32_t>(timeline.fps));
                          render.frameCount = frames;
                          CompositionFramePump pump(render);
                          auto guard = MediaDecodeGuard::make(30, 1);
                          feedGIFFrames(pump, *guard, static_cast<double>(frames) / static_cast<double>(timeline.fps),
                                        timeline.width, timeline.height, writer, callbacks.setProgress, frames, token);
                      });
    return reportOf(composed, width, height);
}

}  // namespace VideoDelivery

}  // namespace klavora::editor
