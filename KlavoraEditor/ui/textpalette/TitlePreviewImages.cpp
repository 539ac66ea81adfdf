#include "KlavoraEditor/ui/textpalette/TitlePreviewImages.h"

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/titles/TitleFrameRasterizer.h"

#include <cairo.h>

#include <QHash>

#include <algorithm>
#include <cmath>

namespace klavora::editor {
namespace {

using Motion = TextMotion::Preset;
constexpr std::size_t kCacheLimit = 240;

QHash<QString, QImage>& cache() {
    static QHash<QString, QImage> images;
    return images;
}

// Boxes measured the way the session measures titles, on the thumbnail's canvas.
TitleBoxMeasure measureWith(const EditorSession& session) {
    return [&session](const std::string& text, const TextStyle& style, double w, double h) {
        return session.titleBoxSizeOn(text, style, w, h);
    };
}

QImage toImage(const titles::Surface& surface) {
    cairo_surface_t* s = surface.get();
    if (!s || cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return {};
    cairo_surface_flush(s);
    const QImage view(cairo_image_surface_get_data(s), cairo_image_surface_get_width(s),
                      cairo_image_surface_get_height(s), cairo_image_surface_get_stride(s),
                      QImage::Format_ARGB32_Premultiplied);
    return view.copy();
}

QImage renderPreview(const EditorSession& session, const TitlePreset& preset, Motion animation, int64_t frame, int width,
              int height, double scale) {
    const QString key = titlePreviewKey(preset, animation, frame, width, height, scale);
    if (auto found = cache().find(key); found != cache().end()) return *found;
    const Clip clip = makeTitlePreviewClip(preset, animation, measureWith(session));
    const double pixelWidth = width * scale, pixelHeight = height * scale;
    if (pixelWidth < 1 || pixelHeight < 1) return {};
    const auto image = titles::TitleFrameRasterizer::render(clip, frame, std::floor(pixelWidth), std::floor(pixelHeight));
    if (!image) return {};
    const auto flat = titles::TitleFrameRasterizer::flatten(*image, std::floor(pixelWidth), std::floor(pixelHeight));
    if (!flat) return {};
    QImage picture = toImage(*flat);
    if (picture.isNull()) return {};
    picture.setDevicePixelRatio(scale);
    if (static_cast<std::size_t>(cache().size()) >= kCacheLimit) cache().clear();
    cache().insert(key, picture);
    return picture;
}

}  // namespace

TitleSkim titleSkim(const TitlePreset& preset) {
    switch (preset.animation.value_or(Motion::none)) {
    case Motion::none: return {36, false};
    case Motion::fadeIn:
    case Motion::rise:
    case Motion::scaleIn: return {36, true};
    case Motion::scrollUp: return {90, true};
    default: return {60, true};  // type-on and the word motions
    }
}

QString titlePreviewKey(const TitlePreset& preset, Motion animation, int64_t frame, int width, int height,
                        double displayScale) {
    const std::string_view motion = presetRawValue(animation);
    return QString::fromStdString(preset.id) + "|" + QString::fromUtf8(motion.data(), qsizetype(motion.size())) + "|" +
           QString::number(frame) + "|" +
           QString::number(width) + "x" + QString::number(height) + "|" + QString::number(displayScale, 'f', 1);
}

QImage titlePreviewFrame(const EditorSession& session, const TitlePreset& preset, std::optional<int64_t> frame,
                         int width, int height, double displayScale) {
    const double scale = std::max(displayScale, 1.0);
    const Motion animation = preset.animation.value_or(Motion::none);
    if (animation == Motion::none) return renderPreview(session, preset, Motion::none, 0, width, height, scale);
    int64_t shown = 0;
    if (frame) {
        shown = *frame;
    } else {
        shown = titles::TitleFrameRasterizer::titleStillFrame(makeTitlePreviewClip(preset, animation, measureWith(session)));
    }
    return renderPreview(session, preset, animation, shown, width, height, scale);
}

std::size_t titlePreviewCacheSize() { return static_cast<std::size_t>(cache().size()); }

}  // namespace klavora::editor
