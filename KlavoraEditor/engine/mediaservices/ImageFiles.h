#pragma once
// Still image files in and out, on Qt's image codecs: what a file says about its first image without
// decoding it, the image decoded upright (its orientation tag applied) and scaled to fit, pictures
// scaled and encoded as JPEG. Pictures are BGRA rows (platform::media::VideoFrame). Any thread.

#include "platform/media/video_composition.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace klavora::editor::ImageFiles {

struct Properties {
    std::string type;  // the format's short name: "png", "jpeg", "gif", "webp", "tiff", "bmp", ...
    std::optional<std::int64_t> pixelWidth;
    std::optional<std::int64_t> pixelHeight;
    std::optional<std::int64_t> orientation;  // EXIF orientation 1 ... 8, when the file carries one
    std::optional<std::int64_t> depth;        // bits per colour component
    std::optional<std::string> colorModel;    // "RGB", "Gray", "CMYK"
    bool hasAlpha = false;
};

// None when the file is not an image that can be read.
std::optional<Properties> properties(const std::filesystem::path& file);

// The first image, upright, scaled down (never up) so its longer side is at most `maxPixelSize`
// (0: full size); null when it cannot be decoded.
std::shared_ptr<platform::media::VideoFrame> thumbnail(const std::filesystem::path& file, int maxPixelSize);

// The picture resized to exactly `width` x `height` with smooth filtering.
platform::media::VideoFrame resized(const platform::media::VideoFrame& picture, int width, int height);

// The picture turned clockwise by 90, 180 or 270 degrees.
platform::media::VideoFrame rotated(const platform::media::VideoFrame& picture, int clockwiseDegrees);

// JPEG bytes at a lossy quality from 0 to 1 (alpha dropped onto black); none when encoding fails.
std::optional<std::string> jpegData(const platform::media::VideoFrame& picture, double quality);

}  // namespace klavora::editor::ImageFiles
