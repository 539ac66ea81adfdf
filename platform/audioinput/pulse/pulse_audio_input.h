#pragma once
// The default microphone through the PulseAudio server (PipeWire serves the same protocol): the
// server converts the source to 32-bit float at the configuration asked for.

#include "platform/audioinput/audio_input.h"

#include <memory>

namespace platform::audioinput {

std::shared_ptr<AudioInput> pulse_audio_input();

}  // namespace platform::audioinput
