#include "KlavoraEditor/engine/composer/DefaultComposerServices.h"

#include "KlavoraEditor/engine/composer/StageLog.h"
#include "KlavoraEditor/engine/composer/TimelineComposer.h"
#include "KlavoraEditor/engine/mediaservices/DerivedFileStore.h"
#include "KlavoraEditor/engine/mediaservices/DerivedFileUse.h"
#include "KlavoraEditor/engine/mediaservices/ImageTranscoder.h"
#include "KlavoraEditor/core/foundation/Uuid.h"
#include "KlavoraEditor/core/model/Clip.h"
#include "platform/media/ffmpeg/ffmpeg_asset_loader.h"
#include "platform/media/ffmpeg/ffmpeg_movie_writer.h"
#include "platform/media/ffmpeg/ffmpeg_program.h"
#include "platform/media/media_error.h"
#include "platform/media/media_location.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <tuple>

namespace klavora::editor {

namespace fs = std::filesystem;
using platform::media::MediaError;
using platform::media::MediaTime;
using platform::media::MediaTimeRange;

DefaultComposerServices::DefaultComposerServices(std::string derivedDirectory)
    : directory_(std::move(derivedDirectory)), loader_(std::make_unique<platform::media::ffmpeg::FfmpegAssetLoader>()) {}

std::string DefaultComposerServices::sourceFingerprint(const std::string& location) {
    return DerivedFileStore::fingerprint(platform::media::local_media_path(location));
}

bool DefaultComposerServices::markUsedIfPresent(const std::string& path) {
    return DerivedFileUse::useIfPresent(path, DerivedFileUse::Clock::now());
}

namespace {

constexpr auto kTranscodeLimit = std::chrono::minutes(10);

void runFfmpeg(const std::vector<std::string>& args) { platform::media::ffmpeg::run_ffmpeg(args, kTranscodeLimit); }

// Writes through a temporary name beside `destination`, so a half-written file never takes its place.
template <class Write>
void writeThroughTemporary(const fs::path& destination, Write&& write) {
    std::error_code ec;
    fs::create_directories(destination.parent_path(), ec);
    const fs::path temporary =
        destination.parent_path() / ("." + destination.stem().string() + "-" + Uuid::randomString() + destination.extension().string());
    try {
        write(temporary);
        fs::rename(temporary, destination);
    } catch (...) {
        fs::remove(temporary, ec);
        throw;
    }
}

std::shared_ptr<const platform::media::AssetTrack> firstVideoTrack(const platform::media::Asset& asset) {
    auto tracks = asset.tracks(platform::media::MediaType::video);
    return tracks.empty() ? nullptr : tracks.front();
}

// The panned renders still held by some composition, by source identity, span and pan.
struct PanKey {
    std::string path;
    dev_t device;
    ino_t inode;
    off_t size;
    std::int64_t modified, changed, startFrame, spanFrames, fps;
    double pan;
    auto tie() const { return std::tie(path, device, inode, size, modified, changed, startFrame, spanFrames, fps, pan); }
    bool operator<(const PanKey& other) const { return tie() < other.tie(); }
};

std::mutex gPanMutex;
std::map<PanKey, std::weak_ptr<const AudioPanSource>> gPanSources;

std::int64_t nanoseconds(const struct timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

}  // namespace

std::optional<platform::media::Size> DefaultComposerServices::imagePixelSize(const std::string& path) {
    try {
        auto size = ImageTranscoder::pixelSize(platform::media::local_media_path(path));
        if (size) return platform::media::Size{static_cast<double>(size->first), static_cast<double>(size->second)};
    } catch (const MediaError&) {
    }
    return std::nullopt;
}

bool DefaultComposerServices::imageHasAlpha(const std::string& path) {
    try {
        return ImageTranscoder::hasAlpha(platform::media::local_media_path(path));
    } catch (const MediaError&) {
        return false;
    }
}

// Two identical frames, at the start and a second before the end; alpha needs a codec that keeps it
// (ProRes 4444), opaque carriers are H.264.
void DefaultComposerServices::writeStillCarrier(const std::string& imagePath, const StillCarrierPlan& plan) {
    ImageTranscoder::CarrierPlan carrier;
    carrier.width = static_cast<int>(plan.pixels.width);
    carrier.height = static_cast<int>(plan.pixels.height);
    carrier.keepsAlpha = plan.keepsAlpha;
    carrier.seconds = static_cast<double>(plan.seconds);
    carrier.destination = plan.destination;
    const auto image = ImageTranscoder::loadImage(platform::media::local_media_path(imagePath), plan.pixels.width,
                                                  plan.pixels.height);
    platform::media::ffmpeg::FfmpegMovieWriterFactory writers;
    ImageTranscoder::writeCarrier(ImageTranscoder::frameBuffer(image, carrier), carrier, writers);
}

std::optional<std::string> DefaultComposerServices::premultipliedSource(const std::string& mediaRef, const std::string& path) {
    auto track = firstVideoTrack(*loader_->load(path));  // unreadable tracks throw to the caller
    if (!track || !track->description().has_alpha) return std::nullopt;
    try {
        const fs::path destination = fs::path(directory_) / fmt::format("premultiplied_{}.mov", sourceFingerprint(path));
        if (markUsedIfPresent(destination.string())) return destination.string();
        const std::string input = platform::media::local_media_path(path).string();
        writeThroughTemporary(destination, [&](const fs::path& temporary) {
            runFfmpeg({"-i", input, "-map", "0:v:0", "-map", "0:a?", "-vf", "premultiply=inplace=1", "-c:v", "prores_ks",
                       "-profile:v", "4444", "-pix_fmt", "yuva444p10le", "-c:a", "copy", "-f", "mov", temporary.string()});
        });
        return destination.string();
    } catch (const std::exception& error) {
        StageLog::write(4, fmt::format("alpha premultiply did not complete mediaRef={}: {}", mediaRef, error.what()));
        return std::nullopt;
    }
}

std::shared_ptr<const AudioPanSource> DefaultComposerServices::pannedSource(const std::string& path, const Clip& clip,
                                                                            std::int64_t fps) {
    if (fps <= 0) throw AudioPanSourceFailure("The panned audio needs a frame rate.");
    const fs::path source = platform::media::local_media_path(path);
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0) throw AudioPanSourceFailure("The source of the panned audio could not be read.");
    std::int64_t span = clip.durationFrames;
    if (clip.speed != 1) span = std::max<std::int64_t>(1, static_cast<std::int64_t>(clip.durationFrames * clip.speed));
    const PanKey key{source.string(), st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim),
                     clip.trimStartFrame, span, fps, clip.audioPan};
    std::lock_guard lock(gPanMutex);
    if (auto it = gPanSources.find(key); it != gPanSources.end()) {
        if (auto held = it->second.lock(); held && markUsedIfPresent(held->url)) return held;
        gPanSources.erase(it);
    }

