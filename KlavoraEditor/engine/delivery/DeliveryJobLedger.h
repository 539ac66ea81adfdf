#pragma once
// Every delivery job of the editor, the one that runs and the order of those waiting. Only the
// ledger changes a job's status, and only through the transitions of DeliveryJobStatus.

#include "KlavoraEditor/engine/delivery/DeliveryJob.h"

#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

struct DeliveryJobSettlement {
    DeliveryJobStatus status = DeliveryJobStatus::failed;
    double progress = 0;
    std::optional<std::string> error;
    std::optional<PackageWriterReport> projectReport;
};

struct DeliveryJobLedger {
    std::vector<DeliveryJob> jobs;
    std::optional<std::string> activeJobID;
    std::vector<std::string> waitingOrder;
    std::size_t finishedRetentionLimit = 200;

    const DeliveryJob* job(const std::string& id) const;
    DeliveryJob* job(const std::string& id);
    // Appends the job; refuses a destination an active job writes, and more than `limit` active jobs.
    void record(DeliveryJob job, int limit = 16);
    // Makes the next waiting job that accepts `prepare` the active one; its id, none when a job runs
    // or none waits.
    std::optional<std::string> startNext(DeliveryJob::Clock::time_point now);
    void updatePhase(const std::string& id, bool exporting, DeliveryJob::Clock::time_point now);
    void updateProgress(const std::string& id, double progress, DeliveryJob::Clock::time_point now);
    // Applies the settlement's status; false when the job is unknown or refuses it.
    bool settle(const std::string& id, const DeliveryJobSettlement& settlement);
    // Throws a cancellation when the job is gone or finished, and destinationInUse when another active
    // job writes the same place.
    void checkDestination(const std::string& id) const;
    bool hasUnfinishedJob() const;
};

}  // namespace klavora::editor
