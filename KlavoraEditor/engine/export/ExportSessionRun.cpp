#include "KlavoraEditor/engine/export/ExportSessionRun.h"

#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/persistence/store/CancellationToken.h"

#include <map>
#include <thread>

namespace klavora::editor {

namespace {

std::mutex& abandonedLock() {
    static std::mutex lock;
    return lock;
}

std::map<const ExportSessionRun*, std::shared_ptr<ExportSessionRun>>& abandonedRuns() {
    static std::map<const ExportSessionRun*, std::shared_ptr<ExportSessionRun>> runs;
    return runs;
}

}  // namespace

std::shared_ptr<ExportSessionRun> ExportSessionRun::make(std::shared_ptr<ExportSessionControl> control, std::any keepAlive,
                                                         Timing timing) {
    return std::shared_ptr<ExportSessionRun>(new ExportSessionRun(std::move(control), std::move(keepAlive), timing));
}

std::size_t ExportSessionRun::abandonedCount() {
    std::lock_guard lock(abandonedLock());
    return abandonedRuns().size();
}

void ExportSessionRun::perform(const std::filesystem::path& url, platform::media::Container fileType,
                               const DeliveryRunCallbacks& callbacks) {
    std::weak_ptr<ExportSessionRun> weak = weak_from_this();
    callbacks.installCancellation([weak] {
        if (auto run = weak.lock()) run->requestCancel();
    });
    {
        std::lock_guard lock(lock_);
        if (stage_ != Stage::idle || cancelRequested_) {
            stage_ = Stage::ended;
            throw TaskCancelled();
        }
        stage_ = Stage::running;
    }
    control_->start(url, fileType, [self = shared_from_this()](std::exception_ptr failure) { self->finish(failure); });
    bool reportedRendering = false;
    int pendingReads = 0;
    std::unique_lock lock(lock_);
    for (;;) {
        if (finished_) break;
        if (cancelledAt_ && std::chrono::steady_clock::now() - *cancelledAt_ >= std::chrono::duration<double>(timing_.cancelGrace)) {
            abandoned_ = true;
            stage_ = Stage::ended;
            {
                std::lock_guard table(abandonedLock());
                abandonedRuns()[this] = shared_from_this();
            }
            lock.unlock();
            EditorLog::write(EditorLog::Level::error, "delivery",
                             "export session did not stop within " + std::to_string(static_cast<long long>(timing_.cancelGrace)) +
                                 " s of being cancelled; abandoned it so the queue can go on");
            throw TaskCancelled();
        }
        lock.unlock();
        const ExportSessionSnapshot snapshot = control_->snapshot();
        if (snapshot.kind == ExportSessionSnapshot::Kind::waiting || snapshot.kind == ExportSessionSnapshot::Kind::exporting) {
            if (!reportedRendering) {
                reportedRendering = true;
                callbacks.setPhase(DeliveryPhase::exporting);
            }
            if (snapshot.kind == ExportSessionSnapshot::Kind::exporting) callbacks.setProgress(snapshot.progress);
        }
        // A session that has not begun is probed every 5 ms for a while.
        double wait = timing_.pollInterval;
        if (snapshot.kind == ExportSessionSnapshot::Kind::unknown && ++pendingReads <= 400) wait = 0.005;
        lock.lock();
        changed_.wait_for(lock, std::chrono::duration<double>(wait), [this] { return finished_ || cancelledAt_.has_value(); });
        if (cancelledAt_ && !finished_) {
            // Keep looking at the clock until the session ends or the grace runs out.
            changed_.wait_for(lock, std::chrono::milliseconds(20), [this] { return finished_; });
        }
    }
    stage_ = Stage::ended;
    const bool cancelled = cancelRequested_;
    const std::exception_ptr failure = failure_;
    lock.unlock();
    if (!reportedRendering && !cancelled) callbacks.setPhase(DeliveryPhase::exporting);
    callbacks.clearCancellation();
    if (failure) std::rethrow_exception(failure);
}

void ExportSessionRun::requestCancel() {
    Stage stage;
    {
        std::lock_guard lock(lock_);
        if (cancelRequested_) return;
        cancelRequested_ = true;
        stage = stage_;
        if (stage == Stage::running) cancelledAt_ = std::chrono::steady_clock::now();
    }
    changed_.notify_all();
    if (stage != Stage::running) return;
    std::thread([control = control_] { control->cancel(); }).detach();
}

void ExportSessionRun::finish(std::exception_ptr failure) {
    bool abandoned = false;
    {
        std::lock_guard lock(lock_);
        if (finished_) return;
        finished_ = true;
        failure_ = failure;
        abandoned = abandoned_;
    }
    changed_.notify_all();
    if (abandoned) {
        EditorLog::write(EditorLog::Level::info, "delivery", "an abandoned export session ended after all; releasing it");
        std::shared_ptr<ExportSessionRun> released;
        std::lock_guard table(abandonedLock());
        auto found = abandonedRuns().find(this);
        if (found != abandonedRuns().end()) {
            released = std::move(found->second);
            abandonedRuns().erase(found);
        }
    }
}

}  // namespace klavora::editor