    const fs::path folder = fs::path(directory_) / "panned-audio" / Uuid::randomString();
    std::error_code ec;
    fs::create_directories(folder.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0)
        throw AudioPanSourceFailure("The panned audio folder could not be created: " + std::error_code(errno, std::generic_category()).message());
    const auto [left, right] = TimelineComposer::panGains(clip.audioPan);
    const fs::path audio = folder / "audio.caf";
    try {
        writeThroughTemporary(audio, [&](const fs::path& temporary) {
            runFfmpeg({"-ss", fmt::format("{:.6f}", static_cast<double>(clip.trimStartFrame) / fps), "-t",
                       fmt::format("{:.6f}", static_cast<double>(span) / fps), "-i",
                       source.string(), "-vn", "-af",
                       fmt::format("aformat=channel_layouts=stereo,pan=stereo|c0={:.6f}*c0|c1={:.6f}*c1", left, right),
                       "-c:a", "pcm_s16le", "-f", "caf", temporary.string()});
        });
    } catch (const std::exception& error) {
        fs::remove_all(folder, ec);
        throw AudioPanSourceFailure(std::string("The panned audio could not be rendered: ") + error.what());
    }
    auto rendered = std::make_shared<const AudioPanSource>(AudioPanSource{audio.string(), folder.string()});
    gPanSources[key] = rendered;
    return rendered;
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
