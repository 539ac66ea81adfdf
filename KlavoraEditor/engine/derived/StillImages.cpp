#include "KlavoraEditor/engine/derived/StillImages.h"

#include <QImage>
#include <QImageReader>

#include <zlib.h>

#include <cstdint>
#include <cstring>

namespace klavora::editor {

namespace {

void appendBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

void appendChunk(std::string& out, const char* type, const std::string& data) {
    appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.append(type, 4);
    out += data;
    const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + start);
    appendBigEndian(out, static_cast<std::uint32_t>(crc32(0L, bytes, static_cast<uInt>(out.size() - start))));
}

}  // namespace

// Written with zlib rather than Qt's image writer: that writer makes QObjects (its plugins) on the
// calling worker thread, and Qt frees them at exit after the thread's data is gone.
std::optional<std::string> encodePng(const platform::media::VideoFrame& frame) {
    if (frame.width <= 0 || frame.height <= 0 || frame.stride < frame.width * 4 ||
        frame.pixels.size() < static_cast<std::size_t>(frame.stride) * static_cast<std::size_t>(frame.height))
        return std::nullopt;
    const std::size_t width = static_cast<std::size_t>(frame.width);
    const std::size_t height = static_cast<std::size_t>(frame.height);
    // Rows of RGBA, each after filter byte 0; the frame's bytes are BGRA.
    std::string raw(height * (1 + width * 4), '\0');
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* source = frame.pixels.data() + y * static_cast<std::size_t>(frame.stride);
        char* row = raw.data() + y * (1 + width * 4) + 1;
        for (std::size_t x = 0; x < width; ++x) {
            row[x * 4 + 0] = static_cast<char>(source[x * 4 + 2]);
            row[x * 4 + 1] = static_cast<char>(source[x * 4 + 1]);
            row[x * 4 + 2] = static_cast<char>(source[x * 4 + 0]);
            row[x * 4 + 3] = static_cast<char>(source[x * 4 + 3]);
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), 6) != Z_OK)
        return std::nullopt;
    packed.resize(packedSize);
    std::string header;
    appendBigEndian(header, static_cast<std::uint32_t>(width));
    appendBigEndian(header, static_cast<std::uint32_t>(height));
    header += std::string{8, 6, 0, 0, 0};  // 8 bits, RGBA, deflate, adaptive filters, no interlace
    std::string png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", packed);
    appendChunk(png, "IEND", {});
    return png;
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
