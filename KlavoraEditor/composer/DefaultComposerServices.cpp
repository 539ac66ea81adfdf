#include "KlavoraEditor/composer/DefaultComposerServices.h"

#include "KlavoraEditor/foundation/Sha256.h"
#include "platform/media/ffmpeg/ffmpeg_asset_loader.h"
#include "platform/media/media_error.h"
#include "platform/media/media_location.h"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <system_error>

namespace klavora::editor {

namespace fs = std::filesystem;
using platform::media::MediaError;
using platform::media::MediaTime;
using platform::media::MediaTimeRange;

DefaultComposerServices::DefaultComposerServices(std::string derivedDirectory)
    : directory_(std::move(derivedDirectory)), loader_(std::make_unique<platform::media::ffmpeg::FfmpegAssetLoader>()) {}

std::string DefaultComposerServices::sourceFingerprint(const std::string& location) {
    const fs::path path = platform::media::local_media_path(location);
    std::error_code ec;
    const fs::path resolved = fs::canonical(path, ec);
    if (ec) throw MediaError(MediaError::Code::not_found, "The file " + path.string() + " could not be found.");
    const auto size = fs::file_size(resolved, ec);
    const auto modified = fs::last_write_time(resolved, ec).time_since_epoch().count();
    Sha256 hash;
    hash.update(fmt::format("{}\n{}\n{}", resolved.string(), size, modified));
    return hash.hexDigest().substr(0, 24);
}

bool DefaultComposerServices::markUsedIfPresent(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    fs::last_write_time(path, fs::file_time_type::clock::now(), ec);
    return true;
}

std::optional<platform::media::Size> DefaultComposerServices::imagePixelSize(const std::string& path) {
    try {
        auto asset = loader_->load(path);
        for (const auto& track : asset->tracks(platform::media::MediaType::video))
            if (auto size = track->natural_size(); size && size->width > 0 && size->height > 0) return size;
    } catch (const MediaError&) {
    }
    return std::nullopt;
}

bool DefaultComposerServices::imageHasAlpha(const std::string&) { return false; }

void DefaultComposerServices::writeStillCarrier(const std::string&, const StillCarrierPlan&) {
    throw MediaError(MediaError::Code::invalid_operation, "Still-image carriers cannot be written on this system yet.");
}

std::optional<std::string> DefaultComposerServices::premultipliedSource(const std::string&, const std::string&) {
    return std::nullopt;
}

std::shared_ptr<const AudioPanSource> DefaultComposerServices::pannedSource(const std::string&, const Clip&,
                                                                            std::int64_t) {
    throw AudioPanSourceFailure("Panned audio cannot be rendered on this system yet.");
}

std::shared_ptr<const platform::media::Asset> DefaultComposerServices::blackFillerMovie(double width, double height) {
    return syntheticBlackFiller(directory_, width, height);
}

std::shared_ptr<const platform::media::Asset> DefaultComposerServices::syntheticBlackFiller(const std::string& directory,
                                                                                           double width, double height) {
    const platform::media::Size pixels = StillCarrierPlan::carrierPixels(width, height);
    const MediaTime length(1800 * 600, 600);
    platform::media::TrackDescription track;
    track.track_id = 1;
    track.media_type = platform::media::MediaType::video;
    track.codec = "rawvideo";
    track.time_range = MediaTimeRange(MediaTime::zero(), length);
    track.natural_time_scale = 600;
    track.natural_size = pixels;
    track.preferred_transform = platform::media::AffineTransform::identity();
    track.first_picture = MediaTimeRange(MediaTime::zero(), length);
    platform::media::AssetDescription description;
    description.duration = length;
    description.format_name = "mov";
    description.tracks.push_back(std::move(track));
    const std::string name = fmt::format("voidfill-{}x{}.mov", static_cast<long long>(pixels.width),
                                         static_cast<long long>(pixels.height));
    return std::make_shared<const platform::media::Asset>((fs::path(directory) / name).string(), std::move(description));
}

}  // namespace klavora::editor
