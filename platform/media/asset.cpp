#include "platform/media/asset.h"

#include "platform/media/media_error.h"

#include <cmath>
#include <set>

namespace platform::media {

std::string_view to_string(MediaType type) { return type == MediaType::video ? "video" : "audio"; }

std::optional<Size> AssetTrack::display_size() const {
    if (!d_.natural_size) return std::nullopt;
    const AffineTransform t = d_.preferred_transform.value_or(AffineTransform::identity());
    const Rect r = t.apply(Rect{0, 0, d_.natural_size->width, d_.natural_size->height});
    return Size{std::fabs(r.width), std::fabs(r.height)};
}

Asset::Asset(std::string path, AssetDescription description)
    : path_(std::move(path)),
      duration_(description.duration),
      format_name_(std::move(description.format_name)),
      start_timecode_(description.start_timecode) {
    std::set<std::int32_t> ids;
    for (TrackDescription& track : description.tracks) {
        if (track.track_id < 1 || !ids.insert(track.track_id).second)
            throw MediaError(MediaError::Code::invalid_operation, "The asset " + path_ +
                                                                      " has a track with a missing or repeated id " +
                                                                      std::to_string(track.track_id) + ".");
        tracks_.push_back(std::make_shared<const AssetTrack>(path_, std::move(track)));
    }
}

std::vector<std::shared_ptr<const AssetTrack>> Asset::tracks(MediaType type) const {
    std::vector<std::shared_ptr<const AssetTrack>> out;
    for (const auto& track : tracks_)
        if (track->media_type() == type) out.push_back(track);
    return out;
}

std::shared_ptr<const AssetTrack> Asset::track(std::int32_t track_id) const {
    for (const auto& track : tracks_)
        if (track->track_id() == track_id) return track;
    return nullptr;
}

}  // namespace platform::media
