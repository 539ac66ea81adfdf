// Steering the queue after submission: cancelling, removing finished jobs, dismissing or stopping
// a job's check, the shutdown drain and the liveness question the shell's state report asks.

#include "KlavoraEditor/engine/delivery/DeliveryQueue.h"

#include <thread>

namespace klavora::editor {

bool DeliveryQueue::cancel(const std::string& jobID) {
    DeliveryJob* job = ledger.job(jobID);
    if (!job || !isActive(job->status)) return false;
    if (job->status == DeliveryJobStatus::canceling) return true;
    if (job->status == DeliveryJobStatus::waiting) {
        operations.erase(jobID);
        checkPlans.erase(jobID);
        return ledger.cancel(jobID);
    }
    if (runningService_ && ledger.activeJobID == jobID && !runningService_->requestCancellation()) return false;
    return ledger.cancel(jobID);
}

void DeliveryQueue::dismiss(const std::string& jobID) {
    const DeliveryJob* job = ledger.job(jobID);
    if (!job || isActive(job->status)) return;
    checkLane->cancel(jobID);
    ledger.removeFinished(jobID);
}

void DeliveryQueue::clearFinished(const std::string& projectID) {
    for (const auto& job : ledger.jobsForProject(projectID))
        if (!isActive(job.status)) checkLane->cancel(job.id);
    ledger.removeFinishedOfProject(projectID);
}

DeliveryCheckDismissal DeliveryQueue::dismissFindings(const std::string& jobID, const std::optional<std::set<std::string>>& ids) {
    using Kind = DeliveryCheckDismissal::Kind;
    const DeliveryJob* job = ledger.job(jobID);
    if (!job || !job->check) return {Kind::noCheck};
    if (job->check->isWaitingOrRunning()) {
        if (ids) return {Kind::checkNotFinished};
        checkLane->cancel(jobID);
        ledger.attachCheck(DeliveryCheckState::canceled(), jobID);
        return {Kind::checkStopped};
    }
    return ledger.dismissFindings(ids, jobID);
}

void DeliveryQueue::beginDrain() {
    isDraining = true;
    checkLane->cancelAll();
    for (const auto& id : std::vector<std::string>(ledger.waitingOrder)) {
        operations.erase(id);
        checkPlans.erase(id);
        ledger.cancel(id);
    }
    if (ledger.activeJobID) cancel(*ledger.activeJobID);
}

void DeliveryQueue::drain(std::chrono::milliseconds timeout, const std::function<void()>& pump) {
    beginDrain();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (!ledger.hasUnfinishedJob()) {
            isDraining = false;
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            isDraining = false;
            throw DeliveryQueueError::shutdownTimedOut();
        }
        if (pump) pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

bool DeliveryQueue::exportsInProgress(DeliveryJob::Clock::time_point now) const {
    if (!ledger.activeJobID) return false;
    const DeliveryJob* job = ledger.job(*ledger.activeJobID);
    return job && job->isLive(now);
}

}  // namespace klavora::editor
