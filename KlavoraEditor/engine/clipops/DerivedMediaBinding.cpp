#include "KlavoraEditor/engine/clipops/DerivedMediaBinding.h"

#include "KlavoraEditor/engine/derived/FrameImageCapture.h"
#include "KlavoraEditor/engine/derived/SolidFill.h"
#include "KlavoraEditor/engine/derived/SourceMediaReverser.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "platform/media/ffmpeg/ffmpeg_asset_loader.h"

namespace klavora::editor {

namespace {

SolidFillAspect solidFillAspect(MatteAspect aspect) {
    switch (aspect) {
    case MatteAspect::project: return SolidFillAspect::project;
    case MatteAspect::sixteenNine: return SolidFillAspect::sixteenNine;
    case MatteAspect::nineSixteen: return SolidFillAspect::nineSixteen;
    case MatteAspect::oneOne: return SolidFillAspect::oneOne;
    case MatteAspect::fourThree: return SolidFillAspect::fourThree;
    case MatteAspect::nineFourteen: return SolidFillAspect::nineFourteen;
    case MatteAspect::twoPointFourOne: return SolidFillAspect::twoPointFourOne;
    case MatteAspect::fourFive: return SolidFillAspect::fourFive;
    }
    return SolidFillAspect::project;
}

RenderedFrame rendered(const FrameImageCapture::Rendered& frame) {
    return {frame.png, frame.frame, frame.width, frame.height};
}

} // namespace

DerivedMediaBinding::DerivedMediaBinding(std::shared_ptr<ComposerServices> composer) : composer_(std::move(composer)) {}

RenderedFrame DerivedMediaBinding::renderFrame(const FrameCaptureRequest& request, const IsCancelled& isCancelled) {
    auto capture = [&]() -> FrameImageCapture {
        if (const auto* source = std::get_if<FrameCaptureRequest::SourceFrame>(&request.what))
            return {FrameImageCapture::SourceFrame{source->url, source->frame, source->seconds, source->kind}};
        const auto& timeline = std::get<FrameCaptureRequest::TimelineFrame>(request.what);
        TimelineLookups lookups;
        for (const auto& [id, url] : timeline.urls) lookups.urls[id] = url.string();
        for (const auto& [id, size] : timeline.sizes)
            lookups.sizes[id] = platform::media::Size{static_cast<double>(size.first), static_cast<double>(size.second)};
        lookups.timelines = timeline.timelines;
        lookups.missing = timeline.missing;
        return {FrameImageCapture::TimelineFrame{timeline.timeline, timeline.frame, std::move(lookups)}};
    }();
    return rendered(FrameImageCapture::render(capture, FrameBackend::standard(composer_), isCancelled));
}

RenderedFrame DerivedMediaBinding::freezeFrame(const Clip& clip, int64_t frame, int64_t fps,
                                               const std::filesystem::path& source, const IsCancelled& isCancelled) {
    return rendered(FrameImageCapture::freezeFrame(clip, frame, fps, source, FrameBackend::standard(composer_), isCancelled));
}

int64_t DerivedMediaBinding::reversalFrameCount(const std::filesystem::path& source, int64_t fps) {
    platform::media::ffmpeg::FfmpegAssetLoader loader;
    return SourceMediaReverser::reversalFrameCount(loader.load(source.string())->duration(), fps);
}

ReversedSource DerivedMediaBinding::reverseSource(const std::filesystem::path& source, int64_t fps,
                                                  const std::filesystem::path& folder,
                                                  const std::function<void(double)>& progress,
                                                  const IsCancelled& isCancelled) {
    const auto result = SourceMediaReverser::reverseSourceMedia(source, fps, folder, progress, isCancelled,
                                                                SourceMediaReverser::Decoders::standard());
    return {result.url, result.sourceFrames, result.kind};
}

std::pair<int64_t, int64_t> DerivedMediaBinding::mattePixelSize(MatteAspect aspect, int64_t canvasWidth,
                                                                 int64_t canvasHeight) {
    const auto [width, height] = SolidFill::pixelSize(solidFillAspect(aspect), canvasWidth, canvasHeight);
    return {static_cast<int64_t>(width), static_cast<int64_t>(height)};
}

std::string DerivedMediaBinding::solidFillPNG(const std::string& color, int64_t width, int64_t height) {
    return SolidFill::png(color, width, height);
}

void DerivedMediaBinding::install(EditorSession& session, std::shared_ptr<ComposerServices> composer) {
    session.derivedMedia = std::make_shared<DerivedMediaBinding>(std::move(composer));
}

} // namespace klavora::editor
