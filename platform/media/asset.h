#pragma once
// Media assets as the composition code sees them: a probed file with its tracks. Backends
// (ffmpeg/, memory/) fill the plain descriptions; Asset and AssetTrack are the same for all of them.
// A property a backend could not determine is an empty optional, and callers fall back as they choose.

#include "platform/media/geometry.h"
#include "platform/media/media_time.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::media {

enum class MediaType { video, audio };
std::string_view to_string(MediaType type);  // "video", "audio"

struct AudioFormat {
    int sample_rate = 0;
    int channels = 0;
    std::string sample_format;   // e.g. "fltp", "s16"
    std::string channel_layout;  // e.g. "stereo", "mono"
    bool operator==(const AudioFormat&) const = default;
};

struct TrackDescription {
    std::int32_t track_id = 0;  // persistent, 1-based, unique within the asset
    MediaType media_type = MediaType::video;
    std::string codec;      // e.g. "h264", "aac"
    bool decodable = true;  // a decoder for `codec` is available
    // Accepts being inserted into a composition; a backend clears it for media it knows it cannot serve.
    bool insertable = true;
    MediaTimeRange time_range;  // where the track's media lies on the asset's timeline
    std::optional<std::int32_t> natural_time_scale;
    // Video.
    std::optional<Size> natural_size;                    // stored picture size (pixel aspect applied)
    std::optional<AffineTransform> preferred_transform;  // display matrix of the track
    std::optional<double> nominal_frame_rate;            // frames per second
    std::optional<MediaTime> min_frame_duration;         // exact frame period, e.g. 1001/30000
    // Where the first picture is presented and how long it lasts.
    std::optional<MediaTimeRange> first_picture;
    bool has_alpha = false;  // the stored pixels carry an alpha channel
    // Audio.
    std::optional<AudioFormat> audio_format;
};

// The start timecode a file carries: a frame count at `quanta` frames per second.
struct StartTimecode {
    std::int64_t frame = 0;
    std::int32_t quanta = 0;
    bool drop_frame = false;
    bool operator==(const StartTimecode&) const = default;
};

struct AssetDescription {
    MediaTime duration;       // invalid or indefinite when unknown
    std::string format_name;  // container, e.g. "mov,mp4,m4a,3gp,3g2,mj2"
    std::vector<TrackDescription> tracks;
    std::optional<StartTimecode> start_timecode;
};

class AssetTrack {
public:
    AssetTrack(std::string asset_path, TrackDescription description)
        : asset_path_(std::move(asset_path)), d_(std::move(description)) {}

    const std::string& asset_path() const { return asset_path_; }
    const TrackDescription& description() const { return d_; }
    std::int32_t track_id() const { return d_.track_id; }
    MediaType media_type() const { return d_.media_type; }
    const MediaTimeRange& time_range() const { return d_.time_range; }
    const std::optional<std::int32_t>& natural_time_scale() const { return d_.natural_time_scale; }
    const std::optional<Size>& natural_size() const { return d_.natural_size; }
    const std::optional<AffineTransform>& preferred_transform() const { return d_.preferred_transform; }
    const std::optional<double>& nominal_frame_rate() const { return d_.nominal_frame_rate; }
    const std::optional<AudioFormat>& audio_format() const { return d_.audio_format; }
    const std::optional<MediaTimeRange>& first_picture() const { return d_.first_picture; }
    // The picture size after the preferred transform (sides made positive); nullopt without a natural size.
    std::optional<Size> display_size() const;

private:
    std::string asset_path_;
    TrackDescription d_;
};

class Asset {
public:
    Asset(std::string path, AssetDescription description);

    const std::string& path() const { return path_; }
    const MediaTime& duration() const { return duration_; }
    const std::string& format_name() const { return format_name_; }
    const std::optional<StartTimecode>& start_timecode() const { return start_timecode_; }
    const std::vector<std::shared_ptr<const AssetTrack>>& tracks() const { return tracks_; }
    // In track order; the same track objects every call, so their identity can key caches.
    std::vector<std::shared_ptr<const AssetTrack>> tracks(MediaType type) const;
    std::shared_ptr<const AssetTrack> track(std::int32_t track_id) const;

private:
    std::string path_;
    MediaTime duration_;
    std::string format_name_;
    std::optional<StartTimecode> start_timecode_;
    std::vector<std::shared_ptr<const AssetTrack>> tracks_;
};

// Opens media files. Implementations are safe to call from several threads.
class AssetLoader {
public:
    virtual ~AssetLoader() = default;
    // `location` is a path or a file URL (local_media_path). Throws MediaError for a location that is not
    // local, a missing, unreadable or damaged file, or a format outside the accepted ones.
    virtual std::shared_ptr<const Asset> load(const std::string& location) = 0;
};

}  // namespace platform::media
