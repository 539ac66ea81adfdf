#pragma once
// A dialog window of another process shown for an application's window: on Linux the file chooser
// of the desktop portal, a separate service process whose window is transient for the
// application's window and lies inside it. Found while observing; checked again before input.

#include "GlimmetAutomationKit/system/SystemIdentityResolver.h"
#include "platform/desktop/Desktop.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rodarira {

class NativeHostedWindow {
public:
    std::int32_t pid = 0;                 // the service that owns the dialog window
    std::int64_t windowID = 0;
    std::int32_t parentPID = 0;           // the client application
    std::int64_t parentWindowID = 0;
    std::uint64_t generation = 0;
    platform::desktop::Rect bounds;
    platform::desktop::Rect interactionBounds;
    std::optional<std::uint64_t> clientGeneration;
    platform::desktop::ElementPtr surface;   // the dialog's accessibility window, when readable

    struct Context {
        platform::desktop::Desktop desktop;
        const glimmet::SystemIdentityResolver* identity = nullptr;
        // Programs trusted to host dialogs for applications (the portal's file chooser backends).
        std::vector<std::string> trustedServices;
    };

    // The best hosted dialog inside the client window, or none.
    static std::shared_ptr<NativeHostedWindow> find(const Context& context, std::int32_t parentPID,
                                                    std::int64_t windowID, const platform::desktop::Rect& bounds,
                                                    const std::shared_ptr<NativeHostedWindow>& previous);
    // Throws ControlError unless the dialog is still the one found, for this client window.
    void validate(const Context& context, std::int32_t parentPID, std::int64_t windowID,
                  const platform::desktop::Rect& bounds) const;
    bool isAlive(const Context& context) const;
};

}  // namespace rodarira
