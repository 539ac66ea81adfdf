#pragma once
// Still pictures in and out of files: PNG bytes of a decoded picture, and an image file read at full
// size with its orientation applied. Qt's image codecs do the work.

#include "platform/media/video_composition.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace klavora::editor {

// PNG bytes of a BGRA picture (straight alpha kept as it is); none when the encoder fails.
std::optional<std::string> encodePng(const platform::media::VideoFrame& frame);

// The first image of a file as BGRA, turned upright by its orientation tag; none when it cannot be read.
std::shared_ptr<platform::media::VideoFrame> readImageUpright(const std::filesystem::path& path);

}  // namespace klavora::editor
