#include "KlavoraRodariraZuv/native/NativeHostedWindow.h"

#include "KlavoraRodariraZuv/native/ControlError.h"

#include <algorithm>

namespace rodarira {
namespace {

using platform::desktop::Rect;

bool trustedService(const NativeHostedWindow::Context& context, std::int32_t pid) {
    auto exe = context.desktop.processes->executable(pid);
    if (!exe) return false;
    return std::find(context.trustedServices.begin(), context.trustedServices.end(), *exe) !=
           context.trustedServices.end();
}

}  // namespace

std::shared_ptr<NativeHostedWindow> NativeHostedWindow::find(const Context& context, std::int32_t parentPID,
                                                             std::int64_t windowID, const Rect& bounds,
                                                             const std::shared_ptr<NativeHostedWindow>&) {
    auto list = context.desktop.windows->windows(false);
    if (!list) return nullptr;
    auto clientGeneration = context.identity->processStartIdentity(parentPID);
    for (const auto& w : *list) {
        if (w.id == windowID || !w.transient_for || *w.transient_for != windowID) continue;
        if (w.owner_pid <= 0 || w.owner_pid == parentPID || !w.bounds || !w.on_screen) continue;
        const Rect& frame = *w.bounds;
        if (!(frame.w() > 1 && frame.h() > 1) || !bounds.inset_by(-1).contains_rect(frame)) continue;
        auto generation = context.identity->processStartIdentity(w.owner_pid);
        if (!generation || !trustedService(context, w.owner_pid)) continue;
        auto hosted = std::make_shared<NativeHostedWindow>();
        hosted->pid = w.owner_pid;
        hosted->windowID = w.id;
        hosted->parentPID = parentPID;
        hosted->parentWindowID = windowID;
        hosted->generation = *generation;
        hosted->bounds = frame;
        hosted->interactionBounds = frame.intersection(bounds);
        hosted->clientGeneration = clientGeneration;
        return hosted;
    }
    return nullptr;
}

bool NativeHostedWindow::isAlive(const Context& context) const {
    auto client = context.identity->processStartIdentity(parentPID);
    auto service = context.identity->processStartIdentity(pid);
    return clientGeneration && client && *client == *clientGeneration && service && *service == generation;
}

void NativeHostedWindow::validate(const Context& context, std::int32_t parent, std::int64_t window,
                                  const Rect& clientBounds) const {
    static const char* changed = "The hosted file dialog changed. Observe it again before input.";
    if (parent != parentPID || window != parentWindowID) throw ControlError(changed);
    if (!isAlive(context)) throw ControlError(changed);
    auto live = context.desktop.windows->window(windowID);
    if (!live || live->owner_pid != pid || !live->bounds || !(*live->bounds == bounds)) throw ControlError(changed);
    if (!(bounds.w() > 1 && bounds.h() > 1) || !clientBounds.inset_by(-1).contains_rect(bounds))
        throw ControlError(changed);
    if (!live->transient_for || *live->transient_for != parentWindowID)
        throw ControlError("The hosted file dialog detached from this app window. Observe before continuing.");
}

}  // namespace rodarira
