#include "KlavoraEditor/app/DeliverySetup.h"

#include "KlavoraEditor/engine/composer/DefaultComposerServices.h"
#include "KlavoraEditor/engine/delivery/DeliveryAnalyticsRun.h"
#include "KlavoraEditor/engine/delivery/DeliveryQueue.h"
#include "KlavoraEditor/engine/delivery/ExportDestinationGuard.h"
#include "KlavoraEditor/engine/delivery/SharedOutputReservation.h"
#include "KlavoraEditor/engine/export/OutputSurveys.h"
#include "KlavoraEditor/engine/export/SessionExports.h"
#include "KlavoraEditor/engine/render/FrameCompositor.h"
#include "KlavoraEditor/persistence/document/ProjectDocument.h"
#include "KlavoraEditor/server/runtime/EditorLaunch.h"
#include "KlavoraEditor/server/runtime/ProductMetrics.h"
#include "platform/loudness/ffmpeg/ffmpeg_audio_reader.h"
#include "platform/media/ffmpeg/ffmpeg_asset_loader.h"
#include "platform/media/ffmpeg/ffmpeg_audio_source.h"
#include "platform/media/ffmpeg/ffmpeg_frame_source.h"
#include "platform/media/ffmpeg/ffmpeg_movie_writer.h"

#include <map>

namespace klavora::editor {

const ExportBackend& programExportBackend() {
    static const ExportBackend backend = [] {
        ExportBackend b;
        const auto derived = EditorUserHome::cachesDirectory() / "derived-media";
        b.composerServices = [derived] {
            std::error_code ignored;
            std::filesystem::create_directories(derived, ignored);
            return std::make_shared<DefaultComposerServices>(derived.string());
        };
        b.frames = [] { return std::make_shared<platform::media::ffmpeg::FfmpegFrameSource>(); };
        b.sound = [] { return std::make_shared<platform::media::ffmpeg::FfmpegAudioSource>(); };
        // Titles are drawn once a text engine is installed in the compositor.
        auto workers = std::make_shared<render::TileWorkers>();
        b.compositor = [workers] { return std::make_shared<render::FrameCompositor>(workers); };
        b.writers = std::make_shared<platform::media::ffmpeg::FfmpegMovieWriterFactory>();
        b.probe = std::make_shared<platform::media::ffmpeg::FfmpegAssetLoader>();
        b.audioReaders = [](const std::string& path, double start, unsigned channels) {
            return platform::loudness::openFfmpegAudioReader(path, start, channels);
        };
        return b;
    }();
    return backend;
}

void installDelivery(std::function<std::vector<ProjectDocument*>()> openDocuments) {
    DeliveryQueue::shared()->checkLane->analyzers = standardCheckAnalyzers(programExportBackend());
    SessionExports::installedBackend() = programExportBackend();
    const auto environment = EditorLaunch::processEnvironment();
    SharedOutputReservation::processFolder() =
        SharedOutputReservation::folder(environment,
                                        EditorUserHome::applicationSupportDirectory(), false, kMainApplicationIdentifier);
    DeliveryAnalyticsRun::recorder() = [](const std::string& event, const nlohmann::json& properties) {
        ProductMetrics::Recorder::shared().record(event, properties);
    };
    DeliveryAnalyticsRun::bucketedCount() = [](double milliseconds) { return ProductMetrics::bucketMilliseconds(milliseconds); };
    ExportDestinationGuard::openProjectDocuments() = [openDocuments = std::move(openDocuments)] {
        std::vector<ExportDestinationGuard::OpenProject> open;
        for (ProjectDocument* document : openDocuments()) {
            ExportDestinationGuard::OpenProject project;
            project.displayName = document->displayName();
            project.fileURL = document->fileURL();
            project.mediaNamed = [assets = document->sessionModel().mediaAssets](const std::filesystem::path& destination)
                -> std::optional<std::string> {
                for (const auto& asset : assets)
                    if (ExportDestinationGuard::sameFile(asset.url, destination)) return asset.name;
                return std::nullopt;
            };
            open.push_back(std::move(project));
        }
        return open;
    };
}

}  // namespace klavora::editor
