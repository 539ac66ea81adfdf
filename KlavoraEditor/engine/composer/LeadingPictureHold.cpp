#include "KlavoraEditor/engine/composer/LeadingPictureHold.h"

namespace klavora::editor {

using platform::media::MediaTime;
using platform::media::MediaTimeRange;

std::optional<LeadingPictureHold> LeadingPictureHold::detect(const platform::media::AssetTrack& track) {
    if (track.media_type() != platform::media::MediaType::video) return std::nullopt;
    const auto& first = track.first_picture();
    if (!first || !first->is_numeric() || !(first->duration() > MediaTime::zero())) return std::nullopt;
    return LeadingPictureHold{first->start(), first->duration()};
}

void LeadingPictureHold::insertHolding(const MediaTimeRange& range,
                                       const std::shared_ptr<const platform::media::AssetTrack>& source,
                                       const MediaTime& at, platform::media::CompositionTrack& track) const {
    const MediaTime cut = platform::media::min(firstPicture + firstPictureDuration, range.end());
    if (cut > firstPicture) {
        track.insert_time_range(MediaTimeRange::from_start_end(firstPicture, cut), source, at);
        const MediaTime held = cut - range.start();
        track.scale_time_range(MediaTimeRange(at, cut - firstPicture), held);
        if (range.end() > cut) {
            try {
                track.insert_time_range(MediaTimeRange::from_start_end(cut, range.end()), source, at + held);
            } catch (...) {
                track.remove_time_range(MediaTimeRange(at, held));
                throw;
            }
        }
        return;
    }
    track.insert_time_range(MediaTimeRange(firstPicture, firstPictureDuration), source, at);
    track.scale_time_range(MediaTimeRange(at, firstPictureDuration), range.duration());
}

}  // namespace klavora::editor
