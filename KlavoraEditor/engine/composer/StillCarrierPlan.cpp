#include "KlavoraEditor/engine/composer/StillCarrierPlan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace klavora::editor {

platform::media::Size StillCarrierPlan::carrierPixels(double width, double height) {
    if (!std::isfinite(width) || width < 1) width = 1;
    if (!std::isfinite(height) || !(height > 1)) height = 1;
    const double longer = std::max(width, height);
    const double factor = longer > 4096 ? 4096 / longer : 1;
    auto side = [&](double v) {
        auto n = static_cast<std::int64_t>(std::floor(v * factor));
        n &= ~std::int64_t{1};
        return static_cast<double>(std::max<std::int64_t>(n, 2));
    };
    return {side(width), side(height)};
}

}  // namespace klavora::editor
