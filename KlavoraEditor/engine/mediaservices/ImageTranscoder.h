#pragma once
// Still images as still-video carriers: movies of two identical frames (at the start and a second
// before the end) that stand in for an image on a composition track, written into the still-render
// store through the derived movie writer. Blank (black) carriers are named by their size and reused
// by every process until the cache is cleared; the budget keeps them ("voidfill-").

#include "platform/media/movie_writer.h"
#include "platform/media/video_composition.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

namespace klavora::editor {

namespace ImageTranscoder {

class StillCarrierError : public std::runtime_error {
public:
    enum class Kind { frameRejected, unreadableImage, noFrameBuffer, carrierNotWritten };
    static StillCarrierError frameRejected(double seconds);
    static StillCarrierError unreadableImage();
    static StillCarrierError noFrameBuffer();
    static StillCarrierError carrierNotWritten();
    Kind kind() const { return kind_; }

private:
    StillCarrierError(Kind kind, const std::string& description) : std::runtime_error(description), kind_(kind) {}
    Kind kind_;
};

struct CarrierPlan {
    int width = 0;
    int height = 0;
    bool keepsAlpha = false;
    double seconds = 1800;
    std::filesystem::path destination;
};

// File-name prefixes of carriers the budget never evicts.
const std::set<std::string>& carrierNamePrefixes();
// "voidfill-<width>x<height>.mov"
std::string blankCarrierName(int width, int height);

// The pixel width and height of the first image, when both are known and above zero.
std::optional<std::pair<std::int64_t, std::int64_t>> pixelSize(const std::filesystem::path& image);
bool hasAlpha(const std::filesystem::path& image);
// The image no larger than the carrier (its longer side at most the larger requested side), upright;
// throws unreadableImage.
platform::media::VideoFrame loadImage(const std::filesystem::path& image, double width, double height);
// The carrier's frame: transparent (keepsAlpha) or opaque black, with the image stretched over it.
platform::media::VideoFrame frameBuffer(const std::optional<platform::media::VideoFrame>& image, const CarrierPlan& plan);
// Writes the carrier's two frames and publishes it at the plan's destination.
void writeCarrier(const platform::media::VideoFrame& frame, const CarrierPlan& plan,
                  platform::media::MovieWriterFactory& writers);
// The blank carrier of a size in `directory` (the still-render store), written when missing.
std::filesystem::path blankCarrier(double width, double height, const std::filesystem::path& directory,
                                   platform::media::MovieWriterFactory& writers);

}  // namespace ImageTranscoder

}  // namespace klavora::editor
