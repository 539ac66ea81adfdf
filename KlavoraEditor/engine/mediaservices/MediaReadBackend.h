#pragma once
// What media services read media with, handed in by the program (FFmpeg) or a test: opening files,
// and fresh decoders of pictures and of sound, so that two readings never share decoder state.

#include "platform/media/asset.h"
#include "platform/media/audio_output.h"
#include "platform/media/video_composition.h"

#include <functional>
#include <memory>
#include <optional>

namespace klavora::editor {

struct MediaReadBackend {
    std::shared_ptr<platform::media::AssetLoader> assets;
    std::function<std::shared_ptr<platform::media::FrameSource>()> frames;
    std::function<std::shared_ptr<platform::media::AudioSampleSource>()> sound;
    // Where an exact picture's decode has to start (open groups of pictures); none: from the key picture
    // a seek lands on. Unset: stills always come from the shared decoder.
    std::function<std::optional<platform::media::MediaTime>(const platform::media::AssetTrack&,
                                                            const platform::media::MediaTime&)>
        leadIns;
};

// A picture of a video track as an image generator gives it: the frame shown at a time, turned by the
// track's display matrix and scaled down (never up) to fit a box, its aspect kept (a side of 0: no limit).
class TrackPictures {
public:
    TrackPictures(std::shared_ptr<const platform::media::AssetTrack> track,
                  std::shared_ptr<platform::media::FrameSource> frames, int maximumWidth, int maximumHeight);
    // Null where the track shows nothing; throws the decoder's MediaError.
    std::shared_ptr<const platform::media::VideoFrame> pictureAt(double seconds);

private:
    std::shared_ptr<const platform::media::AssetTrack> track_;
    std::shared_ptr<platform::media::FrameSource> frames_;
    int maximumWidth_;
    int maximumHeight_;
};

}  // namespace klavora::editor
