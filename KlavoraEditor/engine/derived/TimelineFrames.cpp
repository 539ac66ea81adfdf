#include "KlavoraEditor/engine/derived/TimelineFrames.h"

#include "KlavoraEditor/engine/composer/TimelineComposer.h"
#include "KlavoraEditor/engine/render/FrameCompositor.h"
#include "KlavoraEditor/engine/titles/TitleLayerRasterizer.h"
#include "platform/media/ffmpeg/ffmpeg_frame_source.h"

#include <stdexcept>

namespace klavora::editor {

FrameBackend FrameBackend::standard(std::shared_ptr<ComposerServices> composer, unsigned threads) {
    return FrameBackend{std::move(composer), std::make_shared<platform::media::ffmpeg::FfmpegFrameSource>(),
                        std::make_shared<render::FrameCompositor>(std::make_shared<render::TileWorkers>(threads),
                                                                  titles::makeTitleRasterizer())};
}

TimelineFrames::TimelineFrames(const Timeline& timeline, const TimelineLookups& lookups, FrameBackend backend,
                               std::function<bool()> isCancelled)
    : timeline_(timeline), backend_(std::move(backend)) {
    ResolveURL url = [&lookups](const std::string& ref) -> std::optional<std::string> {
        auto it = lookups.urls.find(ref);
        return it == lookups.urls.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    ResolveSourceSize size = [&lookups](const std::string& ref) -> std::optional<platform::media::Size> {
        auto it = lookups.sizes.find(ref);
        return it == lookups.sizes.end() ? std::nullopt : std::optional<platform::media::Size>(it->second);
    };
    ResolveTimeline nested = [&lookups](const std::string& id) -> std::optional<Timeline> {
        auto it = lookups.timelines.find(id);
        return it == lookups.timelines.end() ? std::nullopt : std::optional<Timeline>(it->second);
    };
    composed_ = TimelineComposer::build(timeline, {double(timeline.width), double(timeline.height)}, url, size, nested,
                                        lookups.missing, false, *backend_.composer, std::move(isCancelled));
    composed_.videoComposition->compositor = backend_.compositor;
}

std::shared_ptr<const platform::media::VideoFrame> TimelineFrames::frame(std::int64_t frame) {
    const platform::media::MediaTime at(frame, static_cast<std::int32_t>(timeline_.fps));
    auto request = platform::media::make_frame_request(*composed_.composition, *composed_.videoComposition, at,
                                                       backend_.frames.get());
    if (!request) throw std::runtime_error("The timeline has no picture at frame " + std::to_string(frame) + ".");
    return backend_.compositor->render(*request);
}

std::set<std::string> TimelineFrames::sourcePaths() const {
    std::set<std::string> paths;
    for (const auto& track : composed_.composition->tracks())
        for (const auto& segment : track->segments())
            if (segment.source) paths.insert(segment.source->asset_path());
    return paths;
}

}  // namespace klavora::editor
