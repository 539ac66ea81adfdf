#pragma once
// One frame of a title or caption clip as a bitmap of the output's size. Plain styles are set as
// paragraphs with Pango; decorated styles word by word (the inline caption layout). Motion acts on the
// finished image (fade, rise and scale intros) or while drawing (rolling credits, typing, the live
// word and the word presets). Resting images are kept in a process-wide cache. One canvas point is
// H / 1080 pixels. Safe to call from several threads at once.

#include "KlavoraEditor/core/model/Clip.h"
#include "KlavoraEditor/engine/titles/CaptionInlineRenderer.h"
#include "KlavoraEditor/engine/titles/TitleCanvas.h"

#include <optional>
#include <string>

namespace klavora::editor::titles::TitleFrameRasterizer {

struct Request {
    Clip clip;
    std::int64_t frame = 0;
    double width = 0;
    double height = 0;
    std::string content;
    TextStyle style;
    RectF box;  // pixels, top-left origin
    double fontSize = 0;

    double pointScale() const { return height / 1080; }
    std::int64_t localFrame() const { return frame - clip.startFrame; }
};

// The drawn bitmap and how it is laid on the output: moved down by `drop`, then scaled about the
// pivot, then faded to `opacity`.
struct Image {
    Surface surface;
    double scale = 1;
    double pivotX = 0;
    double pivotY = 0;
    double drop = 0;
    double opacity = 1;
};

// The frame that shows a text clip's motion as a still: 0 without motion; for the block entrances
// the first frame at which they are at least half done; the middle of the clip for the others.
std::int64_t titleStillFrame(const Clip& clip);

std::optional<Request> makeRequest(const Clip& clip, std::int64_t frame, double width, double height);
std::optional<Image> render(const Clip& clip, std::int64_t frame, double width, double height);
// The image laid on a bitmap of the output's size.
std::optional<Surface> flatten(const Image& image, double width, double height);

// Shared with the word presets.
struct BoxCanvas {
    TitleCanvas canvas;
    std::optional<PixelShadow> shadow;
    // Draws with the style's single shadow under it.
    void draw(const std::function<void(cairo_t*)>& shapes) const;
};
std::optional<BoxCanvas> makeBoxCanvas(const TextStyle& style, const RectF& rect, double width, double height);
// The inline layout recipe for a rectangle; `tokens` replace the content's words when given.
CaptionInlineFrame inlineFrame(const Request& request, const RectF& rect,
                               const std::map<std::size_t, CaptionInlineLayout::WordOverride>& overrides = {},
                               double opacity = 1, const std::optional<std::vector<std::string>>& tokens = std::nullopt);
std::optional<Surface> cachedRestingImage(const Request& request);
bool caretVisible(const TextMotion& motion, std::int64_t f, std::int64_t end);

} // namespace klavora::editor::titles::TitleFrameRasterizer
