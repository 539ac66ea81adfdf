#pragma once
// The project poster: whether a timeline shows anything, the content signature a poster is
// cached under, drawing a poster of a timeline, the blank test, and JPEG encoding.

#include "KlavoraEditor/core/model/Timeline.h"
#include "KlavoraEditor/persistence/document/MediaPictures.h"

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace klavora::editor {

class ProjectPoster {
public:
    struct FrameWindow {
        std::int64_t start = 0;
        std::int64_t end = 0;
    };
    static constexpr int kMaxSize = 640;
    static constexpr int kJpegQuality = 70;

    // Top-level form: depth 0, nothing visited, unbounded window; `timelines` resolves nesting.
    static bool hasVisibleContent(const Timeline& timeline, const std::vector<Timeline>* timelines);
    static bool hasVisibleContent(const Timeline& timeline, const std::vector<Timeline>* timelines, int depth,
                                  std::vector<std::string> visited, std::optional<FrameWindow> window);
    // A process-local signature of what the poster of `timeline` shows. `mediaSignature` answers
    // for a media reference with the state of its file (path, render revision, availability).
    using MediaSignature = std::function<std::optional<std::string>(const std::string& mediaRef)>;
    static std::string thumbnailSignature(const Timeline& timeline, const std::vector<Timeline>* timelines,
                                          const MediaSignature& mediaSignature = nullptr);
    // Draws the timeline's first visible frame, at most kMaxSize on its longer side.
    static std::optional<QImage> render(const Timeline& timeline, const std::vector<Timeline>* timelines);
    // The file of a media reference, none when the library has no such item.
    using MediaURL = std::function<std::optional<std::filesystem::path>(const std::string& mediaRef)>;
    struct Rendered {
        std::optional<QImage> image;
        std::set<std::string> unusableMediaRefs;  // media whose picture could not be drawn
    };
    // As render, drawing the pictures of video and image clips from their files (videos through
    // `pictures`). A clip whose media has no file is drawn as a plain box; one whose file gives no
    // picture as well, and reported.
    static Rendered render(const Timeline& timeline, const std::vector<Timeline>* timelines, const MediaURL& mediaURL,
                           const MediaPictures& pictures);
    // False for an image that is nearly black.
    static bool imageIsNonBlank(const QImage& image);
    static std::optional<std::string> jpegData(const QImage& image, int quality = kJpegQuality);
    // Decodes JPEG bytes scaled to at most `maxSide` pixels on the longer side.
    static std::optional<QImage> thumbnailImage(const std::string& bytes, int maxSide);
};

}  // namespace klavora::editor
