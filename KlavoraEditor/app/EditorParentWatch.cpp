#include "KlavoraEditor/app/EditorParentWatch.h"

#include "KlavoraEditor/app/EditorShell.h"
#include "KlavoraEditor/core/foundation/EditorLog.h"

#include <QApplication>
#include <QWidget>

namespace klavora::editor {
namespace {

bool anyWindowVisible() {
    if (EditorShell::shared().isVisible()) return true;
    for (auto* window : QApplication::topLevelWidgets())
        if (window->isVisible()) return true;
    return false;
}

}  // namespace

void EditorParentWatch::startAtLaunch() {
    if (timer_) return;
    auto environment = EditorLaunch::processEnvironment();
    if (!environment.count("KLAVORA_ZEM_PID")) return;
    start(EditorRuntimeStore::runtimeDirectory(environment));
}

void EditorParentWatch::start(const std::filesystem::path& runtimeDirectory) {
    if (timer_) return;
    int generation = ++generation_;
    runtimeDirectory_ = runtimeDirectory;
    timer_ = std::make_unique<QTimer>();
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_.get(), &QTimer::timeout, [this, generation] {
        timer_->setInterval(3000);
        tick(generation);
    });
    timer_->start(6000);
}

void EditorParentWatch::stop() {
    ++generation_;
    timer_.reset();
}

void EditorParentWatch::tick(int generation) {
    if (generation != generation_ || checking_ || anyWindowVisible()) return;
    auto lock = LifecycleLock::tryTake(runtimeDirectory_);
    if (!lock) return;  // a client is changing its lease right now; the next tick tries again
    if (EditorClientLeases::anyClientAlive(runtimeDirectory_ / "clients")) return;
    EditorLog::write(EditorLog::Level::info, "control", "all Klavora instances gone; terminating orphaned editor");
    checking_ = true;
    heldLock_.emplace(std::move(*lock));
    EditorShell::shared().terminateWhenPrepared(
        [this, generation] { return generation == generation_ && !anyWindowVisible(); });
}

void EditorParentWatch::finishCheck(bool terminating) {
    checking_ = false;
    if (heldLock_ && terminating) heldLock_->holdUntilExit();
    heldLock_.reset();
}

}  // namespace klavora::editor
