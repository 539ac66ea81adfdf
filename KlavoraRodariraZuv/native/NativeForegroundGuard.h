#pragma once
// Keeps synthetic input from landing anywhere but the observed window: a pointer location must
// reach the target window, and keyboard focus must be in it.

#include "platform/desktop/Desktop.h"

#include <optional>
#include <vector>

namespace rodarira {

class NativeForegroundGuard {
public:
    struct Hit {
        std::int32_t elementPID = 0;
        std::int32_t windowPID = 0;
        std::int64_t windowID = 0;
    };

    // Whether the topmost visible window at `point` is window `windowID` of process `pid`.
    static bool pointerReachesTarget(platform::desktop::Point point, std::int64_t windowID, std::int32_t pid,
                                     const std::vector<platform::desktop::WindowInfo>& windows);
    // The element under the point and its window, through accessibility with a 0.15-second time-out.
    static std::optional<Hit> accessibilityPointerHit(platform::desktop::Accessibility& accessibility,
                                                      platform::desktop::Point point);
    // Throws ControlError unless the focused window of `pid` is `windowID`, owned by `pid` or the
    // verified proxy owner.
    static void validateKeyboard(platform::desktop::Accessibility& accessibility, std::int64_t windowID,
                                 std::int32_t pid, std::optional<std::int32_t> verifiedProxyOwner);
};

}  // namespace rodarira
