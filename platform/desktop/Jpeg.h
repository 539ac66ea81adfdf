#pragma once
// JPEG encoding of captured pictures (libjpeg-turbo).

#include "platform/desktop/Desktop.h"

#include <optional>
#include <string>

namespace platform::desktop {

// `quality` is a compression factor from 0 to 1 (0.72 for observations). Nothing when the image is
// empty or cannot be encoded.
std::optional<std::string> encode_jpeg(const Image& image, double quality);
// Decodes to RGB; nothing for data that is not a JPEG picture.
std::optional<Image> decode_jpeg(const std::string& data);
// Scales by `scale` (at most 1) with box filtering; each side at least `minSide` pixels.
Image scale_image(const Image& image, double scale, int minSide = 1);

}  // namespace platform::desktop
