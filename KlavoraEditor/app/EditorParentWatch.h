#pragma once
// Ends a windowless editor once no main-application instance holds a client lease on it: every
// 3 seconds (the first check after 6) it tries the lifecycle lock without waiting, scans the
// leases and, with none alive and no window on screen, prepares the orderly end while holding
// the lock, so no client can lease an editor that is quitting.

#include "KlavoraEditor/server/runtime/EditorClientLeases.h"

#include <QTimer>

#include <filesystem>
#include <memory>
#include <optional>

namespace klavora::editor {

class EditorParentWatch {
public:
    EditorParentWatch() = default;
    // Starts only when the main application launched this editor (KLAVORA_ZEM_PID is set).
    void startAtLaunch();
    void start(const std::filesystem::path& runtimeDirectory);
    void stop();
    bool isRunning() const { return timer_ != nullptr; }
    // The end of a termination attempt that a check began: keep the lock for good, or let go.
    void finishCheck(bool terminating);

private:
    void tick(int generation);

    std::unique_ptr<QTimer> timer_;
    int generation_ = 0;
    bool checking_ = false;
    std::filesystem::path runtimeDirectory_;
    std::optional<LifecycleLock> heldLock_;
};

}  // namespace klavora::editor
