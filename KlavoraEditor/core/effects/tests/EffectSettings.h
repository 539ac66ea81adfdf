#pragma once
// Effect settings the effect tests build: a static value, and keyframes ten frames apart.

#include "KlavoraEditor/core/model/Effect.h"

#include <cstdint>
#include <vector>

namespace klavora::editor::test_support {

inline EffectSetting value(double v) {
    EffectSetting s;
    s.value = v;
    return s;
}

inline EffectSetting keyed(std::vector<double> values) {
    EffectSetting s;
    ScalarSeries series;
    for (std::size_t i = 0; i < values.size(); ++i) series.keyframes.push_back({std::int64_t(i * 10), values[i]});
    s.track = series;
    return s;
}

} // namespace klavora::editor::test_support
