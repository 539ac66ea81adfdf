#pragma once
// The state of one delivery run, new for every job the queue runs: its stage, progress, error and
// reports, whether someone asked it to stop and whether its output is in place. The run's state is
// read and changed on the main thread; the cancellation and commit flags may be touched from any
// thread, so a cancel that arrives after the commit is refused.

#include "KlavoraEditor/engine/delivery/DeliveryRunCallbacks.h"
#include "KlavoraEditor/engine/delivery/DeliveryRunReport.h"
#include "KlavoraEditor/persistence/packagefiles/PackageWriterReport.h"
#include "KlavoraEditor/persistence/store/CancellationToken.h"

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace klavora::editor {

enum class DeliveryRunStage { idle, preparing, rendering, cancellationRequested, committed, failed, canceled };

class DeliveryService : public std::enable_shared_from_this<DeliveryService> {
public:
    using Post = std::function<void(std::function<void()>)>;

    // `post` runs work on the main thread (in place when empty).
    explicit DeliveryService(Post post = {}) : post_(std::move(post)) {}

    // Main-thread state of the run.
    DeliveryRunStage stage = DeliveryRunStage::idle;
    double progress = 0;
    std::optional<std::string> error;
    std::optional<DeliveryRunReport> mediaReport;
    std::optional<PackageWriterReport> projectReport;
    std::optional<ExportSourceCapture> exportSource;
    std::optional<ExportSourceOutcome> exportSourceOutcome;

    // The queue's check, run right before the output is put in place: on the main thread it runs the
    // request's own check, then refuses when the job was cancelled or another job took its
    // destination. May be called from any thread; set by the queue before the run starts.
    std::function<void(const std::function<void()>& ownCheck)> preLandCheck;
    // The check for a request whose own check is `ownCheck`; the own check alone without a queue.
    std::function<void()> preLandCheckWith(std::function<void()> ownCheck) const;

    std::function<void(DeliveryPhase)> onPhaseChange;
    std::function<void(double)> onProgressChange;
    std::function<void()> onSourceActivity;

    // Shared with the run's background work, which stops at its next cancellation point.
    CancellationToken cancellation;

    bool cancellationRequested() const;
    bool outputCommitted() const;

    // Resets the run for a new delivery; a cancellation that came first still applies.
    void beginRun();
    // Clamped to 0...1 (not a number is 0); kept after the output is committed or the run ended.
    void setProgress(double fraction);
    // The cancel transition: refused (false) once the output is committed; otherwise marks the run
    // and calls the installed cancellation action.
    bool requestCancellation();
    void markOutputCommitted();
    // Ends the run with an error: a cancellation marks the run canceled, anything else failed with the
    // error's text; a committed run keeps its stage. Answers whether it was a cancellation.
    bool endRun(std::exception_ptr error);
    void fail(const std::string& message);

    DeliveryRunCallbacks makeRunCallbacks();
    void post(std::function<void()> work) const;

    // A cancellation of the run (TaskCancelled), as opposed to a failure.
    static bool isCancellation(std::exception_ptr error);
    static std::string describe(std::exception_ptr error);

private:
    Post post_;
    mutable std::mutex mutex_;
    bool cancellationRequested_ = false;
    bool outputCommitted_ = false;
    std::function<void()> cancellationAction_;
};

}  // namespace klavora::editor
