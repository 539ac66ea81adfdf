#pragma once
// The exact picture of a video track at a time, upright and scaled down to a box: from the shared
// decoder (the image generator), or, where the open-group analysis asks for it, from a decode of its
// own that starts early enough for every picture the wanted one refers to.

#include "KlavoraEditor/engine/mediaservices/MediaReadBackend.h"

#include <memory>
#include <optional>

namespace klavora::editor {

class ExactStillSource {
public:
    // A side of 0: no limit on it.
    ExactStillSource(std::shared_ptr<const platform::media::AssetTrack> track, MediaReadBackend backend,
                     int maximumWidth, int maximumHeight);

    // Throws ClipDerivationError "The frame could not be read." (or with the decoder's reason) when
    // no picture is shown at or before `seconds`.
    std::shared_ptr<const platform::media::VideoFrame> image(double seconds);
    // None: the generator is good enough; else where the own decode starts.
    std::optional<double> leadInStart(double seconds) const;
    // A fresh decode from `start`, on the decode queue: the last picture shown at or before `seconds`.
    std::shared_ptr<const platform::media::VideoFrame> readImage(double start, double seconds) const;

private:
    std::shared_ptr<const platform::media::AssetTrack> track_;
    MediaReadBackend backend_;
    int maximumWidth_;
    int maximumHeight_;
    TrackPictures generator_;
};

}  // namespace klavora::editor
