#include "KlavoraEditor/engine/delivery/ExportPreparation.h"

#include "KlavoraEditor/core/model/Uuid.h"
#include "KlavoraEditor/persistence/store/CancellationToken.h"

namespace klavora::editor {

ExportPreparation::ExportPreparation() : lifetime_(std::make_shared<ExportPreparation*>(this)) {}

void ExportPreparation::setPreparing(bool value) {
    if (preparing_ == value) return;
    preparing_ = value;
    if (onPreparingChange) onPreparingChange(value);
}

bool ExportPreparation::begin(Prepare prepare, Ready onReady, Failed onFailure) {
    if (preparing_) return false;
    const std::string attempt = makeUuidString();
    attempt_ = attempt;
    setPreparing(true);
    std::weak_ptr<ExportPreparation*> alive = lifetime_;
    // Only the attempt still current may answer; the end of this attempt changes nothing once a
    // newer one or a cancel has taken over.
    auto current = [alive, attempt] {
        const auto owner = alive.lock();
        return owner && (*owner)->attempt_ == attempt;
    };
    auto end = [alive, attempt] {
        if (const auto owner = alive.lock()) (*owner)->finish(attempt);
    };
    auto ready = [current, end, onReady = std::move(onReady)](ExportSourceCapture capture) {
        if (current()) onReady(std::move(capture));
        end();
    };
    auto failed = [current, end, onFailure = std::move(onFailure)](std::exception_ptr error) {
        bool cancelled = false;
        try {
            if (error) std::rethrow_exception(error);
        } catch (const TaskCancelled&) {
            cancelled = true;
        } catch (...) {
        }
        if (!cancelled && current()) onFailure(error);
        end();
    };
    prepare(std::move(ready), std::move(failed));
    return true;
}

void ExportPreparation::finish(const std::optional<std::string>& attempt) {
    if (attempt_ != attempt) return;
    attempt_.reset();
    setPreparing(false);
}

void ExportPreparation::cancel() {
    attempt_.reset();
    setPreparing(false);
}

}  // namespace klavora::editor
