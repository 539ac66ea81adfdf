#include "KlavoraRodariraZuv/native/NativeForegroundGuard.h"

#include "KlavoraRodariraZuv/native/ControlError.h"

#include <cmath>

namespace rodarira {

bool NativeForegroundGuard::pointerReachesTarget(platform::desktop::Point point, std::int64_t windowID,
                                                 std::int32_t pid,
                                                 const std::vector<platform::desktop::WindowInfo>& windows) {
    for (const auto& w : windows) {
        if (w.alpha && *w.alpha <= 0) continue;
        if (!w.bounds) continue;
        if (w.bounds->w() <= 1 || w.bounds->h() <= 1 || !w.bounds->contains(point)) continue;
        return w.id == windowID && w.owner_pid == pid;
    }
    return false;
}

std::optional<NativeForegroundGuard::Hit> NativeForegroundGuard::accessibilityPointerHit(
    platform::desktop::Accessibility& accessibility, platform::desktop::Point point) {
    if (!std::isfinite(static_cast<float>(point.x)) || !std::isfinite(static_cast<float>(point.y))) return std::nullopt;
    if (!accessibility.available()) return std::nullopt;
    auto element = accessibility.element_at(point, 0.15);
    if (!element) return std::nullopt;
    element->set_timeout(0.15);
    auto elementPID = element->pid();
    if (!elementPID) return std::nullopt;
    auto window = element->window();
    if (!window) return std::nullopt;
    window->set_timeout(0.15);
    auto windowPID = window->pid();
    auto number = window->window_number();
    if (!windowPID || !number) return std::nullopt;
    return Hit{*elementPID, *windowPID, *number};
}

void NativeForegroundGuard::validateKeyboard(platform::desktop::Accessibility& accessibility, std::int64_t windowID,
                                             std::int32_t pid, std::optional<std::int32_t> verifiedProxyOwner) {
    auto app = accessibility.application(pid);
    if (app) app->set_timeout(0.15);
    auto focused = app ? app->focused_window() : nullptr;
    if (!focused)
        throw ControlError(
            "The focused app window could not be verified. List windows and observe the current window before typing.");
    focused->set_timeout(0.15);
    auto owner = focused->pid();
    auto number = focused->window_number();
    bool ownerOk = owner && (*owner == pid || (verifiedProxyOwner && *owner == *verifiedProxyOwner));
    if (!ownerOk || !number || *number != windowID)
        throw ControlError(
            "Keyboard focus moved to another window. List windows and observe that exact window before typing.");
}

}  // namespace rodarira
