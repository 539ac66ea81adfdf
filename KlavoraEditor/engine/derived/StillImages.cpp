#include "KlavoraEditor/engine/derived/StillImages.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <cstring>

namespace klavora::editor {

std::optional<std::string> encodePng(const platform::media::VideoFrame& frame) {
    if (frame.width <= 0 || frame.height <= 0 || frame.stride < frame.width * 4 ||
        frame.pixels.size() < static_cast<std::size_t>(frame.stride) * static_cast<std::size_t>(frame.height))
        return std::nullopt;
    // BGRA bytes in memory are Qt's ARGB32 on a little-endian machine.
    const QImage image(frame.pixels.data(), frame.width, frame.height, frame.stride, QImage::Format_ARGB32);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return std::nullopt;
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::shared_ptr<platform::media::VideoFrame> readImageUpright(const std::filesystem::path& path) {
    QImageReader reader(QString::fromStdString(path.string()));
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return nullptr;
    image = image.convertToFormat(QImage::Format_ARGB32);
    auto frame = std::make_shared<platform::media::VideoFrame>();
    frame->width = image.width();
    frame->height = image.height();
    frame->stride = image.width() * 4;
    frame->pixels.resize(static_cast<std::size_t>(frame->stride) * static_cast<std::size_t>(frame->height));
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(frame->pixels.data() + static_cast<std::size_t>(y) * frame->stride, image.constScanLine(y),
                    static_cast<std::size_t>(frame->stride));
    return frame;
}

}  // namespace klavora::editor
