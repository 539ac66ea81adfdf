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

constexpr double kCutDistance = 0.12;
constexpr double kLossLimitSeconds = 1.0;
constexpr std::size_t kProgressBatch = 12;

// The picture as 32 x 18 grey levels, to tell a cut between two moments.
std::vector<std::uint8_t> signature(const cv::Mat& bgr) {
    cv::Mat grey, small;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    cv::resize(grey, small, cv::Size(32, 18), 0, 0, cv::INTER_AREA);
    return std::vector<std::uint8_t>(small.begin<std::uint8_t>(), small.end<std::uint8_t>());
}

double signatureDistance(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.empty() || a.size() != b.size()) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    return sum / (static_cast<double>(a.size()) * 255.0);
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
    std::vector<std::uint8_t> previous;
    bool following = true;
    double lostAt = 0;
    for (std::size_t i = 0; i < moments.size(); ++i) {
        if (cancelled) throw TrackingCancelled();
        const auto frame = picture(moments[i].seconds);
        TrackedSample sample{moments[i].frame, std::nullopt};
        if (frame && frame->width > 0 && frame->height > 0) {
            const cv::Mat image = bgrOf(*frame);
            const double w = frame->width;
            const double h = frame->height;
            auto current = signature(image);
            const bool cut = tracker && signatureDistance(previous, current) >= kCutDistance;
            previous = std::move(current);
            if (tracker) {
                std::optional<TrackingBox> found;
                cv::Rect rect;
                if (!cut && tracker->update(image, rect)) {
                    const cv::Rect inside = rect & cv::Rect(0, 0, frame->width, frame->height);
                    TrackingBox tracked{inside.x / w, inside.y / h, inside.width / w, inside.height / h};
                    if (tracked.isUsable()) found = tracked;
                }
                if (found) {
                    sample.box = found;
                    following = true;
                    lostAt = 0;
                } else {
                    if (following) {
                        following = false;
                        lostAt = moments[i].seconds;
                    }
                    if (cut || std::fabs(moments[i].seconds - lostAt) >= kLossLimitSeconds) {
                        // Gone for good: the rest of the moments are answered without reading them.
                        for (std::size_t rest = i; rest < moments.size(); ++rest)
                            samples.push_back({moments[rest].frame, std::nullopt, cut && rest == i});
                        if (progress) progress(1.0);
                        return samples;
                    }
                }
            } else {
                const cv::Rect start(static_cast<int>(std::lround(box.x * w)), static_cast<int>(std::lround(box.y * h)),
                                     std::max(1, static_cast<int>(std::lround(box.width * w))),
                                     std::max(1, static_cast<int>(std::lround(box.height * h))));
                tracker = cv::TrackerMIL::create();
                tracker->init(image, start & cv::Rect(0, 0, frame->width, frame->height));
                sample.box = box;
            }
        }
        samples.push_back(sample);
        // Progress batch by batch, and once more at the end.
        if (progress && ((i + 1) % kProgressBatch == 0 || i + 1 == moments.size()))
            progress(static_cast<double>(i + 1) / static_cast<double>(moments.size()));
    }
    if (!tracker) throw TrackingError("The source has no pictures to track.");
    if (progress) progress(1.0);
    return samples;
}

} // namespace platform::tracking
