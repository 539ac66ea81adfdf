#include "platform/media/frame_pool.h"

#include <atomic>

namespace platform::media {

std::shared_ptr<VideoFrame> FramePool::take(int width, int height) {
    const std::size_t bytes = static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height);
    std::lock_guard lock(mutex_);
    for (auto& frame : frames_) {
        // Only the pool holds it, and nobody else can take a new reference from the pool meanwhile.
        if (frame.use_count() != 1 || frame->pixels.size() != bytes) continue;
        // The last holder's release happens before the reuse.
        std::atomic_thread_fence(std::memory_order_acquire);
        frame->width = width;
        frame->height = height;
        frame->stride = width * 4;
        frame->color.reset();
        frame->planar.reset();
        return frame;
    }
    auto frame = std::make_shared<VideoFrame>();
    frame->width = width;
    frame->height = height;
    frame->stride = width * 4;
    frame->pixels.resize(bytes);
    if (frames_.size() < keep_) {
        frames_.push_back(frame);
    } else {
        // Pictures of another size (the source changed) make way for the new one.
        for (auto& kept : frames_)
            if (kept.use_count() == 1 && kept->pixels.size() != bytes) {
                kept = frame;
                break;
            }
    }
    return frame;
}

}  // namespace platform::media
