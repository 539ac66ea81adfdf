#pragma once
// The pictures and sound of a composed timeline, frame after frame, for writers: one thread decodes
// the source pictures of each frame and another draws them through the compositor, both ahead of the
// consumer (a few frames deep), so decoding, drawing and encoding overlap. The sound of each frame's
// span is mixed on demand. Frames with no instruction or compositor are black.

#include "platform/media/audio_mix.h"
#include "platform/media/audio_output.h"
#include "platform/media/composition.h"
#include "platform/media/video_composition.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace klavora::editor {

struct CompositionRender {
    std::shared_ptr<const platform::media::Composition> composition;
    std::shared_ptr<const platform::media::VideoComposition> videoComposition;
    std::shared_ptr<const platform::media::AudioMix> audioMix;
    std::shared_ptr<platform::media::FrameSource> frames;
    std::shared_ptr<platform::media::AudioSampleSource> sound;
    std::shared_ptr<platform::media::VideoCompositor> compositor;
    platform::media::Size renderSize;
    platform::media::MediaTime frameDuration = platform::media::MediaTime(1, 30);
    platform::media::MediaTime start = platform::media::MediaTime::zero();
    std::int64_t frameCount = 0;
    // Set when the writer takes planar pictures as they are (MovieWriter::takes_planar): a frame the
    // compositor would hand back unchanged is then decoded to planes and never converted to BGRA.
    bool planarSources = false;

    // Frames covering `duration` from `start` (the last one may be partial).
    static std::int64_t framesIn(double durationSeconds, const platform::media::MediaTime& frameDuration);
    // The time of frame `index` counted from the render's start, and its absolute composition time.
    platform::media::MediaTime relativeTime(std::int64_t index) const;
    platform::media::MediaTime compositionTime(std::int64_t index) const;
    bool hasSound() const;
    // Stereo 48 kHz sample index where frame `index` begins (exact sums over the whole render).
    std::int64_t sampleAt(std::int64_t index) const;
    std::shared_ptr<const platform::media::VideoFrame> draw(std::int64_t index) const;
    // The two halves of draw: the request with its source pictures decoded (null when no instruction
    // covers the frame), then the picture drawn from it.
    std::shared_ptr<platform::media::FrameRequest> fetch(std::int64_t index) const;
    std::shared_ptr<const platform::media::VideoFrame> draw(const std::shared_ptr<platform::media::FrameRequest>& request) const;
    // Interleaved stereo 48 kHz sound of frame `index`.
    std::vector<float> mix(std::int64_t index) const;
    static std::shared_ptr<const platform::media::VideoFrame> black(int width, int height);
};

class CompositionFramePump {
public:
    struct Frame {
        std::int64_t index = 0;
        std::shared_ptr<const platform::media::VideoFrame> picture;
    };

    explicit CompositionFramePump(CompositionRender render, std::size_t depth = 4);
    ~CompositionFramePump();
    CompositionFramePump(const CompositionFramePump&) = delete;
    CompositionFramePump& operator=(const CompositionFramePump&) = delete;

    // The next frame in order; none after the last. Rethrows a drawing failure.
    std::optional<Frame> next();
    void cancel();
    const CompositionRender& render() const { return render_; }

private:
    struct Fetched {
        std::int64_t index = 0;
        std::shared_ptr<platform::media::FrameRequest> request;
    };
    void fetchAll();
    void drawAll();
    void fail(std::exception_ptr failure);

    CompositionRender render_;
    std::size_t depth_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Fetched> fetched_;
    std::deque<Frame> ready_;
    std::exception_ptr failure_;
    bool fetchDone_ = false;
    bool done_ = false;
    bool stopping_ = false;
    std::thread fetcher_;
    std::thread drawer_;
};

}  // namespace klavora::editor
