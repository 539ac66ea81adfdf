#include "KlavoraEditor/engine/delivery/DeliveryQueue.h"

#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/core/model/Uuid.h"
#include "KlavoraEditor/engine/delivery/DeliveryCheckFindings.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <future>

namespace klavora::editor {

namespace {

bool onApplicationThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace

std::shared_ptr<DeliveryQueue> DeliveryQueue::shared() {
    static const std::shared_ptr<DeliveryQueue> queue = create([](std::function<void()> work) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) {
            work();
            return;
        }
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
    });
    return queue;
}

std::shared_ptr<DeliveryQueue> DeliveryQueue::create(Post post) {
    std::shared_ptr<DeliveryQueue> queue(new DeliveryQueue(std::move(post)));
    std::weak_ptr<DeliveryQueue> weak = queue;
    queue->checkLane->isExportActive = [weak] {
        auto strong = weak.lock();
        return strong && strong->ledger.activeJobID.has_value();
    };
    queue->checkLane->onUpdate = [weak](const std::string& jobID, const DeliveryCheckState& state) {
        auto strong = weak.lock();
        return strong && strong->ledger.attachCheck(state, jobID);
    };
    return queue;
}

DeliveryQueue::DeliveryQueue(Post post) : post_(std::move(post)) { checkLane = DeliveryCheckLane::create(post_); }

DeliverySubmission DeliveryQueue::submit(Submission submission) {
    if (submission.preflight) submission.preflight();
    if (isDraining) throw DeliveryQueueError::draining();
    DeliveryJob job;
    job.id = makeUuidString();
    job.projectID = std::move(submission.projectID);
    job.filename = submission.outputURL.filename().string();
    job.source = submission.origin;
    job.outputURL = std::move(submission.outputURL);
    job.createdAt = DeliveryJob::Clock::now();
    job.warnings = std::move(submission.warnings);
    job.mediaDetails = std::move(submission.mediaDetails);
    job.rendersFrames = submission.rendersFrames;
    const std::string id = job.id;
    const std::filesystem::path output = job.outputURL;
    ledger.record(std::move(job), kQueueLimit);
    // The new export replaces the file an older check may still be reading.
    const std::string key = destinationKey(output);
    for (const auto& checked : checkLane->queuedJobIDs()) {
        const DeliveryJob* other = ledger.job(checked);
        if (other && destinationKey(other->outputURL) == key) checkLane->cancel(checked);
    }
    if (submission.checkPlan) checkPlans[id] = std::move(*submission.checkPlan);
    operations[id] = std::move(submission.work);
    startNextIfIdle();
    return receiptFor(id);
}

DeliverySubmission DeliveryQueue::enqueue(DeliveryJob job, Work work) {
    if (isDraining) throw DeliveryQueueError::draining();
    const std::string id = job.id;
    ledger.record(std::move(job), kQueueLimit);
    operations[id] = std::move(work);
    startNextIfIdle();
    return receiptFor(id);
}

DeliverySubmission DeliveryQueue::receiptFor(const std::string& id) const {
    DeliverySubmission receipt;
    receipt.jobID = id;
    receipt.started = ledger.activeJobID == id;
    const auto& order = ledger.waitingOrder;
    const auto found = std::find(order.begin(), order.end(), id);
    receipt.queuePosition = found == order.end() ? 0 : static_cast<int>(found - order.begin()) + 1;
    return receipt;
}

void DeliveryQueue::startNextIfIdle() {
    const auto started = ledger.startNext(DeliveryJob::Clock::now());
    if (!started) return;
    std::weak_ptr<DeliveryQueue> weak = weak_from_this();
    post_([weak, id = *started] {
        if (auto queue = weak.lock()) queue->run(id);
    });
}

