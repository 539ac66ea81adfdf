#include "KlavoraEditor/engine/delivery/DeliveryProjectCopy.h"

#include "KlavoraEditor/persistence/packagefiles/ProjectPackageWriter.h"

#include <thread>

namespace klavora::editor {

DeliveryQueue::Work DeliveryProjectCopy::work(std::weak_ptr<DeliveryQueue> weakQueue, const std::string& jobID) const {
    return [copy = *this, weakQueue, jobID](std::shared_ptr<DeliveryService> service, std::function<void()> finished) {
        auto queue = weakQueue.lock();
        if (!queue) throw TaskCancelled();
        service->beginRun();
        const auto publishCheck = queue->checkBeforePublish(jobID, copy.destinationCheck);
        ProjectPackageWriter::Options options;
        options.cancellation = service->cancellation;
        options.progress = [weakQueue, service](double fraction) {
            if (auto queue = weakQueue.lock()) queue->post([service, fraction] { service->setProgress(fraction); });
        };
        // Sources are verified last, as close to publishing as possible.
        options.beforePublish = [verify = copy.verify, publishCheck] {
            publishCheck();
            if (verify) verify();
        };
        std::thread([copy, options = std::move(options), weakQueue, service, finished = std::move(finished)]() mutable {
            std::optional<PackageWriterReport> report;
            std::string failure;
            bool cancelled = false;
            try {
                report = ProjectPackageWriter::collect(copy.project, copy.library, copy.generationLog, copy.shotCatalog,
                                                       copy.sourcePackage, copy.destination, copy.replaceExisting,
                                                       std::move(options));
            } catch (const TaskCancelled&) {
                cancelled = true;
            } catch (const std::exception& error) {
                failure = error.what();
                if (failure.empty()) failure = "The editable copy could not be written.";
            }
            auto queue = weakQueue.lock();
            if (!queue) return;
            queue->post([service, report = std::move(report), failure, cancelled, finished = std::move(finished)] {
                if (report) {
                    service->projectReport = report;
                    service->markOutputCommitted();
                } else if (cancelled) {
                    service->endRun(std::make_exception_ptr(TaskCancelled()));
                } else if (!failure.empty()) {
                    service->fail(failure);
                }
                finished();
            });
        }).detach();
    };
}

}  // namespace klavora::editor
