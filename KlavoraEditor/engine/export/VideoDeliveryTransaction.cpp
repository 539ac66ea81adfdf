#include "KlavoraEditor/engine/export/VideoDeliveryTransaction.h"

#include "KlavoraEditor/engine/composer/CompositionCancelled.h"
#include "KlavoraEditor/engine/composer/TimelineComposer.h"
#include "KlavoraEditor/engine/delivery/DeliveryErrors.h"
#include "KlavoraEditor/engine/delivery/DeliveryRequests.h"
#include "KlavoraEditor/engine/delivery/StagedDelivery.h"
#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/engine/export/CompositionExportSession.h"
#include "KlavoraEditor/engine/export/WideGamutWriter.h"
#include "KlavoraEditor/persistence/store/CancellationToken.h"

#include <cmath>
#include <stdexcept>

namespace klavora::editor {

using platform::media::MediaTime;
using platform::media::MediaTimeRange;

void ExportBackend::require() const {
    if (!composerServices || !frames || !sound || !compositor || !writers || !probe)
        throw std::runtime_error("Exports are not set up in this program: its media backend is missing.");
}

namespace VideoDelivery {

namespace {

bool isCancelledNow(const DeliveryRunCallbacks& callbacks) {
    try {
        callbacks.checkCancellation();
        return false;
    } catch (const TaskCancelled&) {
        return true;
    }
}

platform::media::VideoEncoding videoEncoding(DeliveryFormat format, double width, double height, int64_t fps) {
    platform::media::VideoEncoding encoding;
    switch (format) {
    case DeliveryFormat::h264: encoding.codec = platform::media::VideoCodec::h264; break;
    case DeliveryFormat::h265: encoding.codec = platform::media::VideoCodec::hevc; break;
    case DeliveryFormat::prores: encoding.codec = platform::media::VideoCodec::prores; break;
    case DeliveryFormat::hevcHDR: encoding.codec = platform::media::VideoCodec::hevc_main10; break;
    case DeliveryFormat::xml:
    case DeliveryFormat::fcpxml: throw DeliveryError(DeliveryError::Kind::invalidFormat);
    }
    encoding.width = static_cast<int>(width);
    encoding.height = static_cast<int>(height);
    encoding.frame_duration = MediaTime(1, static_cast<std::int32_t>(fps));
    return encoding;
}

platform::media::AudioEncoding audioEncoding(DeliveryFormat format) {
    platform::media::AudioEncoding encoding;
    // The ProRes preset keeps its sound uncompressed.
    encoding.codec = format == DeliveryFormat::prores ? platform::media::AudioCodec::pcm_s16le : platform::media::AudioCodec::aac;
    return encoding;
}

}  // namespace

ResolveURL mediaURLTable(const AssetResolver& resolver) {
    auto table = std::make_shared<std::map<std::string, std::filesystem::path>>(resolver.fileURLs());
    return [table](const std::string& ref) -> std::optional<std::string> {
        const auto found = table->find(ref);
        if (found == table->end()) return std::nullopt;
        return found->second.string();
    };
}

ComposedTimeline compose(const Timeline& timeline, platform::media::Size pixelSize, ResolveURL resolveURL,
                         const TimelineLookup& resolveTimeline, const std::set<std::string>& missing, bool exactAudioEnvelopes,
                         const DeliveryRunCallbacks& callbacks, const ExportBackend& backend) {
    backend.require();
    auto services = backend.composerServices();
    try {
        return TimelineComposer::build(timeline, pixelSize, std::move(resolveURL), TimelineComposer::noSourceSize(),
                                       resolveTimeline ? ResolveTimeline(resolveTimeline) : TimelineComposer::noTimeline(),
                                       missing, exactAudioEnvelopes, *services, [&callbacks] { return isCancelledNow(callbacks); });
    } catch (const CompositionCancelled&) {
        throw TaskCancelled();
    }
}

void checkExportRange(const Timeline& timeline, const FrameRange& range) { DeliveryRange::validate(timeline, range); }

CompositionRender renderOf(const ComposedTimeline& composed, const ExportBackend& backend, double width, double height, int64_t fps,
                           const std::optional<FrameRange>& range) {
    CompositionRender render;
    render.composition = composed.composition;
    render.videoComposition = composed.videoComposition;
    render.audioMix = composed.audioMix;
    render.frames = backend.frames();
    render.sound = backend.sound();
    render.compositor = backend.compositor();
    render.renderSize = {width, height};
    render.frameDuration = MediaTime(1, static_cast<std::int32_t>(fps));
    if (range) {
        render.start = MediaTime(range->start, static_cast<std::int32_t>(fps));
        render.frameCount = range->end - range->start;
    } else {
        render.frameCount = CompositionRender::framesIn(composed.composition->duration().seconds(), render.frameDuration);
    }
    return render;
}

DeliveryRunReport reportOf(const ComposedTimeline& composed, double width, double height) {
    DeliveryRunReport report;
    report.outputWidth = width;
    report.outputHeight = height;
    report.offlineMediaRefs = composed.offlineMediaRefs;
    report.unprocessableMediaRefs = composed.unprocessableMediaRefs;
    report.notes = composed.notes;
    return report;
}

std::optional<std::pair<double, double>> readDeliveredPictureSize(const std::filesystem::path& url, const ExportBackend& backend) {
    if (!backend.probe) return std::nullopt;
    try {
        const auto asset = backend.probe->load(url.string());
        const auto tracks = asset->tracks(platform::media::MediaType::video);
        if (tracks.empty()) return std::nullopt;
        const auto size = tracks.front()->display_size();
        if (!size) return std::nullopt;
        return std::make_pair(std::abs(size->width), std::abs(size->height));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {

// The picture size and the composed timeline a video delivery renders.
struct ComposedVideo {
    double width = 0;
    double height = 0;
    ComposedTimeline composed;
};

ComposedVideo composeVideo(const VideoDeliveryRequest& request, ResolveURL resolveURL, const DeliveryRunCallbacks& callbacks,
                           const ExportBackend& backend) {
    callbacks.checkCancellation();
    const Timeline& timeline = request.timeline;
    if (request.exportRange) checkExportRange(timeline, *request.exportRange);
    const auto [width, height] = outputSize(request.resolution, static_cast<double>(timeline.width), static_cast<double>(timeline.height));
    ComposedTimeline composed = compose(timeline, {width, height}, std::move(resolveURL), request.resolveTimeline,
                                        request.missingMediaRefs, request.exportRange.has_value(), callbacks, backend);
    callbacks.checkCancellation();
    return {width, height, std::move(composed)};
}

}  // namespace

DeliveryRunReport deliverVideo(const VideoDeliveryRequest& request, const DeliveryRunCallbacks& callbacks,
                               const ExportBackend& backend) {
    const ComposedVideo video = composeVideo(request, mediaURLTable(request.resolver), callbacks, backend);
    const auto& [width, height, composed] = video;
    const Timeline& timeline = request.timeline;
    const int64_t fps = timeline.fps;
    std::optional<FrameRange> range = request.exportRange;
    if (request.previewRange) {
        const FrameRange& preview = *request.previewRange;
        if (preview.start < 0 || preview.end <= preview.start || preview.end > timelineEndFrame(timeline.tracks) ||
            preview.end - preview.start > 15 * fps)
            throw DeliveryError(DeliveryError::Kind::invalidFormat);
        range = preview;
    }
    const auto fileType = descriptor(request.format).fileType;
    if (!fileType) throw DeliveryError(DeliveryError::Kind::invalidFormat);

    CompositionRender render = renderOf(composed, backend, width, height, fps, range);
    auto session = std::make_shared<CompositionExportSession>(render, videoEncoding(request.format, width, height, fps),
                                                              audioEncoding(request.format), backend.writers);
    runStagedDelivery(request.outputURL, request.overwriteExisting, request.preLandCheck, callbacks,
                      [&](const std::filesystem::path& staging, const CancellationToken&) {
                          auto run = ExportSessionRun::make(session, composed.trackMappings, {0.2, 5.0});
                          run->perform(staging, *fileType, callbacks);
                      });
    const auto size = readDeliveredPictureSize(request.outputURL, backend);
    return reportOf(composed, size ? size->first : width, size ? size->second : height);
}

PreparedAudioDelivery prepareAudioDelivery(const AudioDeliveryRequest& request, const DeliveryRunCallbacks& callbacks,
                                           const ExportBackend& backend) {
    const Timeline& timeline = request.timeline;
    const ComposedTimeline composed =
        compose(timeline, {static_cast<double>(timeline.width), static_cast<double>(timeline.height)}, mediaURLTable(request.resolver),
                request.resolveTimeline, request.missingMediaRefs, true, callbacks, backend);
    callbacks.checkCancellation();
    PreparedAudioDelivery prepared;
    prepared.composition = std::make_shared<const platform::media::Composition>(*composed.composition);
    prepared.audioMix = std::make_shared<const platform::media::AudioMix>(*composed.audioMix);
    prepared.report = reportOf(composed, 0, 0);
    return prepared;
}

DeliveryRunReport deliverHDRVideo(const VideoDeliveryRequest& request, const DeliveryRunCallbacks& callbacks,
                                  const ExportBackend& backend) {
    // Media whose file is gone gets no address, so the composer leaves it out.
    ResolveURL existing = [resolver = request.resolver](const std::string& ref) -> std::optional<std::string> {
        const auto url = resolver.existingAssetEntryFileURL(ref);
        if (!url) return std::nullopt;
        return url->string();
    };
    const ComposedVideo video = composeVideo(request, std::move(existing), callbacks, backend);
    const auto& [width, height, composed] = video;
    CompositionRender render = renderOf(composed, backend, width, height, request.timeline.fps, request.exportRange);
    const auto warnings = runStagedDeliveryReturning<std::vector<std::string>>(
        request.outputURL, request.overwriteExisting, request.preLandCheck, callbacks,
        [&](const std::filesystem::path& staging, const CancellationToken& token) {
            EditorLog::write(EditorLog::Level::info, "delivery",
                             "hdr export start size=" + std::to_string(static_cast<long long>(width)) + "x" +
                                 std::to_string(static_cast<long long>(height)) + " url=" + request.outputURL.filename().string());
            callbacks.setPhase(DeliveryPhase::exporting);
            return WideGamutWriter::exportMovie(render, staging, *backend.writers, callbacks.setProgress, token);
        });
    const auto size = readDeliveredPictureSize(request.outputURL, backend);
    DeliveryRunReport report = reportOf(composed, size ? size->first : width, size ? size->second : height);
    report.notes.insert(report.notes.end(), warnings.begin(), warnings.end());
    return report;
}

}  // namespace VideoDelivery

}  // namespace klavora::editor
