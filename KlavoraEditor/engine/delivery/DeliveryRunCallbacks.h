#pragma once
// The bundle through which a running delivery talks to the run that owns it: whether it must stop,
// its phase and progress, how it can be interrupted, the moment its output is committed, and what
// became of its export source record. Every member may be called from any thread: the owner
// applies what reaches it on the main thread, in the order it was reported.

#include "KlavoraEditor/engine/delivery/ExportSourceCapture.h"
#include "KlavoraEditor/engine/delivery/ExportSourceOutcome.h"

#include <functional>
#include <optional>

namespace klavora::editor {

enum class DeliveryPhase { preparing, exporting };

struct DeliveryRunCallbacks {
    std::function<void()> checkCancellation;  // throws TaskCancelled when the run must stop
    std::function<void(DeliveryPhase)> setPhase;
    std::function<void(double)> setProgress;
    // How to stop the work running now (replaces an earlier action; runs at once when a cancel came first).
    std::function<void(std::function<void()>)> installCancellation;
    std::function<void()> clearCancellation;
    // The output is at its destination; from now on the run cannot be cancelled.
    std::function<void()> markOutputCommitted;
    std::optional<ExportSourceCapture> exportSource;
    std::function<void(ExportSourceOutcome)> recordSourceOutcome;
    std::function<void()> sourceActivity;
};

}  // namespace klavora::editor
