#include "KlavoraEditor/engine/session/MediaFacts.h"

#include "platform/media/media_error.h"

#include <cmath>

namespace klavora::editor {

std::optional<MediaFacts> probeMediaFacts(platform::media::AssetLoader& loader, const std::filesystem::path& file,
                                          MediaKind kind) {
    switch (kind) {
    case MediaKind::text:
    case MediaKind::sequence: return MediaFacts{};
    case MediaKind::retiredAnimation: return std::nullopt;
    case MediaKind::video:
    case MediaKind::audio:
    case MediaKind::image: break;
    }
    std::shared_ptr<const platform::media::Asset> asset;
    try {
        asset = loader.load(file.string());
    } catch (const platform::media::MediaError&) {
        return std::nullopt;
    }
    MediaFacts facts;
    const auto pictures = asset->tracks(platform::media::MediaType::video);
    const auto sounds = asset->tracks(platform::media::MediaType::audio);
    auto pictureSize = [&]() -> std::optional<platform::media::Size> {
        if (pictures.empty()) return std::nullopt;
        if (auto shown = pictures.front()->display_size()) return shown;
        return pictures.front()->natural_size();
    };
    if (kind == MediaKind::image) {
        auto size = pictureSize();
        if (!size) return std::nullopt;
        const auto width = static_cast<int64_t>(std::llround(size->width));
        const auto height = static_cast<int64_t>(std::llround(size->height));
        if (width < 1 || height < 1 || width > kLargestImageSide || height > kLargestImageSide) return std::nullopt;
        facts.durationSeconds = kStillImageSeconds;
        facts.width = width;
        facts.height = height;
        return facts;
    }
    if (kind == MediaKind::video && pictures.empty()) return std::nullopt;
    if (kind == MediaKind::audio && sounds.empty()) return std::nullopt;
    if (asset->duration().is_numeric()) {
        const double seconds = asset->duration().seconds();
        if (std::isfinite(seconds) && seconds > 0) facts.durationSeconds = seconds;
    }
    if (kind == MediaKind::video) {
        if (auto size = pictureSize()) {
            facts.width = static_cast<int64_t>(std::llround(size->width));
            facts.height = static_cast<int64_t>(std::llround(size->height));
        }
        if (auto rate = pictures.front()->nominal_frame_rate(); rate && std::isfinite(*rate) && *rate > 0) facts.fps = rate;
    }
    facts.hasAudio = !sounds.empty();
    return facts;
}

} // namespace klavora::editor
