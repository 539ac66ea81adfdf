#pragma once
// Frames of a composed timeline drawn off screen: the timeline composer builds the composition, the
// backend's frame source decodes its sources and the frame compositor draws each requested frame.
// Used for single-frame captures, edit previews and the playback benchmark. One thread at a time.

#include "KlavoraEditor/core/model/Timeline.h"
#include "KlavoraEditor/engine/composer/ComposedTimeline.h"
#include "KlavoraEditor/engine/composer/ComposerServices.h"
#include "platform/media/video_composition.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace klavora::editor {

struct FrameBackend {
    std::shared_ptr<ComposerServices> composer;
    std::shared_ptr<platform::media::FrameSource> frames;
    std::shared_ptr<platform::media::VideoCompositor> compositor;

    // The production backend: FFmpeg decoding and the frame compositor on `threads` cores (0: all).
    static FrameBackend standard(std::shared_ptr<ComposerServices> composer, unsigned threads = 0);
};

// What a timeline refers to: media files by reference, their natural sizes, nested timelines, and
// the references known to be offline.
struct TimelineLookups {
    std::map<std::string, std::string> urls;
    std::map<std::string, platform::media::Size> sizes;
    std::map<std::string, Timeline> timelines;
    std::set<std::string> missing;
};

class TimelineFrames {
public:
    // Composes the timeline at its own canvas size; the composer's errors pass through.
    TimelineFrames(const Timeline& timeline, const TimelineLookups& lookups, FrameBackend backend,
                   std::function<bool()> isCancelled = {});

    const ComposedTimeline& composed() const { return composed_; }
    // The picture of timeline frame `frame`; throws MediaError when a source cannot be decoded and
    // a runtime error when no instruction covers the frame.
    std::shared_ptr<const platform::media::VideoFrame> frame(std::int64_t frame);
    // Every media file the composition reads.
    std::set<std::string> sourcePaths() const;

private:
    Timeline timeline_;
    FrameBackend backend_;
    ComposedTimeline composed_;
};

}  // namespace klavora::editor
