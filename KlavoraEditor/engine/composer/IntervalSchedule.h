#pragma once
// Cuts a time window into the maximal ranges over which the set of active entries does not change.

#include "platform/media/media_time.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace klavora::editor {

struct IntervalSchedule {
    struct Span {
        platform::media::MediaTime start;
        platform::media::MediaTime end;  // excluded
    };
    using Reserve = std::function<void(std::size_t count)>;
    // start, end and the ascending indices of the entries active over [start, end).
    using Emit = std::function<void(const platform::media::MediaTime&, const platform::media::MediaTime&,
                                    const std::vector<std::size_t>&)>;

    static void sweep(const std::vector<Span>& entries, const platform::media::MediaTime& windowStart,
                      const platform::media::MediaTime& windowEnd, const Reserve& reserve, const Emit& emit);
};

}  // namespace klavora::editor
