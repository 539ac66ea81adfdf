#pragma once
// The helper's own windows on the desktop, as Qt tool windows: the agent pointer marker (takes no
// input, never activates) and the floating "Live apps" panel (clickable, never takes keyboard
// focus). Both stay out of window captures, which read each window's own picture. When Qt runs, its
// event loop drives the main actor's loop.

#include "KlavoraRodariraZuv/native/NativePresentation.h"
#include "KlavoraRodariraZuv/runtime/Loop.h"
#include "platform/desktop/Desktop.h"

#include <memory>

namespace rodarira::overlays {

class QtOverlays final : public platform::desktop::Overlays {
public:
    // Nothing without a display: the helper then runs with its own loop and no windows.
    static std::unique_ptr<QtOverlays> create(int& argc, char** argv, runtime::Loop& loop);
    ~QtOverlays() override;

    std::unique_ptr<platform::desktop::OverlayWindow> make_pointer_window() override;
    PresentationPanelFactory panelFactory();
    void run();    // Qt's event loop, driving `loop` until it stops
    void quit();

    struct Impl;

private:
    explicit QtOverlays(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace rodarira::overlays
