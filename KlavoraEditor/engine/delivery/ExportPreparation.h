#pragma once
// One export preparation at a time (capturing the export's source from the open project), for the
// export panel: it says whether one is under way, and a preparation that was cancelled or overtaken
// never reaches its handlers. Main thread only; `prepare` may finish its work elsewhere but answers
// on the main thread.

#include "KlavoraEditor/engine/delivery/ExportSourceCapture.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace klavora::editor {

class ExportPreparation {
public:
    using Ready = std::function<void(ExportSourceCapture)>;
    using Failed = std::function<void(std::exception_ptr)>;
    // Starts the work; calls exactly one of its two answers, on the main thread.
    using Prepare = std::function<void(Ready ready, Failed failed)>;

    ExportPreparation();
    ExportPreparation(const ExportPreparation&) = delete;
    ExportPreparation& operator=(const ExportPreparation&) = delete;

    bool isPreparing() const { return preparing_; }
    // Told of every change of isPreparing (and only of changes).
    std::function<void(bool)> onPreparingChange;

    // False, changing nothing, while a preparation is under way. A cancellation (TaskCancelled)
    // reaches neither handler.
    bool begin(Prepare prepare, Ready onReady, Failed onFailure);
    // Stops listening to the current preparation: neither of its handlers will be called.
    void cancel();

private:
    void finish(const std::optional<std::string>& attempt);
    void setPreparing(bool value);

    bool preparing_ = false;
    std::optional<std::string> attempt_;
    std::shared_ptr<ExportPreparation*> lifetime_;
};

}  // namespace klavora::editor
