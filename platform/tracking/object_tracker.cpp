#include "platform/tracking/object_tracker.h"

#include <cmath>

namespace platform::tracking {

bool TrackingBox::isUsable() const {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height)) return false;
    return width > 0 && height > 0 && x >= -0.0001 && y >= -0.0001 && x + width <= 1.0001 && y + height <= 1.0001;
}

} // namespace platform::tracking
