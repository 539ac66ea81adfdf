#pragma once
// What the session's media derivations need drawn or written: one frame as PNG (of a timeline or of
// a source), the still of a clip at a timeline frame, a reversed copy of a source file, and solid
// colour mattes. The derived-media module provides them; the application installs its binding on
// each session. Every call blocks and may run on any thread; refusals are ClipDerivationError and a
// cancelled call throws OperationCancelled.

#include "KlavoraEditor/core/model/Clip.h"
#include "KlavoraEditor/core/model/Timeline.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <variant>

namespace klavora::editor {

// The frame the user looks at: of the active timeline, or of the library item open in a tab.
struct FrameCaptureRequest {
    struct TimelineFrame {
        Timeline timeline;
        int64_t frame = 0;
        std::map<std::string, std::filesystem::path> urls;                // media files by asset id
        std::map<std::string, std::pair<int64_t, int64_t>> sizes;         // known pixel sizes by asset id
        std::map<std::string, Timeline> timelines;                        // every timeline by id
        std::set<std::string> missing;
    };
    struct SourceFrame {
        std::filesystem::path url;
        int64_t frame = 0;
        double seconds = 0;
        MediaKind kind = MediaKind::video;
    };
    std::variant<TimelineFrame, SourceFrame> what;

    int64_t frameNumber() const {
        if (const auto* source = std::get_if<SourceFrame>(&what)) return source->frame;
        return std::get<TimelineFrame>(what).frame;
    }
};

struct RenderedFrame {
    std::string png;
    int64_t frame = 0;
    int64_t width = 0;
    int64_t height = 0;
};

// A frame saved to a file.
struct CapturedFrameResult {
    std::filesystem::path url;
    int64_t frame = 0;
    int64_t width = 0;
    int64_t height = 0;
};

struct ReversedSource {
    std::filesystem::path url;
    int64_t sourceFrames = 0;
    MediaKind kind = MediaKind::video;
};

enum class MatteAspect { project, sixteenNine, nineSixteen, oneOne, fourThree, nineFourteen, twoPointFourOne, fourFive };

class DerivedMediaServices {
public:
    using IsCancelled = std::function<bool()>;
    virtual ~DerivedMediaServices() = default;

    virtual RenderedFrame renderFrame(const FrameCaptureRequest& request, const IsCancelled& isCancelled) = 0;
    // The source picture `clip` shows at timeline frame `frame` of a timeline at `fps`.
    virtual RenderedFrame freezeFrame(const Clip& clip, int64_t frame, int64_t fps, const std::filesystem::path& source,
                                      const IsCancelled& isCancelled) = 0;
    // The frames of the source at a timeline rate a reversal writes; refuses what cannot be reversed.
    virtual int64_t reversalFrameCount(const std::filesystem::path& source, int64_t fps) = 0;
    // Writes a reversed copy of the source inside the empty folder; progress runs from 0 to 1.
    virtual ReversedSource reverseSource(const std::filesystem::path& source, int64_t fps,
                                         const std::filesystem::path& folder, const std::function<void(double)>& progress,
                                         const IsCancelled& isCancelled) = 0;
    // A matte's pixel size for a canvas.
    virtual std::pair<int64_t, int64_t> mattePixelSize(MatteAspect aspect, int64_t canvasWidth, int64_t canvasHeight) = 0;
    // An opaque PNG of the colour; refuses a colour that does not parse.
    virtual std::string solidFillPNG(const std::string& color, int64_t width, int64_t height) = 0;
};

} // namespace klavora::editor
