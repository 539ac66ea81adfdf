#pragma once
// A deterministic asset loader for tests: assets are registered descriptions, keyed by the same
// local path the real loader would open, and every load is counted. Locations that are not local are
// refused exactly like the real loader does.

#include "platform/media/asset.h"
#include "platform/media/media_error.h"
#include "platform/media/video_composition.h"

#include <map>
#include <mutex>
#include <string>
#include <variant>

namespace platform::media::memory {

class MemoryAssetLoader : public AssetLoader {
public:
    // `location` answers a new Asset of `description` on every load.
    void add(const std::string& location, AssetDescription description);
    // `location` fails with `error` on every load.
    void add_failure(const std::string& location, MediaError error);
    void remove(const std::string& location);

    // Unregistered locations fail with MediaError not_found.
    std::shared_ptr<const Asset> load(const std::string& location) override;

    // Loads asked for a location (failed ones included).
    int load_count(const std::string& location) const;
    int total_load_count() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::variant<AssetDescription, MediaError>> entries_;
    std::map<std::string, int> counts_;
    int total_ = 0;
};

// Descriptions of typical media, frame-exact: video on a timescale of `fps`, audio on its sample rate.
TrackDescription video_track(std::int32_t track_id, const MediaTime& duration, Size size, std::int32_t fps);
TrackDescription audio_track(std::int32_t track_id, const MediaTime& duration, int sample_rate = 48000,
                             int channels = 2);
// A movie with a video track (id 1) and, when asked, an audio track (id 2) of the same duration.
AssetDescription movie(const MediaTime& duration, Size size = {1920, 1080}, std::int32_t fps = 30,
                       bool with_audio = true);
AssetDescription audio_file(const MediaTime& duration, int sample_rate = 48000, int channels = 2);

// Pictures that say where they came from: every pixel is (B, G, R, A) = (track id, frame index low byte,
// frame index high byte, 255), the frame index being the source time in whole frames of the track's
// nominal rate. Pictures are `width` x `height`.
class MemoryFrameSource : public FrameSource {
public:
    MemoryFrameSource(int width = 4, int height = 4) : width_(width), height_(height) {}
    std::shared_ptr<const VideoFrame> frame(const AssetTrack& track, const MediaTime& time) override;
    // Decodes a frame of this source back into (track id, frame index).
    static std::pair<int, int> identify(const VideoFrame& frame);

private:
    int width_;
    int height_;
};

}  // namespace platform::media::memory
