#pragma once
// Tells whether a process or a window seen earlier is still the same one: a process goes with its
// start identity, a window with its number, owner, owner start identity and bounds.

#include "GlimmetAutomationKit/core/WindowMutationIdentity.h"
#include "platform/desktop/Desktop.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace glimmet {

class SystemIdentityResolver {
public:
    SystemIdentityResolver(platform::desktop::ProcessTable& processes, platform::desktop::WindowServer& windows)
        : processes_(processes), windows_(windows) {}

    std::optional<std::uint64_t> processStartIdentity(std::int32_t pid) const;
    // The window's identity as the window list reports it now (owner start identity read twice,
    // the entry read twice with equal owner and bounds); nothing when the window is gone.
    std::optional<WindowMutationIdentity> windowMutationIdentity(std::int64_t windowID) const;
    // False when the pin's captured bounds are not exactly `expectedBounds`, when the owner restarted,
    // or when the window list no longer shows the window, owned by that process, with those bounds.
    bool validateWindowMutationIdentity(const WindowMutationIdentity& identity,
                                        const platform::desktop::Rect& expectedBounds) const;

private:
    platform::desktop::ProcessTable& processes_;
    platform::desktop::WindowServer& windows_;
};

}  // namespace glimmet
