#pragma once
// The session's one media operation activity: label, progress and how the last run ended, with a
// cancel action. Main thread only; progress arrives through updateProgress.

#include "KlavoraEditor/engine/session/ObservationRegistry.h"
#include "KlavoraEditor/engine/session/Observed.h"

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace klavora::editor {

class ClipDerivationActivity {
public:
    enum class Kind { media, audio };

    ObservationRegistry observation;
    Observed<Kind> kind{observation, "kind", Kind::media};
    Observed<bool> isRunning{observation, "isRunning"};
    Observed<std::string> label{observation, "label"};
    Observed<double> progress{observation, "progress"};
    Observed<bool> isCancelling{observation, "isCancelling"};
    Observed<std::optional<std::string>> lastError{observation, "lastError"};
    Observed<std::string> run{observation, "run"};
    std::function<void()> cancelAction;

    void begin(const std::string& newLabel, Kind newKind, const std::string& runId, std::function<void()> cancel);
    void cancel();
    // A cancellation (or no error) leaves lastError empty.
    void finish(std::exception_ptr error);
    void updateProgress(const std::string& runId, double fraction);
};

} // namespace klavora::editor
