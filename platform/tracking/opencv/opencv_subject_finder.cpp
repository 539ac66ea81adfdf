#include "platform/tracking/opencv/opencv_subject_finder.h"

#include "platform/media/ffmpeg/ffmpeg_asset_loader.h"
#include "platform/media/ffmpeg/ffmpeg_frame_source.h"
#include "platform/media/media_error.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/saliency.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform::tracking {

namespace {

constexpr int kPictureSize = 960;
constexpr int kPeopleSize = 640;  // HOG is slow; people stay large enough at this size
constexpr std::size_t kBatch = 12;
constexpr double kCutDistance = 0.1;

cv::Mat shrunk(const cv::Mat& image, int longest) {
    const int side = std::max(image.cols, image.rows);
    if (side <= longest) return image;
    const double scale = static_cast<double>(longest) / side;
    cv::Mat out;
    cv::resize(image, out, cv::Size(std::max(1, static_cast<int>(std::lround(image.cols * scale))),
                                    std::max(1, static_cast<int>(std::lround(image.rows * scale)))),
               0, 0, cv::INTER_AREA);
    return out;
}

std::optional<TrackingBox> fractionBox(const cv::Rect& rect, const cv::Size& size) {
    const double w = size.width;
    const double h = size.height;
    const double x = std::clamp(rect.x / w, 0.0, 1.0);
    const double y = std::clamp(rect.y / h, 0.0, 1.0);
    const double right = std::min(std::max((rect.x + rect.width) / w, x), 1.0);
    const double bottom = std::min(std::max((rect.y + rect.height) / h, y), 1.0);
    TrackingBox box{x, y, right - x, bottom - y};
    if (!box.isUsable()) return std::nullopt;
    return box;
}

// Detector margins are unbounded; squash them into 0..1 so that they rank like confidences.
double confidenceOf(double weight) {
    if (!std::isfinite(weight)) return std::numeric_limits<double>::quiet_NaN();
    return 1.0 / (1.0 + std::exp(-weight));
}

PictureSignature signatureOf(const cv::Mat& bgr) {
    cv::Mat grey;
    cv::Mat small;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    cv::resize(grey, small, cv::Size(32, 18), 0, 0, cv::INTER_AREA);
    PictureSignature signature{};
    for (int r = 0; r < 18; ++r) {
        for (int c = 0; c < 32; ++c) signature[static_cast<std::size_t>(r * 32 + c)] = small.at<std::uint8_t>(r, c);
    }
    return signature;
}

class Detectors {
public:
    Detectors(const std::filesystem::path& cascades, FindDetect detect) : detect_(detect) {
        if (wants(FindDetect::face)) {
            const auto file = cascades / "haarcascade_frontalface_default.xml";
            if (!faces_.load(file.string())) throw TrackingError("The face detector could not be loaded.");
        }
        if (wants(FindDetect::body)) people_.setSVMDetector(cv::HOGDescriptor::getDefaultPeopleDetector());
        if (wants(FindDetect::saliency)) saliency_ = cv::saliency::StaticSaliencySpectralResidual::create();
    }

