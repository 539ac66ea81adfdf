#pragma once
// The state of one delivery run, new for every job the queue runs. The run's body reports into it
// on the main thread; the queue reads it to settle the job.

#include "KlavoraEditor/persistence/packagefiles/PackageWriterReport.h"
#include "KlavoraEditor/persistence/store/CancellationToken.h"

#include <functional>
#include <optional>
#include <string>

namespace klavora::editor {

enum class DeliveryRunStage { idle, preparing, rendering, cancellationRequested, committed, failed, canceled };

class DeliveryService {
public:
    DeliveryRunStage stage = DeliveryRunStage::idle;
    double progress = 0;
    std::optional<std::string> error;
    std::optional<PackageWriterReport> projectReport;
    bool outputCommitted = false;
    // Shared with the run's background work, which stops at its next cancellation point.
    CancellationToken cancellation;

    std::function<void(bool exporting)> onPhaseChange;
    std::function<void(double)> onProgressChange;

    void beginRun() {
        progress = 0;
        error.reset();
        projectReport.reset();
        outputCommitted = false;
        stage = cancellation.isCancelled() ? DeliveryRunStage::cancellationRequested : DeliveryRunStage::preparing;
        if (onPhaseChange) onPhaseChange(false);
    }
    void reportProgress(double fraction) {
        progress = fraction;
        if (onProgressChange) onProgressChange(fraction);
    }
    void commitOutput() {
        outputCommitted = true;
        stage = DeliveryRunStage::committed;
    }
    void fail(const std::string& message) {
        error = message;
        if (!outputCommitted) stage = DeliveryRunStage::failed;
    }
};

}  // namespace klavora::editor
