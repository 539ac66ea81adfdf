// Mutating operations take turns with every other desktop operation of the user through the kit's
// operation lanes. The helper's loop must never block, so it polls the lanes once per turn of the
// loop (as it polls the paste gate) until they are taken or the lane wait runs out.

#include "KlavoraRodariraZuv/control/NativeController.h"

namespace rodarira {

glimmet::DesktopOperationScope targetScope(const NativeController::Target& target) {
    if (target.windowIdentity) return glimmet::DesktopOperationScope::window(*target.windowIdentity);
    return glimmet::DesktopOperationScope::process({target.app.pid, target.processGeneration});
}

glimmet::DesktopOperationLaneCoordinator& NativeController::operationLaneCoordinator() {
    if (!operationLaneCoordinator_) {
        using Coordinator = glimmet::DesktopOperationLaneCoordinator;
        Coordinator::Options options;
        if (!env_.coordinationFolder.empty()) options.root = env_.coordinationFolder;
        options.lockWait = env_.laneWait;
        options.now = [this] { return Coordinator::Clock::time_point(std::chrono::nanoseconds(loop_.clock().monotonicNs())); };
        operationLaneCoordinator_ = std::make_unique<Coordinator>(std::move(options));
    }
    return *operationLaneCoordinator_;
}

runtime::Task<glimmet::DesktopOperationLaneCoordinator::HeldLanes> NativeController::takeLanes(glimmet::DesktopOperationScope scope,
                                                                                              glimmet::DesktopOperationAccess access) {
    glimmet::DesktopOperationLaneCoordinator::Acquisition acquisition(operationLaneCoordinator(), scope, access);
    try {
        for (;;) {
            co_await runtime::checkCancellation();
            if (auto held = acquisition.poll()) co_return std::move(*held);
            co_await runtime::sleepMs(10);
        }
    } catch (const glimmet::DesktopActionFailure& failure) {
        throw ControlError(failure.describe());  // the lane wait ran out: nothing was attempted
    } catch (const glimmet::DesktopOperationLaneError& error) {
        throw ControlError(error.what());
    }
}

}  // namespace rodarira
