#include "KlavoraEditor/engine/derived/SourceMediaReverser.h"

#include "KlavoraEditor/engine/session/ClipDerivationError.h"
#include "platform/media/ffmpeg/ffmpeg_asset_loader.h"
#include "platform/media/ffmpeg/ffmpeg_audio_source.h"
#include "platform/media/ffmpeg/ffmpeg_frame_source.h"
#include "platform/media/ffmpeg/ffmpeg_program.h"
#include "platform/media/media_error.h"

#include <cmath>

#include <sys/statvfs.h>

namespace klavora::editor::SourceMediaReverser {

namespace {

using platform::media::MediaTime;
using platform::media::MediaType;

constexpr double kReserve = 268'435'456;  // 256 MiB kept free
constexpr double kSoundBytesPerSecond = 2'000'000;

std::optional<VideoFacts> factsOf(const std::shared_ptr<const platform::media::AssetTrack>& track) {
    if (!track) return std::nullopt;
    const auto size = track->natural_size();
    return VideoFacts{size ? size->width : NAN, size ? size->height : NAN, track->nominal_frame_rate().value_or(0)};
}

}  // namespace

Decoders Decoders::standard() {
    return Decoders{std::make_shared<platform::media::ffmpeg::FfmpegAssetLoader>(),
                    std::make_shared<platform::media::ffmpeg::FfmpegFrameSource>(),
                    std::make_shared<platform::media::ffmpeg::FfmpegAudioSource>()};
}

std::int64_t reversalFrameCount(const MediaTime& duration, std::int64_t fps) {
    const double seconds = duration.is_numeric() ? duration.seconds() : NAN;
    if (!std::isfinite(seconds) || !(seconds > 0) || fps < 1 || fps > 120 ||
        seconds * static_cast<double>(fps) > 100'000'000)
        throw ClipDerivationError("This source has no supported duration to reverse.");
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(seconds * static_cast<double>(fps))));
}

double reversalSpaceNeeded(double seconds, const std::optional<VideoFacts>& video) {
    if (!video) return seconds * kSoundBytesPerSecond + kReserve;
    const bool usable = std::isfinite(video->width) && std::isfinite(video->height) &&
                        std::abs(video->width) <= 16384 && std::abs(video->height) <= 16384 &&
                        std::isfinite(video->frameRate) && video->frameRate >= 0;
    if (!usable) throw ClipDerivationError("This video's frame format cannot be reversed.");
    return (std::max(video->frameRate, 1.0) * std::abs(video->width * video->height) * 2 + kSoundBytesPerSecond) *
               seconds +
           kReserve;
}

void ensureReversalSpace(double seconds, const std::filesystem::path& folder, const std::optional<VideoFacts>& video) {
    const double needed = reversalSpaceNeeded(seconds, video);
    struct statvfs volume {};
    if (::statvfs(folder.c_str(), &volume) != 0)
        throw std::filesystem::filesystem_error("The free space of the project drive could not be read", folder,
                                                std::error_code(errno, std::generic_category()));
    const double available = static_cast<double>(volume.f_bavail) * static_cast<double>(volume.f_frsize);
    if (needed > available)
        throw ClipDerivationError(
            "There isn't enough free space to reverse this source safely. Free space on the project drive and try "
            "again.");
}

void combinePictureAndSound(const std::filesystem::path& picture, const std::filesystem::path& sound,
                            const MediaTime& end, const std::filesystem::path& output, const IsCancelled& isCancelled) {
    // Both streams are copied as they are; each keeps the shorter of its own length and the copy's.
    try {
        platform::media::ffmpeg::run_ffmpeg({"-i", picture.string(), "-i", sound.string(), "-map", "0:v:0", "-map",
                                             "1:a:0", "-c", "copy", "-t", std::to_string(end.seconds()), "-f", "mov",
                                             output.string()},
                                            std::chrono::hours(2));
    } catch (const platform::media::MediaError&) {
        if (isCancelled && isCancelled()) throw OperationCancelled();
        throw ClipDerivationError("The reversed picture and sound could not be combined.");
    }
    if (isCancelled && isCancelled()) throw OperationCancelled();
}

Result reverseSourceMedia(const std::filesystem::path& source, std::int64_t fps, const std::filesystem::path& folder,
                          const Progress& progress, const IsCancelled& isCancelled, const Decoders& decoders) {
    const auto cancelled = [&] { return isCancelled && isCancelled(); };
    if (cancelled()) throw OperationCancelled();
    const auto asset = decoders.assets->load(source.string());
    const std::int64_t frames = reversalFrameCount(asset->duration(), fps);
    const MediaTime end(frames, static_cast<std::int32_t>(fps));
    const auto videos = asset->tracks(MediaType::video);
    const auto sounds = asset->tracks(MediaType::audio);
    const auto video = videos.empty() ? nullptr : videos.front();
    const auto sound = sounds.empty() ? nullptr : sounds.front();
    if (!video && !sound) throw ClipDerivationError("This file has no playable video or audio.");
    std::filesystem::create_directories(folder);
    ensureReversalSpace(end.seconds(), folder, factsOf(video));

    const std::filesystem::path pictureURL = folder / "picture.mov";
    const std::filesystem::path soundURL = folder / "sound.caf";
    if (video) writeReversedVideo(*video, end, fps, pictureURL, progress, sound != nullptr, isCancelled, decoders);
    if (sound) {
        const bool withPicture = video != nullptr;
        reverseSound(*sound, end, folder, soundURL,
                     [&](double f) {
                         if (progress) progress(withPicture ? 0.8 + 0.15 * f : f);
                     },
                     isCancelled, decoders);
    }
    if (cancelled()) throw OperationCancelled();
    Result result{video ? pictureURL : soundURL, frames, video ? MediaKind::video : MediaKind::audio};
    if (video && sound) {
        result.url = folder / "reversed.mov";
        combinePictureAndSound(pictureURL, soundURL, end, result.url, isCancelled);
    }
    if (progress) progress(1.0);
    return result;
}

}  // namespace klavora::editor::SourceMediaReverser
