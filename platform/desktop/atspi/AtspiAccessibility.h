#pragma once
// Accessibility through AT-SPI2, spoken directly over D-Bus (GDBus) on the accessibility bus. Every
// call goes to the application's own lane, an owned thread per application, and waits at most the
// element's time-out, so one hung application never stalls the others. Roles, actions and values
// are given in the vocabulary the helper reads ("AXButton", "AXPress" ...).

#include "platform/desktop/Desktop.h"

#include <functional>
#include <memory>

namespace platform::desktop::atspi {

class AtspiBus;

class AtspiAccessibility final : public Accessibility {
public:
    struct WindowLookup {
        // The window number of a top-level window of `pid` with that frame.
        std::function<std::optional<WindowNumber>(Pid, const Rect&)> window_at;
        // Brings that window forward through the window manager.
        std::function<bool(Pid, std::optional<WindowNumber>)> raise;
    };
    explicit AtspiAccessibility(WindowLookup lookup);
    ~AtspiAccessibility() override;

    bool available() override;
    ElementPtr application(Pid pid) override;
    ElementPtr element_at(Point p, double timeoutSeconds) override;

private:
    std::shared_ptr<AtspiBus> bus_;
};

}  // namespace platform::desktop::atspi
