#pragma once
// The loudness meter on libebur128, with the true peak taken as FFmpeg's ebur128 filter takes it.

#include "platform/loudness/loudness_meter.h"

namespace platform::loudness {

// Throws std::invalid_argument for unsupported layouts.
std::unique_ptr<LoudnessMeter> makeEbur128Meter(unsigned channels, unsigned sampleRate);

} // namespace platform::loudness
