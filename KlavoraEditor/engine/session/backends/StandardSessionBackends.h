#pragma once
// The backends the editor's sessions work through on this system: FFmpeg for reading media, sound
// for loudness and frame interpolation, OpenCV for tracking and finding subjects, and Qt Multimedia
// for the microphone. The program chooses them; tests that need real media use them too.

#include "KlavoraEditor/engine/session/SessionBackends.h"

namespace klavora::editor {

// The FFmpeg readers of media files (one shared set for the process).
std::shared_ptr<const MediaReadBackend> ffmpegMediaReads();

// Fresh analysers for one session over the shared media readers.
SessionBackends standardSessionBackends();

}  // namespace klavora::editor
