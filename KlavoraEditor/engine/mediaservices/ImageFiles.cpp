#include "KlavoraEditor/engine/mediaservices/ImageFiles.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace klavora::editor::ImageFiles {

namespace {

using platform::media::VideoFrame;

// BGRA bytes in memory are Qt's ARGB32 on a little-endian machine.
QImage imageOf(const VideoFrame& picture) {
    return QImage(picture.pixels.data(), picture.width, picture.height, picture.stride, QImage::Format_ARGB32);
}

std::shared_ptr<VideoFrame> frameOf(QImage image) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return nullptr;
    image = image.convertToFormat(QImage::Format_ARGB32);
    auto frame = std::make_shared<VideoFrame>();
    frame->width = image.width();
    frame->height = image.height();
    frame->stride = image.width() * 4;
    frame->pixels.resize(static_cast<std::size_t>(frame->stride) * static_cast<std::size_t>(frame->height));
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(frame->pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(frame->stride),
                    image.constScanLine(y), static_cast<std::size_t>(frame->stride));
    return frame;
}

// Qt's image plugins are objects that belong to the thread that loaded them: a work-queue thread
// that ends would leave them pointing at its freed thread data, and loading them from several
// threads at once is not safe without an application object. All image coding runs on one thread
// that lives as long as the process.
thread_local bool onImageThread = false;

template <class Body>
auto onCodecThread(Body&& body) -> decltype(body()) {
    using Result = decltype(body());
    struct CodecThread {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> jobs;
        CodecThread() {
            std::thread([this] {
                onImageThread = true;
                for (;;) {
                    std::function<void()> job;
                    {
                        std::unique_lock lock(mutex);
                        wake.wait(lock, [this] { return !jobs.empty(); });
                        job = std::move(jobs.front());
                        jobs.pop_front();
                    }
                    job();
                }
            }).detach();
        }
    };
    static auto* codecs = new CodecThread;  // never destroyed: its thread outlives static destruction
    if (onImageThread) return body();
    auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<Body>(body));
    auto result = task->get_future();
    {
        std::lock_guard lock(codecs->mutex);
        codecs->jobs.push_back([task] { (*task)(); });
    }
    codecs->wake.notify_one();
    return result.get();
}

bool isUsable(const VideoFrame& picture) {
    return picture.width > 0 && picture.height > 0 && picture.stride >= picture.width * 4 &&
           picture.pixels.size() >= static_cast<std::size_t>(picture.stride) * static_cast<std::size_t>(picture.height);
}

std::optional<std::int64_t> exifOrientation(QImageIOHandler::Transformations transformation) {
    switch (static_cast<int>(transformation)) {
    case QImageIOHandler::TransformationMirror: return 2;
    case QImageIOHandler::TransformationRotate180: return 3;
    case QImageIOHandler::TransformationFlip: return 4;
    case QImageIOHandler::TransformationFlipAndRotate90: return 5;
    case QImageIOHandler::TransformationRotate90: return 6;
    case QImageIOHandler::TransformationMirrorAndRotate90: return 7;
    case QImageIOHandler::TransformationRotate270: return 8;
    default: return std::nullopt;
    }
}

}  // namespace

static std::optional<Properties> readProperties(const std::filesystem::path& file);

std::optional<Properties> properties(const std::filesystem::path& file) {
    return onCodecThread([&] { return readProperties(file); });
}

static std::optional<Properties> readProperties(const std::filesystem::path& file) {
    QImageReader reader(QString::fromStdString(file.string()));
    if (!reader.canRead()) return std::nullopt;
    Properties out;
    out.type = reader.format().toLower().toStdString();
    if (out.type == "jpg") out.type = "jpeg";
    if (out.type == "tif") out.type = "tiff";
    const QSize size = reader.size();
    QImage::Format format = reader.imageFormat();
    if (!size.isValid() || format == QImage::Format_Invalid) {
        // Some codecs only know after decoding.
        QImageReader decoder(QString::fromStdString(file.string()));
        decoder.setAutoTransform(false);
        const QImage image = decoder.read();
        if (image.isNull()) return std::nullopt;
        out.pixelWidth = image.width();
        out.pixelHeight = image.height();
        format = image.format();
    } else {
        out.pixelWidth = size.width();
        out.pixelHeight = size.height();
    }
    out.orientation = exifOrientation(reader.transformation());
    const QPixelFormat pixel = QImage::toPixelFormat(format);
    out.hasAlpha = pixel.alphaUsage() == QPixelFormat::UsesAlpha;
    if (pixel.colorModel() == QPixelFormat::Grayscale || pixel.colorModel() == QPixelFormat::Alpha) {
        out.colorModel = "Gray";
        out.depth = pixel.bitsPerPixel();
    } else if (pixel.colorModel() == QPixelFormat::CMYK) {
        out.colorModel = "CMYK";
        out.depth = 8;
    } else if (format != QImage::Format_Indexed8 && format != QImage::Format_Mono && format != QImage::Format_MonoLSB) {
        out.colorModel = "RGB";
        out.depth = pixel.bitsPerPixel() >= 64 ? 16 : 8;
    } else {
        out.colorModel = "RGB";
        out.depth = 8;
    }
    return out;
}

std::shared_ptr<VideoFrame> thumbnail(const std::filesystem::path& file, int maxPixelSize) {
    QImage image;
    image = onCodecThread([&] {
        QImageReader reader(QString::fromStdString(file.string()));
        reader.setAutoTransform(true);
        return reader.read();
    });
    if (image.isNull()) return nullptr;
    if (maxPixelSize > 0 && std::max(image.width(), image.height()) > maxPixelSize)
        image = image.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return frameOf(std::move(image));
}

VideoFrame resized(const VideoFrame& picture, int width, int height) {
    if (!isUsable(picture) || width <= 0 || height <= 0) return {};
    if (picture.width == width && picture.height == height) return picture;
    auto out = frameOf(imageOf(picture).scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    return out ? *out : VideoFrame{};
}

VideoFrame rotated(const VideoFrame& picture, int clockwiseDegrees) {
    if (!isUsable(picture)) return {};
    QTransform turn;
    turn.rotate(clockwiseDegrees);
    auto out = frameOf(imageOf(picture).transformed(turn));
    return out ? *out : VideoFrame{};
}

std::optional<std::string> jpegData(const VideoFrame& picture, double quality) {
    if (!isUsable(picture)) return std::nullopt;
    QImage opaque(picture.width, picture.height, QImage::Format_RGB32);
    opaque.fill(Qt::black);
    {
        const QImage source = imageOf(picture);
        for (int y = 0; y < picture.height; ++y) {
            const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
            auto* out = reinterpret_cast<QRgb*>(opaque.scanLine(y));
            for (int x = 0; x < picture.width; ++x) {
                const int a = qAlpha(in[x]);
                out[x] = qRgb(qRed(in[x]) * a / 255, qGreen(in[x]) * a / 255, qBlue(in[x]) * a / 255);
            }
        }
    }
    return onCodecThread([&]() -> std::optional<std::string> {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        if (!buffer.open(QIODevice::WriteOnly)) return std::nullopt;
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100)));
        if (!writer.write(opaque)) return std::nullopt;
        return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    });
}

}  // namespace klavora::editor::ImageFiles
