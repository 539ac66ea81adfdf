#pragma once
// Which displays there are, which one is primary, and on which display a window lies. Frames are
// global display points with the origin at the top left of the primary display.

#include "platform/desktop/Desktop.h"

#include <optional>
#include <string>
#include <vector>

namespace glimmet {

struct ScreenInfo {
    int index = 0;
    std::string name;
    platform::desktop::Rect frame;
    bool isPrimary = false;
};

class ScreenService {
public:
    explicit ScreenService(platform::desktop::WindowServer& windows) : windows_(windows) {}
    std::vector<ScreenInfo> listScreens() const;
    // The display that holds the window's midpoint, else the one it overlaps most (earlier wins ties).
    std::optional<ScreenInfo> screenContainingWindow(const platform::desktop::Rect& bounds) const;
    std::optional<ScreenInfo> screen(int index) const;
    std::optional<ScreenInfo> primaryScreen() const { return screen(0); }
    bool screenIsLocked() const { return windows_.screen_locked(); }

private:
    platform::desktop::WindowServer& windows_;
};

}  // namespace glimmet