void DeliveryQueue::run(const std::string& jobID) {
    if (ledger.activeJobID != jobID) return;
    auto service = std::make_shared<DeliveryService>(post_);
    const auto work = operations.find(jobID);
    if (work == operations.end() || !work->second) {
        service->fail("The delivery work could not be restored.");
        settle(jobID, DeliveryJobStatus::failed, *service);
        return;
    }
    runningService_ = service;
    const DeliveryJob* job = ledger.job(jobID);
    if (job && job->status == DeliveryJobStatus::canceling) {
        settle(jobID, DeliveryJobStatus::canceled, *service);
        return;
    }
    std::weak_ptr<DeliveryQueue> weak = weak_from_this();
    service->preLandCheck = [weak, jobID](const std::function<void()>& ownCheck) {
        auto queue = weak.lock();
        if (!queue) throw TaskCancelled();
        const auto check = queue->checkBeforePublish(jobID, ownCheck);
        queue.reset();
        check();
    };
    service->onPhaseChange = [weak, jobID](DeliveryPhase phase) {
        if (auto queue = weak.lock())
            queue->ledger.setPhase(jobID, phase == DeliveryPhase::exporting, DeliveryJob::Clock::now());
    };
    service->onProgressChange = [weak, jobID](double fraction) {
        if (auto queue = weak.lock()) queue->ledger.setProgress(jobID, fraction, DeliveryJob::Clock::now());
    };
    service->onSourceActivity = [weak, jobID] {
        if (auto queue = weak.lock()) queue->ledger.touch(jobID, DeliveryJob::Clock::now());
    };
    auto finished = [weak, jobID, service] {
        auto queue = weak.lock();
        if (!queue) return;
        DeliveryJobStatus status = DeliveryJobStatus::failed;
        const DeliveryJob* current = queue->ledger.job(jobID);
        if (service->outputCommitted()) {
            status = DeliveryJobStatus::completed;
        } else if (service->cancellationRequested() || (current && current->status == DeliveryJobStatus::canceling)) {
            status = DeliveryJobStatus::canceled;
        } else if (!service->error) {
            service->fail("The delivery finished with nothing written.");
        }
        queue->settle(jobID, status, *service);
    };
    Work body = work->second;
    try {
        body(service, std::move(finished));
    } catch (...) {
        // A body that throws before handing off its work ends the job now.
        const bool cancelled = service->endRun(std::current_exception());
        settle(jobID, cancelled ? DeliveryJobStatus::canceled : DeliveryJobStatus::failed, *service);
    }
}

void DeliveryQueue::settle(const std::string& jobID, DeliveryJobStatus status, const DeliveryService& service) {
    const DeliveryJob* before = ledger.job(jobID);
    const std::optional<DeliveryJob> remembered = before ? std::optional<DeliveryJob>(*before) : std::nullopt;
    DeliveryJobSettlement settlement;
    settlement.status = status;
    settlement.progress = service.progress;
    settlement.error = service.error;
    settlement.mediaReport = service.mediaReport;
    settlement.projectReport = service.projectReport;
    settlement.sourceRecord = service.exportSourceOutcome;
    if (!ledger.settle(jobID, settlement) && status == DeliveryJobStatus::failed) {
        settlement.status = DeliveryJobStatus::canceled;
        ledger.settle(jobID, settlement);
    }
    operations.erase(jobID);
    runningService_.reset();
    const DeliveryJob* after = ledger.job(jobID);
    const DeliveryJobStatus settled = after ? after->status : status;
    if (remembered && remembered->source == DeliveryJobOrigin::agent) {
        if (settled == DeliveryJobStatus::failed && notifications.exportFailed) {
            notifications.exportFailed(remembered->filename, service.error.value_or("The delivery did not finish"));
        } else if (settled == DeliveryJobStatus::completed && notifications.exportFinished) {
            std::optional<std::pair<double, double>> size;
            if (service.mediaReport) size = std::make_pair(service.mediaReport->outputWidth, service.mediaReport->outputHeight);
            const std::size_t warnings = after ? after->warningCount(service.mediaReport) : 0;
            notifications.exportFinished(remembered->filename, remembered->outputURL, size, warnings);
        }
    }
    startNextIfIdle();
    handOffCheck(jobID, settled, service);
}

void DeliveryQueue::handOffCheck(const std::string& jobID, DeliveryJobStatus status, const DeliveryService& service) {
    const auto found = checkPlans.find(jobID);
    if (found == checkPlans.end()) return;
    DeliveryCheckPlan plan = std::move(found->second);
    checkPlans.erase(found);
    const DeliveryJob* job = ledger.job(jobID);
    if (status != DeliveryJobStatus::completed || !job) return;
    DeliveryCheckLane::Work work;
    work.jobID = jobID;
    work.outputURL = job->outputURL;
    work.structural = service.mediaReport
                          ? structuralFindings(plan, service.mediaReport->offlineMediaRefs, service.mediaReport->unprocessableMediaRefs)
                          : structuralFindings(plan, {}, {});
    work.plan = std::move(plan);
    checkLane->submit(std::move(work));
}

std::function<void()> DeliveryQueue::checkBeforePublish(const std::string& jobID, std::function<void()> ownCheck) {
    std::weak_ptr<DeliveryQueue> weak = weak_from_this();
    return [weak, jobID, ownCheck = std::move(ownCheck)] {
        auto onMain = [weak, jobID, ownCheck] {
            if (ownCheck) ownCheck();
            auto queue = weak.lock();
            if (!queue) throw TaskCancelled();
            queue->ledger.checkDestination(jobID);
        };
        auto queue = weak.lock();
        if (!queue) throw TaskCancelled();
        if (onApplicationThread()) {
            queue.reset();
            onMain();
            return;
        }
        auto answer = std::make_shared<std::promise<void>>();
        auto future = answer->get_future();
        queue->post([onMain, answer] {
            try {
                onMain();
                answer->set_value();
            } catch (...) {
                answer->set_exception(std::current_exception());
            }
        });
        queue.reset();
        future.get();
    };
}

}  // namespace klavora::editor
