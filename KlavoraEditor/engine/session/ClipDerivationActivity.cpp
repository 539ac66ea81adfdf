#include "KlavoraEditor/engine/session/ClipDerivationActivity.h"

#include "KlavoraEditor/engine/session/ClipDerivationError.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {

void ClipDerivationActivity::begin(const std::string& newLabel, Kind newKind, const std::string& runId,
                                   std::function<void()> cancel) {
    run.set(runId);
    kind.set(newKind);
    label.set(newLabel);
    isRunning.set(true);
    progress.set(0);
    isCancelling.set(false);
    lastError.set(std::nullopt);
    cancelAction = std::move(cancel);
}

void ClipDerivationActivity::cancel() {
    if (!isRunning() || isCancelling()) return;
    isCancelling.set(true);
    if (cancelAction) cancelAction();
}

void ClipDerivationActivity::finish(std::exception_ptr error) {
    isRunning.set(false);
    isCancelling.set(false);
    std::optional<std::string> description;
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const OperationCancelled&) {
        } catch (const std::exception& e) {
            description = e.what();
        } catch (...) {
            description = "The media operation failed.";
        }
    }
    lastError.set(std::move(description));
    cancelAction = nullptr;
}

void ClipDerivationActivity::updateProgress(const std::string& runId, double fraction) {
    if (run() != runId || !isRunning()) return;
    const double clamped = std::isnan(fraction) ? 0 : std::clamp(fraction, 0.0, 1.0);
    progress.set(std::max(progress(), clamped));
}

} // namespace klavora::editor
