#include "GlimmetAutomationKit/system/ScreenService.h"

#include <fmt/format.h>

namespace glimmet {

std::vector<ScreenInfo> ScreenService::listScreens() const {
    std::vector<ScreenInfo> out;
    auto displays = windows_.displays();
    if (!displays) return out;
    for (std::size_t i = 0; i < displays->size(); ++i) {
        const auto& frame = (*displays)[i];
        ScreenInfo info;
        info.index = static_cast<int>(i);
        info.frame = frame;
        info.isPrimary = i == 0;
        info.name = fmt::format("{}\u00d7{} Display", static_cast<long>(frame.w()), static_cast<long>(frame.h()));
        out.push_back(info);
    }
    return out;
}

std::optional<ScreenInfo> ScreenService::screenContainingWindow(const platform::desktop::Rect& bounds) const {
    auto screens = listScreens();
    auto mid = bounds.center();
    for (const auto& s : screens)
        if (s.frame.contains(mid)) return s;
    std::optional<ScreenInfo> best;
    double bestArea = 0;
    for (const auto& s : screens) {
        auto i = s.frame.intersection(bounds);
        double area = i.w() * i.h();
        if (area > bestArea) {
            bestArea = area;
            best = s;
        }
    }
    return best;
}

std::optional<ScreenInfo> ScreenService::screen(int index) const {
    auto screens = listScreens();
    if (index < 0 || index >= static_cast<int>(screens.size())) return std::nullopt;
    return screens[static_cast<std::size_t>(index)];
}

}  // namespace glimmet
