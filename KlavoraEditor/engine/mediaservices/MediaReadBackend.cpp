#include "KlavoraEditor/engine/mediaservices/MediaReadBackend.h"

#include "KlavoraEditor/engine/mediaservices/ImageFiles.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {

using platform::media::VideoFrame;

TrackPictures::TrackPictures(std::shared_ptr<const platform::media::AssetTrack> track,
                             std::shared_ptr<platform::media::FrameSource> frames, int maximumWidth, int maximumHeight)
    : track_(std::move(track)), frames_(std::move(frames)), maximumWidth_(maximumWidth), maximumHeight_(maximumHeight) {}

std::shared_ptr<const VideoFrame> TrackPictures::pictureAt(double seconds) {
    auto frame = frames_->frame(*track_, platform::media::MediaTime::from_seconds(seconds, 600));
    if (!frame) return nullptr;
    const int turn = track_->preferred_transform() ? track_->preferred_transform()->quarter_turn_degrees() : 0;
    VideoFrame upright = turn ? ImageFiles::rotated(*frame, turn) : *frame;
    double scale = 1;
    if (maximumWidth_ > 0) scale = std::min(scale, static_cast<double>(maximumWidth_) / upright.width);
    if (maximumHeight_ > 0) scale = std::min(scale, static_cast<double>(maximumHeight_) / upright.height);
    if (scale < 1) {
        const int width = std::max(1, static_cast<int>(std::lround(upright.width * scale)));
        const int height = std::max(1, static_cast<int>(std::lround(upright.height * scale)));
        upright = ImageFiles::resized(upright, width, height);
    }
    return std::make_shared<const VideoFrame>(std::move(upright));
}

}  // namespace klavora::editor
