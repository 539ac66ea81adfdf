#pragma once
// Feeding an animated GIF: the composed frames of a timeline, pulled from the frame pump under a
// decode watchdog, handed to the GIF writer with their times, with progress every fourth frame.

#include "KlavoraEditor/engine/export/AnimatedGIFWriter.h"
#include "KlavoraEditor/engine/export/CompositionFramePump.h"
#include "KlavoraEditor/engine/mediaservices/MediaDecodeGuard.h"
#include "KlavoraEditor/persistence/store/CancellationToken.h"

#include <functional>

namespace klavora::editor {

// Frames at or after `endSeconds` are not written. Progress never reaches 1 here. Finishes the writer.
void feedGIFFrames(CompositionFramePump& pump, MediaDecodeGuard& guard, double endSeconds, std::int64_t width,
                   std::int64_t height, AnimatedGIFWriter& writer, const std::function<void(double)>& progress,
                   std::int64_t expectedFrames, const CancellationToken& cancellation);

}  // namespace klavora::editor
