#include "KlavoraEditor/engine/delivery/DeliveryJobLedger.h"

#include "KlavoraEditor/persistence/store/CancellationToken.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {

const DeliveryJob* DeliveryJobLedger::job(const std::string& id) const {
    auto found = std::find_if(jobs.begin(), jobs.end(), [&](const DeliveryJob& job) { return job.id == id; });
    return found == jobs.end() ? nullptr : &*found;
}

DeliveryJob* DeliveryJobLedger::job(const std::string& id) {
    return const_cast<DeliveryJob*>(static_cast<const DeliveryJobLedger*>(this)->job(id));
}

std::vector<DeliveryJob> DeliveryJobLedger::jobsForProject(const std::string& projectID) const {
    std::vector<DeliveryJob> found;
    for (const auto& job : jobs)
        if (job.projectID == projectID) found.push_back(job);
    return found;
}

bool DeliveryJobLedger::hasUnfinishedJob() const {
    return std::any_of(jobs.begin(), jobs.end(), [](const DeliveryJob& job) { return isActive(job.status); });
}

std::size_t DeliveryJobLedger::unfinishedCount() const {
    return static_cast<std::size_t>(
        std::count_if(jobs.begin(), jobs.end(), [](const DeliveryJob& job) { return isActive(job.status); }));
}

bool DeliveryJobLedger::isDestinationBusy(const std::filesystem::path& output) const {
    if (!hasUnfinishedJob()) return false;
    const std::string key = destinationKey(output);
    return std::any_of(jobs.begin(), jobs.end(), [&](const DeliveryJob& job) {
        return isActive(job.status) && destinationKey(job.outputURL) == key;
    });
}

void DeliveryJobLedger::record(DeliveryJob job, int limit) {
    if (isDestinationBusy(job.outputURL)) throw DeliveryQueueError::destinationInUse(job.filename);
    if (unfinishedCount() >= static_cast<std::size_t>(limit)) throw DeliveryQueueError::queueFull(limit);
    waitingOrder.push_back(job.id);
    jobs.push_back(std::move(job));
}

std::optional<std::string> DeliveryJobLedger::startNext(Clock::time_point now) {
    if (activeJobID) return std::nullopt;
    while (!waitingOrder.empty()) {
        const std::string id = waitingOrder.front();
        waitingOrder.erase(waitingOrder.begin());
        if (!apply(DeliveryJobEvent::prepare, id)) continue;
        job(id)->startedAt = now;
        activeJobID = id;
        return id;
    }
    return std::nullopt;
}

bool DeliveryJobLedger::apply(DeliveryJobEvent event, const std::string& id) {
    DeliveryJob* target = job(id);
    if (!target) return false;
    const auto status = next(target->status, event);
    if (!status) return false;
    target->status = *status;
    return true;
}

bool DeliveryJobLedger::cancel(const std::string& id) {
    DeliveryJob* target = job(id);
    if (!target || !isActive(target->status)) return false;
    const bool wasWaiting = target->status == DeliveryJobStatus::waiting;
    if (!apply(DeliveryJobEvent::cancel, id)) return false;
    if (wasWaiting) {
        std::erase(waitingOrder, id);
        pruneFinished();
    }
    return true;
}

void DeliveryJobLedger::setPhase(const std::string& id, bool exporting, Clock::time_point now) {
    DeliveryJob* target = job(id);
    if (!target || target->status == DeliveryJobStatus::canceling) return;
    const bool wasPreparing = target->status == DeliveryJobStatus::preparing;
    if (!apply(exporting ? DeliveryJobEvent::exportFrames : DeliveryJobEvent::prepare, id)) return;
    if (wasPreparing && exporting && target->status == DeliveryJobStatus::exporting) target->progressChangedAt = now;
}

void DeliveryJobLedger::setProgress(const std::string& id, double progress, Clock::time_point now) {
    DeliveryJob* target = job(id);
    if (!target || !isActive(target->status)) return;
    const double clamped = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
    if (clamped != target->progress || !target->progressChangedAt) target->progressChangedAt = now;
    target->progress = clamped;
}

