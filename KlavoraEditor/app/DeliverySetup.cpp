#include "KlavoraEditor/app/DeliverySetup.h"

#include "KlavoraEditor/engine/delivery/DeliveryAnalyticsRun.h"
#include "KlavoraEditor/engine/delivery/DeliveryQueue.h"
#include "KlavoraEditor/engine/delivery/ExportDestinationGuard.h"
#include "KlavoraEditor/engine/delivery/SharedOutputReservation.h"
#include "KlavoraEditor/engine/export/OutputSurveys.h"
#include "KlavoraEditor/engine/export/SessionExports.h"
#include "KlavoraEditor/engine/export/ffmpeg/FfmpegExportBackend.h"
#include "KlavoraEditor/persistence/document/ProjectDocument.h"
#include "KlavoraEditor/server/runtime/EditorLaunch.h"
#include "KlavoraEditor/server/runtime/ProductMetrics.h"

#include <map>

namespace klavora::editor {

const ExportBackend& programExportBackend() {
    static const ExportBackend backend = ffmpegExportBackend(EditorUserHome::cachesDirectory() / "derived-media");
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
