#include "KlavoraEditor/engine/mediaservices/StoryboardSheet.h"

#include "KlavoraEditor/engine/mediaservices/ImageFiles.h"
#include "KlavoraEditor/engine/mediaservices/RasterEncoder.h"

#include <cairo.h>
#include <fmt/format.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace klavora::editor::StoryboardSheet {

namespace {

using platform::media::VideoFrame;

constexpr int kMaxFrames = 36;
constexpr int kColumns = 6;
constexpr int kTileWidth = 160;
constexpr int kTileHeight = 90;
constexpr double kDuplicateThreshold = 12;

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

// A cairo surface holding the picture premultiplied (cairo's ARGB32 is BGRA in memory here).
Surface surfaceOf(const VideoFrame& picture) {
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.width, picture.height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    cairo_surface_flush(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* in = picture.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.stride);
        unsigned char* out = data + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < picture.width; ++x, in += 4, out += 4) {
            const unsigned a = in[3];
            for (int c = 0; c < 3; ++c) out[c] = static_cast<unsigned char>((in[c] * a + 127) / 255);
            out[3] = static_cast<unsigned char>(a);
        }
    }
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

void drawLabel(cairo_t* cr, const std::string& text, double left, double top) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Helvetica Bold");
    pango_font_description_set_absolute_size(font, 10 * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, text.c_str(), -1);
    PangoRectangle logical{};
    pango_layout_get_extents(layout, nullptr, &logical);
    const double width = std::floor(static_cast<double>(logical.width) / PANGO_SCALE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.65);
    cairo_rectangle(cr, left, top, width + 8, 14);
    cairo_fill(cr);
    const double baseline = static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE;
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_move_to(cr, left + 4, top + 14 - 3.5 - baseline);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(font);
    g_object_unref(layout);
}

}  // namespace

std::string timeLabel(double seconds) {
    const auto total = static_cast<long long>(std::llround(seconds));
    if (total < 3600) return fmt::format("{}:{:02d}", total / 60, total % 60);
    return fmt::format("{}:{:02d}:{:02d}", total / 3600, (total / 60) % 60, total % 60);
}

std::optional<std::vector<float>> lumaSignature(const VideoFrame& picture) {
    const VideoFrame small = ImageFiles::resized(picture, 8, 8);
    if (small.width != 8 || small.height != 8) return std::nullopt;
    std::vector<float> signature;
    signature.reserve(64);
    for (int y = 0; y < 8; ++y) {
        const std::uint8_t* row = small.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(small.stride);
        for (int x = 0; x < 8; ++x) {
            const std::uint8_t* p = row + x * 4;  // B, G, R, A
            const float a = p[3] / 255.0f;
            signature.push_back((0.299f * p[2] + 0.587f * p[1] + 0.114f * p[0]) * a);
        }
    }
    return signature;
}

