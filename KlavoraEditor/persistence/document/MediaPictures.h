#pragma once
// Where the pictures of video clips come from when a document draws its poster: the session's
// media readers, handed in by the program. Without them a video clip is drawn as a plain box and
// reported as not drawn.

#include "platform/media/asset.h"
#include "platform/media/video_composition.h"

#include <functional>
#include <memory>

namespace klavora::editor {

struct MediaPictures {
    std::shared_ptr<platform::media::AssetLoader> assets;
    std::function<std::shared_ptr<platform::media::FrameSource>()> frames;
    explicit operator bool() const { return assets && frames; }
};

}  // namespace klavora::editor
