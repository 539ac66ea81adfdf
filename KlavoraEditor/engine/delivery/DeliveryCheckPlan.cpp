#include "KlavoraEditor/engine/delivery/DeliveryCheckPlan.h"

#include <algorithm>

namespace klavora::editor {

CheckRangeList normalise(CheckRangeList ranges) {
    std::erase_if(ranges, [](const CheckRange& range) { return range.lowerBound >= range.upperBound; });
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const CheckRange& a, const CheckRange& b) { return a.lowerBound < b.lowerBound; });
    CheckRangeList merged;
    for (const auto& range : ranges) {
        if (!merged.empty() && range.lowerBound <= merged.back().upperBound) {
            merged.back().upperBound = std::max(merged.back().upperBound, range.upperBound);
        } else {
            merged.push_back(range);
        }
    }
    return merged;
}

CheckRangeList intersect(const CheckRangeList& a, const CheckRangeList& b) {
    CheckRangeList out;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const auto lower = std::max(a[i].lowerBound, b[j].lowerBound);
        const auto upper = std::min(a[i].upperBound, b[j].upperBound);
        if (lower < upper) out.push_back({lower, upper});
        if (a[i].upperBound < b[j].upperBound) {
            ++i;
        } else {
            ++j;
        }
    }
    return out;
}

CheckRangeList subtract(const CheckRangeList& a, const CheckRangeList& b) {
    CheckRangeList out;
    for (const auto& range : a) {
        auto lower = range.lowerBound;
        for (const auto& cut : b) {
            if (cut.upperBound <= lower) continue;
            if (cut.lowerBound >= range.upperBound) break;
            if (cut.lowerBound > lower) out.push_back({lower, cut.lowerBound});
            lower = std::max(lower, cut.upperBound);
            if (lower >= range.upperBound) break;
        }
        if (lower < range.upperBound) out.push_back({lower, range.upperBound});
    }
    return out;
}

std::int64_t coveredLength(const CheckRange& range, const CheckRangeList& list) {
    std::int64_t total = 0;
    for (const auto& other : list) {
        total += std::max<std::int64_t>(0, std::min(range.upperBound, other.upperBound) -
                                               std::max(range.lowerBound, other.lowerBound));
    }
    return total;
}

}  // namespace klavora::editor
