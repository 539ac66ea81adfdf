#pragma once
// Whether the exact picture of a video track at a time can come from the shared picture decoder (the
// image generator), or needs a decode of its own that starts earlier: a leading picture of an open
// group of pictures refers to the group before its key picture, which a seek to its time skips.

#include "KlavoraEditor/engine/mediaservices/MediaReadBackend.h"

#include <optional>

namespace klavora::editor::OpenGOPStills {

struct Need {
    std::optional<double> readerStart;  // none: the generator is good enough
    bool operator==(const Need&) const = default;
};

// Runs on the decode queue and waits for it. Never fails: every problem gives the generator.
Need need(const MediaReadBackend& backend, const platform::media::AssetTrack& track, double seconds);

}  // namespace klavora::editor::OpenGOPStills
