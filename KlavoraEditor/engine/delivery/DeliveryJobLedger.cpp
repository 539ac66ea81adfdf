#include "KlavoraEditor/engine/delivery/DeliveryJobLedger.h"

#include "KlavoraEditor/persistence/store/CancellationToken.h"

#include <algorithm>

namespace klavora::editor {

const DeliveryJob* DeliveryJobLedger::job(const std::string& id) const {
    auto found = std::find_if(jobs.begin(), jobs.end(), [&](const DeliveryJob& job) { return job.id == id; });
    return found == jobs.end() ? nullptr : &*found;
}

DeliveryJob* DeliveryJobLedger::job(const std::string& id) {
    return const_cast<DeliveryJob*>(static_cast<const DeliveryJobLedger*>(this)->job(id));
}

void DeliveryJobLedger::record(DeliveryJob job, int limit) {
    const std::string key = destinationKey(job.outputURL);
    int active = 0;
    for (const auto& other : jobs) {
        if (!isActive(other.status)) continue;
        if (destinationKey(other.outputURL) == key) throw DeliveryQueueError::destinationInUse(job.filename);
        ++active;
    }
    if (active >= limit) throw DeliveryQueueError::queueFull(limit);
    waitingOrder.push_back(job.id);
    jobs.push_back(std::move(job));
}

std::optional<std::string> DeliveryJobLedger::startNext(DeliveryJob::Clock::time_point now) {
    if (activeJobID) return std::nullopt;
    while (!waitingOrder.empty()) {
        const std::string id = waitingOrder.front();
        waitingOrder.erase(waitingOrder.begin());
        DeliveryJob* candidate = job(id);
        if (!candidate) continue;
        const auto started = next(candidate->status, DeliveryJobEvent::prepare);
        if (!started) continue;
        candidate->status = *started;
        candidate->startedAt = now;
        activeJobID = id;
        return id;
    }
    return std::nullopt;
}

void DeliveryJobLedger::updatePhase(const std::string& id, bool exporting, DeliveryJob::Clock::time_point now) {
    DeliveryJob* target = job(id);
    if (!target) return;
    const auto status = next(target->status, exporting ? DeliveryJobEvent::exportFrames : DeliveryJobEvent::prepare);
    if (!status) return;
    if (target->status == DeliveryJobStatus::preparing && *status == DeliveryJobStatus::exporting) {
        target->progressChangedAt = now;
    }
    target->status = *status;
}

void DeliveryJobLedger::updateProgress(const std::string& id, double progress, DeliveryJob::Clock::time_point now) {
    DeliveryJob* target = job(id);
    if (!target || !isActive(target->status)) return;
    const double clamped = std::clamp(progress, 0.0, 1.0);
    if (clamped != target->progress || !target->progressChangedAt) target->progressChangedAt = now;
    target->progress = clamped;
}

bool DeliveryJobLedger::settle(const std::string& id, const DeliveryJobSettlement& settlement) {
    DeliveryJob* target = job(id);
    if (!target) return false;
    DeliveryJobEvent event = DeliveryJobEvent::fail;
    if (settlement.status == DeliveryJobStatus::completed) event = DeliveryJobEvent::complete;
    if (settlement.status == DeliveryJobStatus::canceled) event = DeliveryJobEvent::cancelled;
    const auto status = next(target->status, event);
    if (!status) return false;
    target->status = *status;
    target->progress = std::clamp(settlement.progress, 0.0, 1.0);
    target->error = settlement.error;
    if (settlement.projectReport) {
        target->klavoraReport = settlement.projectReport;
        target->warnings = settlement.projectReport->warnings();
    }
    if (activeJobID == id) activeJobID.reset();
    std::erase(waitingOrder, id);
    // Keep at most the retention limit of finished jobs, dropping the oldest.
    std::size_t finished = static_cast<std::size_t>(
        std::count_if(jobs.begin(), jobs.end(), [](const DeliveryJob& job) { return !isActive(job.status); }));
    for (auto it = jobs.begin(); finished > finishedRetentionLimit && it != jobs.end();) {
        if (!isActive(it->status)) {
            it = jobs.erase(it);
            --finished;
        } else {
            ++it;
        }
    }
    return true;
}

void DeliveryJobLedger::checkDestination(const std::string& id) const {
    const DeliveryJob* target = job(id);
    if (!target || !isActive(target->status)) throw TaskCancelled();
    const std::string key = destinationKey(target->outputURL);
    for (const auto& other : jobs) {
        if (other.id != id && isActive(other.status) && destinationKey(other.outputURL) == key) {
            throw DeliveryQueueError::destinationInUse(target->filename);
        }
    }
}

bool DeliveryJobLedger::hasUnfinishedJob() const {
    return std::any_of(jobs.begin(), jobs.end(), [](const DeliveryJob& job) { return isActive(job.status); });
}

}  // namespace klavora::editor