    FoundCandidates candidates(const cv::Mat& bgr) {
        FoundCandidates found;
        const cv::Size size = bgr.size();
        auto keep = [](std::vector<ScoredBox>& into, const std::optional<TrackingBox>& box, double confidence) {
            if (box && std::isfinite(confidence)) into.push_back({*box, confidence});
        };
        if (wants(FindDetect::face)) {
            cv::Mat grey;
            cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
            cv::equalizeHist(grey, grey);
            std::vector<cv::Rect> rects;
            std::vector<int> levels;
            std::vector<double> weights;
            faces_.detectMultiScale(grey, rects, levels, weights, 1.1, 4, 0, cv::Size(24, 24), cv::Size(), true);
            for (std::size_t i = 0; i < rects.size(); ++i)
                keep(found.faces, fractionBox(rects[i], size), confidenceOf(i < weights.size() ? weights[i] : 0));
        }
        if (wants(FindDetect::body)) {
            const cv::Mat small = shrunk(bgr, kPeopleSize);
            std::vector<cv::Rect> rects;
            std::vector<double> weights;
            if (small.cols >= 64 && small.rows >= 128)
                people_.detectMultiScale(small, rects, weights, 0, cv::Size(8, 8), cv::Size(), 1.05, 2.0);
            for (std::size_t i = 0; i < rects.size(); ++i)
                keep(found.bodies, fractionBox(rects[i], small.size()), confidenceOf(i < weights.size() ? weights[i] : 0));
        }
        if (wants(FindDetect::saliency)) {
            // The spectrum treats the picture as repeating, so a subject near one edge would echo at
            // the other; a replicated border keeps the echo outside the part that is read back.
            const int padX = size.width / 4;
            const int padY = size.height / 4;
            cv::Mat padded;
            cv::copyMakeBorder(bgr, padded, padY, padY, padX, padX, cv::BORDER_REPLICATE);
            // The square working size is OpenCV's own; other shapes smear the map along one axis.
            saliency_->setImageWidth(64);
            saliency_->setImageHeight(64);
            cv::Mat map;
            if (saliency_->computeSaliency(padded, map) && !map.empty()) {
                // A coarse grid keeps the hot region one blob instead of the map's speckle.
                const int columns = 64;
                const int rows = std::max(2, static_cast<int>(std::lround(64.0 * size.height / std::max(size.width, 1))));
                cv::Mat grid;
                map.convertTo(map, CV_32F);
                map = map(cv::Rect(padX, padY, size.width, size.height)).clone();
                cv::resize(map, grid, cv::Size(columns, rows), 0, 0, cv::INTER_AREA);
                cv::GaussianBlur(grid, grid, cv::Size(5, 5), 0);
                std::vector<float> values(grid.begin<float>(), grid.end<float>());
                if (auto box = hotRegionBox(values, columns, rows)) found.attention = ScoredBox{*box, 1.0};
            }
        }
        return found;
    }

private:
    bool wants(FindDetect kind) const { return detect_ == FindDetect::automatic || detect_ == kind; }

    FindDetect detect_;
    cv::CascadeClassifier faces_;
    cv::HOGDescriptor people_;
    cv::Ptr<cv::saliency::StaticSaliencySpectralResidual> saliency_;
};

cv::Mat bgrOf(const media::VideoFrame& frame) {
    cv::Mat bgra(frame.height, frame.width, CV_8UC4, const_cast<std::uint8_t*>(frame.pixels.data()),
                 static_cast<std::size_t>(frame.stride));
    cv::Mat bgr;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    return bgr;
}

// Pictures of one video at source times; a time without a picture borrows its nearest earlier
// neighbour (or the first picture there is).
class FrameStream {
public:
    explicit FrameStream(const std::filesystem::path& source) {
        try {
            media::ffmpeg::FfmpegAssetLoader loader;
            auto asset = loader.load(source.string());
            auto tracks = asset->tracks(media::MediaType::video);
            if (!tracks.empty()) video_ = tracks.front();
            if (asset->duration().is_numeric()) duration_ = asset->duration().seconds();
        } catch (const media::MediaError& error) {
            throw TrackingError(error.what());
        }
        if (!video_) throw TrackingError("This clip's source has no picture to analyse.");
    }

