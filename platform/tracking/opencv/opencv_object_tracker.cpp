#include "platform/tracking/opencv/opencv_object_tracker.h"

#include "platform/media/ffmpeg/ffmpeg_asset_loader.h"
#include "platform/media/ffmpeg/ffmpeg_frame_source.h"
#include "platform/media/media_error.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <cmath>

namespace platform::tracking {

namespace {

cv::Mat bgrOf(const media::VideoFrame& frame) {
    cv::Mat bgra(frame.height, frame.width, CV_8UC4, const_cast<std::uint8_t*>(frame.pixels.data()),
                 static_cast<std::size_t>(frame.stride));
    cv::Mat bgr;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    return bgr;
}

} // namespace

std::vector<TrackedSample> OpenCvObjectTracker::track(const std::filesystem::path& source,
                                                      const std::vector<TrackingMoment>& moments,
                                                      const TrackingBox& box, const Progress& progress,
                                                      const std::atomic<bool>& cancelled) {
    if (moments.empty()) throw TrackingError("There is nothing to track in this clip.");
    if (!box.isUsable()) throw TrackingError("Draw a box around the object to track.");
    std::shared_ptr<const media::AssetTrack> video;
    try {
        media::ffmpeg::FfmpegAssetLoader loader;
        auto asset = loader.load(source.string());
        auto tracks = asset->tracks(media::MediaType::video);
        if (!tracks.empty()) video = tracks.front();
    } catch (const media::MediaError& error) {
        throw TrackingError(error.what());
    }
    if (!video) throw TrackingError("The source has no pictures to track.");

    media::ffmpeg::FfmpegFrameSource frames;
    auto picture = [&](double seconds) -> std::shared_ptr<const media::VideoFrame> {
        try {
            return frames.frame(*video, media::MediaTime::from_seconds(std::max(seconds, 0.0), 600));
        } catch (const media::MediaError& error) {
            throw TrackingError(error.what());
        }
    };

    std::vector<TrackedSample> samples;
    samples.reserve(moments.size());
    cv::Ptr<cv::Tracker> tracker;
    for (std::size_t i = 0; i < moments.size(); ++i) {
        if (cancelled) throw TrackingCancelled();
        const auto frame = picture(moments[i].seconds);
        TrackedSample sample{moments[i].frame, std::nullopt};
        if (frame && frame->width > 0 && frame->height > 0) {
            const cv::Mat image = bgrOf(*frame);
            const double w = frame->width;
            const double h = frame->height;
            if (!tracker) {
                const cv::Rect start(static_cast<int>(std::lround(box.x * w)), static_cast<int>(std::lround(box.y * h)),
                                     std::max(1, static_cast<int>(std::lround(box.width * w))),
                                     std::max(1, static_cast<int>(std::lround(box.height * h))));
                tracker = cv::TrackerMIL::create();
                tracker->init(image, start & cv::Rect(0, 0, frame->width, frame->height));
                sample.box = box;
            } else {
                cv::Rect found;
                if (tracker->update(image, found)) {
                    const cv::Rect inside = found & cv::Rect(0, 0, frame->width, frame->height);
                    TrackingBox tracked{inside.x / w, inside.y / h, inside.width / w, inside.height / h};
                    if (tracked.isUsable()) sample.box = tracked;
                }
            }
        }
        samples.push_back(sample);
        if (progress) progress(static_cast<double>(i + 1) / static_cast<double>(moments.size()));
    }
    if (!tracker) throw TrackingError("The source has no pictures to track.");
    return samples;
}

} // namespace platform::tracking
