#pragma once
// Measures everything an audio reader yields with a meter of `meters`; stops early when `cancelled`
// answers true.

#include "platform/loudness/audio_reader.h"
#include "platform/loudness/loudness_meter.h"

#include <functional>

namespace platform::loudness {

// `progress` receives the frames read so far.
LoudnessFigures measureReader(AudioReader& reader, const LoudnessMeterFactory& meters,
                              const std::function<bool()>& cancelled = {},
                              const std::function<void(std::uint64_t)>& progress = {});

} // namespace platform::loudness
