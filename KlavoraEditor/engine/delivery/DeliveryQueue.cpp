#include "KlavoraEditor/engine/delivery/DeliveryQueue.h"

#include "KlavoraEditor/core/model/Uuid.h"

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
    return std::shared_ptr<DeliveryQueue>(new DeliveryQueue(std::move(post)));
}

DeliverySubmission DeliveryQueue::submit(Submission submission) {
    if (isDraining) throw DeliveryQueueError::draining();
    DeliveryJob job;
    job.id = makeUuidString();
    job.projectID = std::move(submission.projectID);
    job.filename = submission.outputURL.filename().string();
    job.source = submission.origin;
    job.outputURL = std::move(submission.outputURL);
    job.createdAt = DeliveryJob::Clock::now();
    job.warnings = std::move(submission.warnings);
    job.rendersFrames = submission.rendersFrames;
    return enqueue(std::move(job), std::move(submission.work));
}

DeliverySubmission DeliveryQueue::enqueue(DeliveryJob job, Work work) {
    if (isDraining) throw DeliveryQueueError::draining();
    const std::string id = job.id;
    ledger.record(std::move(job), kQueueLimit);
    operations[id] = std::move(work);
    startNextIfIdle();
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
    auto service = std::make_shared<DeliveryService>();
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
    service->onPhaseChange = [weak, jobID](bool exporting) {
        if (auto queue = weak.lock()) queue->ledger.updatePhase(jobID, exporting, DeliveryJob::Clock::now());
    };
    service->onProgressChange = [weak, jobID](double fraction) {
        if (auto queue = weak.lock()) queue->ledger.updateProgress(jobID, fraction, DeliveryJob::Clock::now());
    };
    auto finished = [weak, jobID, service] {
        auto queue = weak.lock();
        if (!queue) return;
        DeliveryJobStatus status = DeliveryJobStatus::failed;
        const DeliveryJob* current = queue->ledger.job(jobID);
        if (service->outputCommitted) {
            status = DeliveryJobStatus::completed;
        } else if (service->cancellation.isCancelled() ||
                   (current && current->status == DeliveryJobStatus::canceling)) {
            status = DeliveryJobStatus::canceled;
        } else if (!service->error) {
            service->fail("The delivery finished with nothing written.");
        }
        queue->settle(jobID, status, *service);
    };
    Work body = work->second;
    try {
        body(service, std::move(finished));
    } catch (const std::exception& error) {
        // A body that throws before handing off its work ends the job now.
        service->fail(error.what());
        settle(jobID, service->cancellation.isCancelled() ? DeliveryJobStatus::canceled : DeliveryJobStatus::failed,
               *service);
    }
}

void DeliveryQueue::settle(const std::string& jobID, DeliveryJobStatus status, const DeliveryService& service) {
    DeliveryJobSettlement settlement;
    settlement.status = status;
    settlement.progress = service.progress;
    settlement.error = service.error;
    settlement.projectReport = service.projectReport;
    if (!ledger.settle(jobID, settlement) && status == DeliveryJobStatus::failed) {
        settlement.status = DeliveryJobStatus::canceled;
        ledger.settle(jobID, settlement);
    }
    operations.erase(jobID);
    runningService_.reset();
    startNextIfIdle();
}

void DeliveryQueue::cancel(const std::string& jobID) {
    DeliveryJob* job = ledger.job(jobID);
    if (!job) return;
    const auto status = next(job->status, DeliveryJobEvent::cancel);
    if (!status) return;
    job->status = *status;
    if (*status == DeliveryJobStatus::canceled) {
        std::erase(ledger.waitingOrder, jobID);
        operations.erase(jobID);
        return;
    }
    if (ledger.activeJobID == jobID && runningService_) {
        runningService_->cancellation.cancel();
        runningService_->stage = DeliveryRunStage::cancellationRequested;
    }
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
