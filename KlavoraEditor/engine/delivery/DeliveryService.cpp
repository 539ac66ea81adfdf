#include "KlavoraEditor/engine/delivery/DeliveryService.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {

bool DeliveryService::cancellationRequested() const {
    std::lock_guard lock(mutex_);
    return cancellationRequested_;
}

bool DeliveryService::outputCommitted() const {
    std::lock_guard lock(mutex_);
    return outputCommitted_;
}

void DeliveryService::beginRun() {
    exportSourceOutcome.reset();
    error.reset();
    mediaReport.reset();
    projectReport.reset();
    bool requested = false;
    {
        std::lock_guard lock(mutex_);
        outputCommitted_ = false;
        cancellationAction_ = nullptr;
        requested = cancellationRequested_;
    }
    progress = 0;
    stage = requested ? DeliveryRunStage::cancellationRequested : DeliveryRunStage::preparing;
    setProgress(0);
    if (onPhaseChange) onPhaseChange(DeliveryPhase::preparing);
}

void DeliveryService::setProgress(double fraction) {
    if (stage != DeliveryRunStage::committed && stage != DeliveryRunStage::failed && stage != DeliveryRunStage::canceled)
        progress = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    if (onProgressChange) onProgressChange(progress);
}

bool DeliveryService::requestCancellation() {
    std::function<void()> action;
    {
        std::lock_guard lock(mutex_);
        if (outputCommitted_) return false;
        cancellationRequested_ = true;
        action = cancellationAction_;
    }
    cancellation.cancel();
    stage = DeliveryRunStage::cancellationRequested;
    if (action) action();
    return true;
}

void DeliveryService::markOutputCommitted() {
    {
        std::lock_guard lock(mutex_);
        outputCommitted_ = true;
        cancellationAction_ = nullptr;
    }
    progress = 1;
    stage = DeliveryRunStage::committed;
}

bool DeliveryService::endRun(std::exception_ptr failure) {
    const bool committed = outputCommitted();
    if (isCancellation(failure)) {
        {
            std::lock_guard lock(mutex_);
            cancellationRequested_ = true;
        }
        if (!committed) stage = DeliveryRunStage::canceled;
        return true;
    }
    error = describe(failure);
    if (!committed) stage = DeliveryRunStage::failed;
    return false;
}

void DeliveryService::fail(const std::string& message) {
    error = message;
    if (!outputCommitted()) stage = DeliveryRunStage::failed;
}

std::function<void()> DeliveryService::preLandCheckWith(std::function<void()> ownCheck) const {
    if (!preLandCheck) return ownCheck;
    return [check = preLandCheck, ownCheck = std::move(ownCheck)] { check(ownCheck); };
}

void DeliveryService::post(std::function<void()> work) const {
    if (post_) {
        post_(std::move(work));
    } else {
        work();
    }
}

DeliveryRunCallbacks DeliveryService::makeRunCallbacks() {
    std::weak_ptr<DeliveryService> weak = weak_from_this();
    DeliveryRunCallbacks callbacks;
    callbacks.checkCancellation = [weak] {
        if (auto service = weak.lock(); service && service->cancellationRequested()) throw TaskCancelled();
    };
    callbacks.setPhase = [weak](DeliveryPhase phase) {
        auto service = weak.lock();
        if (!service) return;
        service->post([weak, phase] {
            auto s = weak.lock();
            if (!s) return;
            if (!s->cancellationRequested() && !s->outputCommitted())
                s->stage = phase == DeliveryPhase::exporting ? DeliveryRunStage::rendering : DeliveryRunStage::preparing;
            if (s->onPhaseChange) s->onPhaseChange(phase);
        });
    };
    callbacks.setProgress = [weak](double fraction) {
        auto service = weak.lock();
        if (!service) return;
        service->post([weak, fraction] {
            if (auto s = weak.lock()) s->setProgress(fraction);
        });
    };
    callbacks.installCancellation = [weak](std::function<void()> action) {
        auto service = weak.lock();
        if (!service) return;
        bool runNow = false;
        {
            std::lock_guard lock(service->mutex_);
            service->cancellationAction_ = action;
            runNow = service->cancellationRequested_;
        }
        if (runNow && action) action();
    };
    callbacks.clearCancellation = [weak] {
        if (auto service = weak.lock()) {
            std::lock_guard lock(service->mutex_);
            service->cancellationAction_ = nullptr;
        }
    };
    callbacks.markOutputCommitted = [weak] {
        auto service = weak.lock();
        if (!service) return;
        {
            std::lock_guard lock(service->mutex_);
            service->outputCommitted_ = true;
            service->cancellationAction_ = nullptr;
        }
        service->post([weak] {
            if (auto s = weak.lock()) s->markOutputCommitted();
        });
    };
    callbacks.exportSource = exportSource;
    callbacks.recordSourceOutcome = [weak](ExportSourceOutcome outcome) {
        auto service = weak.lock();
        if (!service) return;
        service->post([weak, outcome = std::move(outcome)] {
            if (auto s = weak.lock()) s->exportSourceOutcome = outcome;
        });
    };
    callbacks.sourceActivity = [weak] {
        auto service = weak.lock();
        if (!service) return;
        service->post([weak] {
            if (auto s = weak.lock(); s && s->onSourceActivity) s->onSourceActivity();
        });
    };
    return callbacks;
}

bool DeliveryService::isCancellation(std::exception_ptr failure) {
    if (!failure) return false;
    try {
        std::rethrow_exception(failure);
    } catch (const TaskCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

std::string DeliveryService::describe(std::exception_ptr failure) {
    if (!failure) return {};
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "The delivery failed.";
    }
}

}  // namespace klavora::editor
