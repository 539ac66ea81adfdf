#include "platform/media/memory/memory_asset_loader.h"

#include "platform/media/media_location.h"

#include <cmath>

namespace platform::media::memory {

void MemoryAssetLoader::add(const std::string& location, AssetDescription description) {
    const std::string key = local_media_path(location).string();
    std::lock_guard lock(mutex_);
    entries_.insert_or_assign(key, std::move(description));
}

void MemoryAssetLoader::add_failure(const std::string& location, MediaError error) {
    const std::string key = local_media_path(location).string();
    std::lock_guard lock(mutex_);
    entries_.insert_or_assign(key, std::move(error));
}

void MemoryAssetLoader::remove(const std::string& location) {
    const std::string key = local_media_path(location).string();
    std::lock_guard lock(mutex_);
    entries_.erase(key);
}

std::shared_ptr<const Asset> MemoryAssetLoader::load(const std::string& location) {
    const std::string path = local_media_path(location).string();
    AssetDescription description;
    {
        std::lock_guard lock(mutex_);
        ++counts_[path];
        ++total_;
        auto it = entries_.find(path);
        if (it == entries_.end())
            throw MediaError(MediaError::Code::not_found, "The media file \"" + path + "\" does not exist.");
        if (const auto* error = std::get_if<MediaError>(&it->second)) throw *error;
        description = std::get<AssetDescription>(it->second);
    }
    return std::make_shared<const Asset>(path, std::move(description));
}

int MemoryAssetLoader::load_count(const std::string& location) const {
    const std::string key = local_media_path(location).string();
    std::lock_guard lock(mutex_);
    auto it = counts_.find(key);
    return it == counts_.end() ? 0 : it->second;
}

int MemoryAssetLoader::total_load_count() const {
    std::lock_guard lock(mutex_);
    return total_;
}

TrackDescription video_track(std::int32_t track_id, const MediaTime& duration, Size size, std::int32_t fps) {
    TrackDescription t;
    t.track_id = track_id;
    t.media_type = MediaType::video;
    t.codec = "h264";
    t.time_range = MediaTimeRange(MediaTime(0, fps), duration.convert_scale(fps));
    t.natural_time_scale = fps;
    t.natural_size = size;
    t.preferred_transform = AffineTransform::identity();
    t.nominal_frame_rate = fps;
    t.min_frame_duration = MediaTime(1, fps);
    t.first_picture = MediaTimeRange(MediaTime(0, fps), MediaTime(1, fps));
    return t;
}

TrackDescription audio_track(std::int32_t track_id, const MediaTime& duration, int sample_rate, int channels) {
    TrackDescription t;
    t.track_id = track_id;
    t.media_type = MediaType::audio;
    t.codec = "aac";
    t.time_range = MediaTimeRange(MediaTime(0, sample_rate), duration.convert_scale(sample_rate));
    t.natural_time_scale = sample_rate;
    t.audio_format = AudioFormat{sample_rate, channels, "fltp", channels == 1 ? "mono" : "stereo"};
    return t;
}

AssetDescription movie(const MediaTime& duration, Size size, std::int32_t fps, bool with_audio) {
    AssetDescription d;
    d.duration = duration;
    d.format_name = "mov,mp4,m4a,3gp,3g2,mj2";
    d.tracks.push_back(video_track(1, duration, size, fps));
    if (with_audio) d.tracks.push_back(audio_track(2, duration));
    return d;
}

AssetDescription audio_file(const MediaTime& duration, int sample_rate, int channels) {
    AssetDescription d;
    d.duration = duration;
    d.format_name = "wav";
    d.tracks.push_back(audio_track(1, duration, sample_rate, channels));
    return d;
}

std::shared_ptr<const VideoFrame> MemoryFrameSource::frame(const AssetTrack& track, const MediaTime& time) {
    if (!time.is_numeric() || track.media_type() != MediaType::video) return nullptr;
    const double rate = track.nominal_frame_rate().value_or(30.0);
    const int index = static_cast<int>(std::floor(time.seconds() * rate + 1e-9));
    auto frame = std::make_shared<VideoFrame>();
    frame->width = width_;
    frame->height = height_;
    frame->stride = width_ * 4;
    frame->pixels.resize(static_cast<std::size_t>(frame->stride) * static_cast<std::size_t>(height_));
    for (std::size_t i = 0; i + 3 < frame->pixels.size(); i += 4) {
        frame->pixels[i] = static_cast<std::uint8_t>(track.track_id());
        frame->pixels[i + 1] = static_cast<std::uint8_t>(index & 0xff);
        frame->pixels[i + 2] = static_cast<std::uint8_t>((index >> 8) & 0xff);
        frame->pixels[i + 3] = 255;
    }
    return frame;
}

std::pair<int, int> MemoryFrameSource::identify(const VideoFrame& frame) {
    if (frame.pixels.size() < 4) return {-1, -1};
    return {frame.pixels[0], frame.pixels[1] | (frame.pixels[2] << 8)};
}

}  // namespace platform::media::memory
