#pragma once
// One exact frame as PNG bytes: of a timeline as the viewer shows it, or of a source file (image
// files read upright at full size, anything else as video with its display matrix applied). A
// source is stamped before it is rendered and the capture refuses to encode when the file changed
// meanwhile. Freeze frames capture the source frame a clip shows at a timeline frame. Blocking; any
// thread. Refusals are ClipDerivationError; the composer's and media errors pass through.

#include "KlavoraEditor/core/model/Clip.h"
#include "KlavoraEditor/core/model/MediaKind.h"
#include "KlavoraEditor/engine/derived/TimelineFrames.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>

namespace klavora::editor {

struct FrameImageCapture {
    struct TimelineFrame {
        Timeline timeline;
        std::int64_t frame = 0;
        TimelineLookups lookups;
    };
    struct SourceFrame {
        std::filesystem::path url;
        std::int64_t frame = 0;  // the frame number to report
        double seconds = 0;      // the time in the file
        MediaKind kind = MediaKind::video;
    };
    std::variant<TimelineFrame, SourceFrame> what;

    struct Rendered {
        std::string png;
        std::int64_t frame = 0;
        int width = 0;
        int height = 0;
    };
    // What a caller reports after writing a capture to disk.
    struct CapturedFrameResult {
        std::filesystem::path url;
        std::int64_t frame = 0;
        int width = 0;
        int height = 0;
    };

    // `isCancelled` is asked once, after the picture is made and before verifying and encoding;
    // a cancelled capture throws OperationCancelled.
    static Rendered render(const FrameImageCapture& capture, const FrameBackend& backend,
                           const std::function<bool()>& isCancelled = {});
    // The source frame `clip` shows at timeline frame `frame` of a timeline at `fps`.
    static Rendered freezeFrame(const Clip& clip, std::int64_t frame, std::int64_t fps,
                                const std::filesystem::path& source, const FrameBackend& backend,
                                const std::function<bool()>& isCancelled = {});
};

}  // namespace klavora::editor
