#pragma once
// A few BGRA pictures of one size kept for reuse, so producers of a picture per frame (decoders,
// compositors) do not allocate and clear megabytes each time. A picture goes back to the pool when
// the pool holds the last reference to it. Thread-safe.

#include "platform/media/video_composition.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::media {

class FramePool {
public:
    explicit FramePool(std::size_t keep = 3) : keep_(keep) {}
    // A picture of `width` x `height` (stride width * 4) whose pixels the caller overwrites, all of
    // them: a reused one still holds an earlier picture. No colour and no planes.
    std::shared_ptr<VideoFrame> take(int width, int height);

private:
    std::size_t keep_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<VideoFrame>> frames_;
};

}  // namespace platform::media