void DeliveryJobLedger::touch(const std::string& id, Clock::time_point now) {
    DeliveryJob* target = job(id);
    if (target && (target->status == DeliveryJobStatus::preparing || target->status == DeliveryJobStatus::exporting))
        target->progressChangedAt = now;
}

bool DeliveryJobLedger::settle(const std::string& id, const DeliveryJobSettlement& settlement) {
    DeliveryJob* target = job(id);
    if (!target) return false;
    DeliveryJobEvent event;
    switch (settlement.status) {
    case DeliveryJobStatus::completed: event = DeliveryJobEvent::complete; break;
    case DeliveryJobStatus::failed: event = DeliveryJobEvent::fail; break;
    case DeliveryJobStatus::canceled: event = DeliveryJobEvent::cancelled; break;
    default: return false;
    }
    if (!apply(event, id)) return false;
    target->progress = settlement.status == DeliveryJobStatus::completed
                           ? 1.0
                           : (std::isnan(settlement.progress) ? 0.0 : std::clamp(settlement.progress, 0.0, 1.0));
    target->error = settlement.error;
    target->sourceRecord = settlement.sourceRecord;
    applyReports(*target, settlement);
    if (settlement.sourceRecord && settlement.sourceRecord->message) target->warnings.push_back(*settlement.sourceRecord->message);
    if (activeJobID == id) activeJobID.reset();
    std::erase(waitingOrder, id);
    pruneFinished();
    return true;
}

bool DeliveryJobLedger::attachCheck(const DeliveryCheckState& state, const std::string& id) {
    DeliveryJob* target = job(id);
    if (!target || target->status != DeliveryJobStatus::completed) return false;
    if (target->check && !target->check->isWaitingOrRunning()) return false;
    target->check = state;
    return true;
}

void DeliveryJobLedger::checkDestination(const std::string& id) const {
    const DeliveryJob* target = job(id);
    if (!target || !isActive(target->status)) throw TaskCancelled();
    const std::string key = destinationKey(target->outputURL);
    for (const auto& other : jobs) {
        if (other.id != id && isActive(other.status) && destinationKey(other.outputURL) == key)
            throw DeliveryQueueError::destinationInUse(target->filename);
    }
}

void DeliveryJobLedger::pruneFinished() {
    std::size_t finished = jobs.size() - unfinishedCount();
    for (auto it = jobs.begin(); finished > finishedRetentionLimit && it != jobs.end();) {
        if (!isActive(it->status)) {
            it = jobs.erase(it);
            --finished;
        } else {
            ++it;
        }
    }
}

void DeliveryJobLedger::removeFinished(const std::string& jobID) {
    std::erase_if(jobs, [&](const DeliveryJob& job) { return job.id == jobID && !isActive(job.status); });
}

void DeliveryJobLedger::removeFinishedOfProject(const std::string& projectID) {
    std::erase_if(jobs, [&](const DeliveryJob& job) { return job.projectID == projectID && !isActive(job.status); });
}

DeliveryCheckDismissal DeliveryJobLedger::dismissFindings(const std::optional<std::set<std::string>>& ids,
                                                          const std::string& jobID) {
    using Kind = DeliveryCheckDismissal::Kind;
    DeliveryJob* target = job(jobID);
    if (!target || !target->check) return {Kind::noCheck};
    if (target->check->isWaitingOrRunning()) return {Kind::checkNotFinished};
    auto* finished = std::get_if<DeliveryCheckState::Finished>(&target->check->value);
    if (!finished) return {Kind::dismissed, 0};
    auto& findings = finished->report.findings;
    if (ids) {
        std::vector<std::string> unknown;
        for (const auto& id : *ids) {
            if (std::none_of(findings.begin(), findings.end(), [&](const DeliveryCheckFinding& f) { return f.id == id; }))
                unknown.push_back(id);
        }
        if (!unknown.empty()) return {Kind::unknownFindings, 0, unknown};
    }
    int changed = 0;
    for (auto& finding : findings) {
        if (finding.dismissed || (ids && !ids->count(finding.id))) continue;
        finding.dismissed = true;
        ++changed;
    }
    return {Kind::dismissed, changed};
}

}  // namespace klavora::editor
