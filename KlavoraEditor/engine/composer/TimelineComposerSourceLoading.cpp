// Opening the media behind a clip, once per media, media type and carrier length in a build.
#include "KlavoraEditor/engine/composer/TimelineComposer.h"

#include "KlavoraEditor/engine/composer/CompositionCancelled.h"
#include "KlavoraEditor/engine/composer/StageLog.h"
#include "platform/media/media_error.h"
#include "platform/media/media_location.h"

#include <fmt/format.h>

#include <cmath>
#include <filesystem>
#include <system_error>

namespace klavora::editor {

using platform::media::MediaType;

namespace {

constexpr std::int64_t kCarrierStep = 1800;

// A media reference may hold any text; in a file name it must stay one component of the store's folder.
std::string fileNameComponent(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c == '/' || c == '\0') c = '_';
    return out;
}

bool fileExists(const std::string& location) {
    try {
        std::error_code ec;
        return std::filesystem::exists(platform::media::local_media_path(location), ec);
    } catch (const std::exception&) {
        return false;
    }
}

std::string lastPathComponent(const std::string& location) {
    try {
        return platform::media::local_media_path(location).filename().string();
    } catch (const std::exception&) {
        return location;
    }
}

struct CarrierResult {
    std::optional<std::string> destination;
    SourceLoadOutcome failure;
};

CarrierResult stillCarrier(const Clip& clip, const std::string& imageLocation, std::int64_t seconds,
                           CompositionPass& pass) {
    ComposerServices& services = *pass.services;
    std::optional<platform::media::Size> known = pass.resolveSourceSize ? pass.resolveSourceSize(clip.mediaRef)
                                                                        : std::nullopt;
    if (!known) {
        auto probed = services.imagePixelSize(imageLocation);
        if (probed && probed->width > 0 && probed->height > 0) known = probed;
    }
    const platform::media::Size source = known.value_or(pass.pixelSize);
    StillCarrierPlan plan;
    plan.pixels = StillCarrierPlan::carrierPixels(source.width, source.height);
    plan.seconds = seconds;
    const auto w = static_cast<std::int64_t>(plan.pixels.width);
    const auto h = static_cast<std::int64_t>(plan.pixels.height);
    try {
        plan.keepsAlpha = services.imageHasAlpha(imageLocation);
        const std::string fingerprint = services.sourceFingerprint(imageLocation);
        std::string name = fmt::format("{}_{}_{}x{}_{}", fileNameComponent(clip.mediaRef), fingerprint, w, h,
                                       plan.keepsAlpha ? "a" : "o");
        if (seconds > kCarrierStep) name += fmt::format("_d{}", seconds);
        name += ".mov";
        plan.destination = (std::filesystem::path(services.derivedDirectory()) / name).string();
        if (!services.markUsedIfPresent(plan.destination)) services.writeStillCarrier(imageLocation, plan);
        return {plan.destination, {}};
    } catch (const CompositionCancelled&) {
        throw;
    } catch (const std::exception& error) {
        StageLog::write(4, fmt::format("stillVideo did not complete file={} size={}x{} alpha={}: {}",
                                       lastPathComponent(imageLocation), w, h, plan.keepsAlpha ? "true" : "false",
                                       error.what()));
        StageLog::write(4, fmt::format("stillVideo did not complete mediaRef={} size={}x{}: {}", clip.mediaRef,
                                       static_cast<std::int64_t>(source.width),
                                       static_cast<std::int64_t>(source.height), error.what()));
        return {std::nullopt,
                fileExists(imageLocation) ? SourceLoadOutcome::unprocessable() : SourceLoadOutcome::offline()};
    }
}

SourceLoadOutcome uncachedLoad(const Clip& clip, MediaType mediaType, std::int64_t seconds, CompositionPass& pass) {
    if (pass.missingMediaRefs.count(clip.mediaRef)) return SourceLoadOutcome::offline();
    std::optional<std::string> location = pass.resolveURL ? pass.resolveURL(clip.mediaRef) : std::nullopt;
    if (!location) return SourceLoadOutcome::offline();
    std::string open = *location;
    switch (clip.mediaType) {
    case MediaKind::retiredAnimation: return SourceLoadOutcome::offline();
    case MediaKind::image: {
        CarrierResult carrier = stillCarrier(clip, *location, seconds, pass);
        if (!carrier.destination) return carrier.failure;
        open = *carrier.destination;
        break;
    }
    default:
        if (mediaType == MediaType::video) {
            try {
                if (auto premultiplied = pass.services->premultipliedSource(clip.mediaRef, *location))
                    open = *premultiplied;
            } catch (const CompositionCancelled&) {
                throw;
            } catch (const std::exception&) {
                // The source itself stays usable.
            }
        }
        break;
    }
    pass.checkCancelled();
    std::shared_ptr<const platform::media::Asset> asset;
    try {
        asset = pass.services->assetLoader().load(open);
    } catch (const std::exception& error) {
        StageLog::write(3, fmt::format("loadTracks did not complete, so the clip is skipped. clipId={} mediaRef={}: {}",
                                       clip.id, clip.mediaRef, error.what()));
        return SourceLoadOutcome::offline();
    }
    auto tracks = asset ? asset->tracks(mediaType) : std::vector<std::shared_ptr<const platform::media::AssetTrack>>{};
    if (tracks.empty()) return SourceLoadOutcome::offline();
    return {SourceLoadOutcome::Status::loaded, asset, tracks.front()};
}

}  // namespace

double TimelineComposer::requestedSeconds(const Clip& clip, std::int32_t fps) {
    if (clip.mediaType != MediaKind::image || fps < 1) return 0;
    std::int64_t frames = std::llround(clip.speed * static_cast<double>(clip.durationFrames)) + clip.trimStartFrame +
                          clip.trimEndFrame;
    if (frames < 0) frames = 0;
    return static_cast<double>(frames) / fps;
}

std::int64_t TimelineComposer::carrierSeconds(const Clip& clip, std::int32_t fps) {
    if (clip.mediaType != MediaKind::image) return 0;
    const double requested = requestedSeconds(clip, fps);
    if (std::isfinite(requested) && requested > static_cast<double>(kCarrierStep))
        return static_cast<std::int64_t>(std::ceil(requested / kCarrierStep)) * kCarrierStep;
    return kCarrierStep;
}

SourceLoadOutcome TimelineComposer::loadSource(const Clip& clip, MediaType mediaType, CompositionPass& pass) {
    const std::int64_t seconds = carrierSeconds(clip, pass.timescale);
    SourceLoadKey key{clip.mediaRef, std::string(platform::media::to_string(mediaType)), seconds};
    if (auto found = pass.sourceLoadOutcomes.find(key); found != pass.sourceLoadOutcomes.end()) return found->second;
    SourceLoadOutcome outcome = uncachedLoad(clip, mediaType, seconds, pass);
    pass.sourceLoadOutcomes.emplace(std::move(key), outcome);
    return outcome;
}

}  // namespace klavora::editor
