#include "KlavoraEditor/core/model/PlacementAsset.h"

#include <cmath>
#include <limits>

namespace klavora::editor {

int64_t framesForSeconds(double fps, double seconds) {
    const double product = fps * seconds;
    if (std::isnan(product)) return 0;
    constexpr double kLimit = 9.2233720368547758e18;
    if (product >= kLimit) return std::numeric_limits<int64_t>::max();
    if (product <= -kLimit) return std::numeric_limits<int64_t>::min();
    const double nearest = std::round(product);
    return static_cast<int64_t>(std::abs(product - nearest) < 0.05 ? nearest : std::trunc(product));
}

} // namespace klavora::editor