    std::vector<cv::Mat> frames(const std::vector<double>& times) {
        const double limit = std::isfinite(duration_) && duration_ > 0 ? std::max(duration_ - 0.0005, 0.0)
                                                                        : std::numeric_limits<double>::max();
        std::vector<cv::Mat> pictures(times.size());
        for (std::size_t i = 0; i < times.size(); ++i) {
            const double t = std::isnan(times[i]) ? 0.0 : std::min(std::max(times[i], 0.0), limit);
            try {
                auto frame = source_.frame(*video_, media::MediaTime::from_seconds(t, 600000));
                if (frame && frame->width > 0 && frame->height > 0) pictures[i] = shrunk(bgrOf(*frame), kPictureSize);
            } catch (const media::MediaError&) {
                // One unreadable picture is filled from its neighbours below.
            }
        }
        auto first = std::find_if(pictures.begin(), pictures.end(), [](const cv::Mat& m) { return !m.empty(); });
        if (first == pictures.end()) {
            if (times.empty()) return pictures;
            throw TrackingError("The clip's frames could not be decoded for analysis.");
        }
        const cv::Mat firstPicture = *first;
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            if (pictures[i].empty()) pictures[i] = i > 0 ? pictures[i - 1] : firstPicture;
        }
        return pictures;
    }

private:
    std::shared_ptr<const media::AssetTrack> video_;
    double duration_ = std::numeric_limits<double>::quiet_NaN();
    media::ffmpeg::FfmpegFrameSource source_;
};

} // namespace

OpenCvSubjectFinder::OpenCvSubjectFinder(std::filesystem::path cascades) : cascades_(std::move(cascades)) {}

std::vector<FoundSample> OpenCvSubjectFinder::find(const FindRequest& request, const Progress& progress,
                                                   const std::atomic<bool>& cancelled) {
    std::vector<FoundSample> samples;
    if (request.moments.empty()) return samples;
    if (cancelled) throw TrackingCancelled();
    Detectors detectors(cascades_, request.detect);

    if (request.still) {
        const cv::Mat image = cv::imread(request.source.string(), cv::IMREAD_COLOR);
        if (image.empty()) throw TrackingError("This image could not be read for analysis.");
        const FoundCandidates found = detectors.candidates(shrunk(image, kPictureSize));
        if (progress) progress(1.0);
        for (const TrackingMoment& moment : request.moments) samples.push_back({moment.frame, found, false});
        return samples;
    }

    FrameStream stream(request.source);
    std::optional<PictureSignature> previous;
    std::int64_t previousFrame = 0;
    const std::size_t total = request.moments.size();
    for (std::size_t start = 0; start < total; start += kBatch) {
        if (cancelled) throw TrackingCancelled();
        const std::size_t end = std::min(start + kBatch, total);
        std::vector<double> times;
        for (std::size_t i = start; i < end; ++i) times.push_back(request.moments[i].seconds);
        const auto pictures = stream.frames(times);
        for (std::size_t i = start; i < end; ++i) {
            const cv::Mat& picture = pictures[i - start];
            const TrackingMoment& moment = request.moments[i];
            FoundSample sample{moment.frame, detectors.candidates(picture), false};
            const PictureSignature signature = signatureOf(picture);
            if (previous && signatureDistance(*previous, signature) >= kCutDistance && previousFrame < moment.frame) {
                std::optional<std::int64_t> cut;
                if (request.secondsOfFrame) {
                    std::vector<double> between;
                    for (std::int64_t f = previousFrame; f <= moment.frame; ++f) between.push_back(request.secondsOfFrame(f));
                    std::vector<PictureSignature> signatures;
                    for (const cv::Mat& m : stream.frames(between)) signatures.push_back(signatureOf(m));
                    cut = cutFrame(previousFrame, signatures);
                } else {
                    cut = moment.frame;
                }
                if (cut && *cut == moment.frame) {
                    sample.startsShot = true;
                } else if (cut) {
                    samples.push_back({*cut, sample.candidates, true});
                }
            }
            samples.push_back(std::move(sample));
            previous = signature;
            previousFrame = moment.frame;
        }
        if (cancelled) throw TrackingCancelled();
        if (progress) progress(static_cast<double>(end) / static_cast<double>(total));
    }
    return samples;
}

} // namespace platform::tracking
