#include "KlavoraEditor/engine/mediaservices/ImageTranscoder.h"

#include "KlavoraEditor/engine/mediaservices/DerivedFileUse.h"
#include "KlavoraEditor/engine/mediaservices/DerivedMovieWriter.h"
#include "KlavoraEditor/engine/mediaservices/ImageFiles.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace klavora::editor::ImageTranscoder {

using platform::media::VideoFrame;

StillCarrierError StillCarrierError::frameRejected(double seconds) {
    return StillCarrierError(Kind::frameRejected, fmt::format("the still frame at {:.3f}s would not append", seconds));
}
StillCarrierError StillCarrierError::unreadableImage() { return StillCarrierError(Kind::unreadableImage, "the image would not load"); }
StillCarrierError StillCarrierError::noFrameBuffer() {
    return StillCarrierError(Kind::noFrameBuffer, "the pixel buffer could not be made");
}
StillCarrierError StillCarrierError::carrierNotWritten() {
    return StillCarrierError(Kind::carrierNotWritten, "the still video would not write");
}

const std::set<std::string>& carrierNamePrefixes() {
    static const std::set<std::string> prefixes{"voidfill-"};
    return prefixes;
}

std::string blankCarrierName(int width, int height) { return fmt::format("voidfill-{}x{}.mov", width, height); }

std::optional<std::pair<std::int64_t, std::int64_t>> pixelSize(const std::filesystem::path& image) {
    auto props = ImageFiles::properties(image);
    if (!props || !props->pixelWidth || !props->pixelHeight || *props->pixelWidth <= 0 || *props->pixelHeight <= 0)
        return std::nullopt;
    return std::pair{*props->pixelWidth, *props->pixelHeight};
}

bool hasAlpha(const std::filesystem::path& image) {
    auto props = ImageFiles::properties(image);
    return props && props->hasAlpha;
}

VideoFrame loadImage(const std::filesystem::path& image, double width, double height) {
    const double longest = std::max(width, height);
    std::shared_ptr<VideoFrame> picture;
    if (longest > 0) picture = ImageFiles::thumbnail(image, static_cast<int>(std::ceil(longest)));
    if (!picture) picture = ImageFiles::thumbnail(image, 0);
    if (!picture) throw StillCarrierError::unreadableImage();
    return *picture;
}

VideoFrame frameBuffer(const std::optional<VideoFrame>& image, const CarrierPlan& plan) {
    if (plan.width <= 0 || plan.height <= 0) throw StillCarrierError::noFrameBuffer();
    VideoFrame frame;
    frame.width = plan.width;
    frame.height = plan.height;
    frame.stride = plan.width * 4;
    frame.pixels.assign(static_cast<std::size_t>(frame.stride) * static_cast<std::size_t>(frame.height), 0);
    if (!plan.keepsAlpha)
        for (std::size_t i = 3; i < frame.pixels.size(); i += 4) frame.pixels[i] = 255;
    if (!image) return frame;
    if (image->width <= 0 || image->height <= 0) throw StillCarrierError::unreadableImage();
    const VideoFrame stretched = ImageFiles::resized(*image, plan.width, plan.height);
    if (stretched.pixels.empty()) throw StillCarrierError::unreadableImage();
    // Source over the frame (the image's alpha is straight).
    for (int y = 0; y < plan.height; ++y) {
        const std::uint8_t* in = stretched.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(stretched.stride);
        std::uint8_t* out = frame.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.stride);
        for (int x = 0; x < plan.width; ++x, in += 4, out += 4) {
            const unsigned a = in[3];
            if (plan.keepsAlpha) {
                std::copy(in, in + 4, out);
            } else {
                for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>((in[c] * a + 127) / 255);
                out[3] = 255;
            }
        }
    }
    return frame;
}

void writeCarrier(const VideoFrame& frame, const CarrierPlan& plan, platform::media::MovieWriterFactory& writers) {
    DerivedMovieWriter writer(plan.destination, plan.keepsAlpha, plan.width, plan.height, writers,
                              [](const DerivedMovieWriter::Stage& stage) -> std::exception_ptr {
                                  if (stage.kind == DerivedMovieWriter::Stage::Kind::frame)
                                      return std::make_exception_ptr(StillCarrierError::frameRejected(stage.seconds));
                                  return std::make_exception_ptr(StillCarrierError::carrierNotWritten());
                              });
    try {
        const double last = std::max(std::ceil(plan.seconds - 1), 0.0);
        writer.append(frame, 0, 0);
        writer.append(frame, last, 1);
        writer.finish();
    } catch (...) {
        writer.discard();
        throw;
    }
    writer.discard();
}

std::filesystem::path blankCarrier(double width, double height, const std::filesystem::path& directory,
                                   platform::media::MovieWriterFactory& writers) {
    const auto [w, h] = DerivedMovieWriter::frameSize(width, height);
    CarrierPlan plan;
    plan.width = static_cast<int>(w);
    plan.height = static_cast<int>(h);
    plan.keepsAlpha = false;
    plan.seconds = 1800;
    plan.destination = directory / blankCarrierName(plan.width, plan.height);
    if (DerivedFileUse::useIfPresent(plan.destination, DerivedFileUse::Clock::now())) return plan.destination;
    writeCarrier(frameBuffer(std::nullopt, plan), plan, writers);
    return plan.destination;
}

}  // namespace klavora::editor::ImageTranscoder
