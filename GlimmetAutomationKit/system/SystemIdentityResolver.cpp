#include "GlimmetAutomationKit/system/SystemIdentityResolver.h"

namespace glimmet {

std::optional<std::uint64_t> SystemIdentityResolver::processStartIdentity(std::int32_t pid) const {
    if (pid < 1) return std::nullopt;
    return processes_.start_identity(pid);
}

std::optional<WindowMutationIdentity> SystemIdentityResolver::windowMutationIdentity(std::int64_t windowID) const {
    if (windowID <= 0 || windowID > 0xFFFFFFFFLL) return std::nullopt;
    auto first = windows_.window(windowID);
    if (!first || first->owner_pid < 1 || !first->bounds) return std::nullopt;
    auto a = processes_.start_identity(first->owner_pid);
    auto b = processes_.start_identity(first->owner_pid);
    if (!a || !b || *a != *b) return std::nullopt;
    auto second = windows_.window(windowID);
    if (!second || second->owner_pid != first->owner_pid || second->bounds != first->bounds) return std::nullopt;
    WindowMutationIdentity identity;
    identity.windowID = windowID;
    identity.ownerProcessIdentifier = first->owner_pid;
    identity.ownerProcessStartIdentity = *a;
    identity.capturedBounds = first->bounds;
    identity.isMinimized = first->minimized;
    return identity;
}

bool SystemIdentityResolver::validateWindowMutationIdentity(const WindowMutationIdentity& identity,
                                                            const platform::desktop::Rect& expectedBounds) const {
    if (identity.capturedBounds && !(*identity.capturedBounds == expectedBounds)) return false;
    if (identity.windowID < 1 || identity.windowID > 0xFFFFFFFFLL) return false;
    if (identity.ownerProcessIdentifier <= 0) return false;
    auto start = processes_.start_identity(identity.ownerProcessIdentifier);
    if (!start || *start != identity.ownerProcessStartIdentity) return false;
    auto live = windows_.window(identity.windowID);
    return live && live->owner_pid == identity.ownerProcessIdentifier && live->bounds && *live->bounds == expectedBounds;
}

}  // namespace glimmet