std::optional<VideoFrame> compose(const std::vector<Frame>& frames) {
    if (frames.empty() || frames.size() > static_cast<std::size_t>(kMaxFrames)) return std::nullopt;
    const int n = static_cast<int>(frames.size());
    const int columns = std::min(n, kColumns);
    const int rows = (n + columns - 1) / columns;
    Surface canvas(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, columns * kTileWidth, rows * kTileHeight));
    if (cairo_surface_status(canvas.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    Context cr(cairo_create(canvas.get()));
    cairo_set_source_rgb(cr.get(), 0, 0, 0);
    cairo_paint(cr.get());
    for (int i = 0; i < n; ++i) {
        const double left = (i % columns) * kTileWidth;
        const double top = (i / columns) * kTileHeight;
        const VideoFrame& picture = frames[static_cast<std::size_t>(i)].picture;
        if (picture.width > 0 && picture.height > 0) {
            Surface tile = surfaceOf(picture);
            if (!tile) return std::nullopt;
            cairo_save(cr.get());
            cairo_translate(cr.get(), left, top);
            cairo_scale(cr.get(), static_cast<double>(kTileWidth) / picture.width, static_cast<double>(kTileHeight) / picture.height);
            cairo_set_source_surface(cr.get(), tile.get(), 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_BEST);
            cairo_rectangle(cr.get(), 0, 0, picture.width, picture.height);
            cairo_fill(cr.get());
            cairo_restore(cr.get());
        }
        drawLabel(cr.get(), timeLabel(frames[static_cast<std::size_t>(i)].seconds), left, top);
    }
    cairo_surface_flush(canvas.get());
    VideoFrame sheet;
    sheet.width = columns * kTileWidth;
    sheet.height = rows * kTileHeight;
    sheet.stride = sheet.width * 4;
    sheet.pixels.resize(static_cast<std::size_t>(sheet.stride) * static_cast<std::size_t>(sheet.height));
    const unsigned char* data = cairo_image_surface_get_data(canvas.get());
    const int stride = cairo_image_surface_get_stride(canvas.get());
    for (int y = 0; y < sheet.height; ++y)
        std::memcpy(sheet.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(sheet.stride),
                    data + static_cast<std::ptrdiff_t>(y) * stride, static_cast<std::size_t>(sheet.stride));
    return sheet;
}

std::vector<double> sampleTimes(double start, double end) {
    const double span = end - start;
    const double step = span <= 0.001 ? 1 : std::max(span / 120, 1.0);
    std::vector<double> times;
    const double first = start + step / 2;
    for (int k = 0; first + k * step < end; ++k) times.push_back(first + k * step);
    return times;
}

Sheet render(const std::filesystem::path& video, double start, double end, const MediaReadBackend& backend) {
    std::shared_ptr<const platform::media::AssetTrack> track;
    try {
        auto asset = backend.assets->load(video.string());
        auto tracks = asset->tracks(platform::media::MediaType::video);
        if (!tracks.empty()) track = tracks.front();
    } catch (const std::exception&) {
    }
    if (!track) throw RenderFault("The source has no video track to sample");
    const std::vector<double> times = sampleTimes(start, end);
    if (times.empty()) throw RenderFault("The window is too short to fill an overview");

    TrackPictures pictures(track, backend.frames(), 320, 180);
    std::vector<Frame> kept;
    std::optional<std::vector<float>> previous;
    for (double t : times) {
        std::shared_ptr<const VideoFrame> picture;
        try {
            picture = pictures.pictureAt(t);
        } catch (const std::exception&) {
            continue;  // a frame that fails to decode is skipped
        }
        if (!picture) continue;
        if (!kept.empty() && !(t > kept.back().seconds)) continue;
        auto signature = lumaSignature(*picture);
        if (!signature) continue;
        if (previous && previous->size() == signature->size() && !signature->empty()) {
            double difference = 0;
            for (std::size_t i = 0; i < signature->size(); ++i) difference += std::fabs((*signature)[i] - (*previous)[i]);
            if (difference / static_cast<double>(signature->size()) <= kDuplicateThreshold) continue;
        }
        kept.push_back(Frame{t, *picture});
        previous = std::move(signature);
    }
    if (kept.empty()) throw RenderFault("No frame could be decoded for the overview");
    if (kept.size() > static_cast<std::size_t>(kMaxFrames)) {
        std::vector<Frame> reduced;
        const double n = static_cast<double>(kept.size());
        for (int i = 0; i < kMaxFrames; ++i) reduced.push_back(std::move(kept[static_cast<std::size_t>(std::floor(i * n / kMaxFrames))]));
        kept = std::move(reduced);
    }
    auto sheet = compose(kept);
    if (!sheet) throw RenderFault("The overview sheet could not be composed");
    auto jpeg = RasterEncoder::jpegData(*sheet, 0.7);
    if (!jpeg) throw RenderFault("The overview sheet could not be composed");
    Sheet out{std::move(*jpeg), {}};
    for (const Frame& frame : kept) out.times.push_back(frame.seconds);
    return out;
}

}  // namespace klavora::editor::StoryboardSheet
