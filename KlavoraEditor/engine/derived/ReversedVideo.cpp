#include "KlavoraEditor/engine/derived/FfmpegEncoderPipe.h"
#include "KlavoraEditor/engine/derived/SourceMediaReverser.h"

#include "KlavoraEditor/engine/session/ClipDerivationError.h"
#include "platform/media/ffmpeg/ffmpeg_program.h"
#include "platform/media/media_error.h"
#include "platform/process/process.h"

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cmath>
#include <queue>
#include <string_view>

#include <unistd.h>

namespace klavora::editor::SourceMediaReverser {

namespace {

using platform::media::MediaTime;
using platform::media::VideoFrame;
namespace ffmpeg = platform::media::ffmpeg;

constexpr std::int64_t kBatchBytes = 100'663'296;  // 96 MiB of decoded pictures at most
constexpr std::size_t kReorderWindow = 256;         // packets arrive in decode order, pictures within a GOP

// Presentation times of a video stream's packets, in presentation order, read by ffprobe without
// decoding. Decode order differs from presentation order only within a few packets, so a small
// window puts them in order.
class PacketTimes {
public:
    PacketTimes(const std::string& path, std::int32_t trackId) {
        const std::string stream = std::to_string(trackId - 1);
        try {
            const std::string base = ffmpeg::run_ffprobe(
                {"-select_streams", stream, "-show_entries", "stream=time_base", "-of", "csv=p=0"}, path,
                std::chrono::seconds(60));
            const auto slash = base.find('/');
            if (slash == std::string::npos) throw ClipDerivationError("The source video could not be indexed.");
            num_ = std::stoll(base.substr(0, slash));
            den_ = std::stoll(base.substr(slash + 1));
            if (num_ < 1 || den_ < 1 || den_ > 2'147'483'647)
                throw ClipDerivationError("The source video could not be indexed.");
            child_ = ffmpeg::start_ffprobe(
                {"-select_streams", stream, "-show_entries", "packet=pts", "-of", "csv=p=0"}, path);
        } catch (const platform::media::MediaError&) {
            throw ClipDerivationError("The source video could not be indexed.");
        }
    }
    ~PacketTimes() {
        child_.signal(SIGKILL);
        try {
            child_.wait();
        } catch (...) {
        }
    }

    std::optional<MediaTime> next() {
        while (window_.size() < kReorderWindow && readMore()) {
        }
        if (window_.empty()) {
            const auto status = child_.wait();
            if (!status.success()) throw ClipDerivationError("The source video index failed.");
            return std::nullopt;
        }
        const std::int64_t pts = window_.top();
        window_.pop();
        // pts x num / den seconds, exactly when the numerator is 1 (the usual case).
        if (num_ == 1) return MediaTime(pts, static_cast<std::int32_t>(den_));
        return MediaTime::from_seconds(static_cast<double>(pts) * double(num_) / double(den_), 600'000);
    }

private:
    bool readMore() {
        while (true) {
            if (auto eol = pending_.find('\n'); eol != std::string::npos) {
                const std::string line = pending_.substr(0, eol);
                pending_.erase(0, eol + 1);
                std::int64_t pts = 0;
                const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), pts);
                if (error == std::errc() && end != line.data()) window_.push(pts);  // "N/A": no time, skipped
                return true;
            }
            char buffer[4096];
            const ssize_t n = ::read(child_.stdout_fd(), buffer, sizeof buffer);
            if (n <= 0) {
                if (pending_.empty()) return false;
                pending_ += '\n';
                continue;
            }
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    platform::process::Child child_;
    std::int64_t num_ = 1;
    std::int64_t den_ = 1;
    std::string pending_;
    std::priority_queue<std::int64_t, std::vector<std::int64_t>, std::greater<>> window_;
};

// The quarter turns of a display matrix as ffmpeg's rotation tag counts them (counter-clockwise,
// where the matrix's angle runs clockwise on the y-down picture).
int rotationDegrees(const std::optional<platform::media::AffineTransform>& m) {
    if (!m) return 0;
    const double degrees = -std::atan2(m->b, m->a) * 180.0 / M_PI;
    const int quarter = static_cast<int>(std::lround(degrees / 90.0));
    return ((quarter % 4) + 4) % 4 * 90;
}

// The YCbCr matrix the pictures are converted with, and tagged as.
std::string matrixOf(const std::optional<platform::media::ColorDescription>& color) {
    if (color) {
        for (const char* known : {"bt709", "bt2020nc", "bt470bg", "smpte170m"})
            if (color->matrix == known) return known;
    }
    return "bt709";
}

// The display rotation is written by a stream copy: ffmpeg drops the tag on a stream it encodes.
void tagRotation(const std::filesystem::path& movie, int degrees) {
    const auto tagged = movie.parent_path() / ("." + movie.stem().string() + "-rotated.mov");
    try {
        ffmpeg::run_ffmpeg({"-i", movie.string(), "-c", "copy", "-metadata:s:v:0", "rotate=" + std::to_string(degrees),
                            "-f", "mov", tagged.string()},
                           std::chrono::hours(1));
    } catch (const platform::media::MediaError&) {
        std::error_code ignored;
        std::filesystem::remove(tagged, ignored);
        throw ClipDerivationError("The reversed video could not be finished.");
    }
    std::filesystem::rename(tagged, movie);
}

}  // namespace

std::int64_t framesPerBatch(std::int64_t bytesPerFrame) {
    return std::max<std::int64_t>(1, std::min<std::int64_t>(60, kBatchBytes / std::max<std::int64_t>(bytesPerFrame, 1)));
}

void writeReversedVideo(const platform::media::AssetTrack& track, const MediaTime& end, std::int64_t fps,
                        const std::filesystem::path& output, const Progress& progress, bool hasSound,
                        const IsCancelled& isCancelled, const Decoders& decoders) {
    const auto natural = track.natural_size();
    const double w = natural ? std::abs(natural->width) : NAN;
    const double h = natural ? std::abs(natural->height) : NAN;
    if (!(w >= 1 && w <= 16384) || !(h >= 1 && h <= 16384))
        throw ClipDerivationError("This video's frame size cannot be reversed.");
    const double rate = track.nominal_frame_rate().value_or(0);
    if (!std::isfinite(rate) || rate < 0 || rate > 1000)
        throw ClipDerivationError("This video's frame rate cannot be reversed.");
    const bool hasAlpha = track.description().has_alpha;
    const std::int64_t perBatch = framesPerBatch(std::llround(w) * std::llround(h) * 4);
    const double share = hasSound ? 0.8 : 1.0;
    const auto cancelled = [&] { return isCancelled && isCancelled(); };
    const std::filesystem::path indexURL = output.parent_path() / "frames.index";

    std::unique_ptr<FfmpegEncoderPipe> writer;
    struct Cleanup {
        std::filesystem::path index;
        ~Cleanup() {
            std::error_code ignored;
            std::filesystem::remove(index, ignored);
        }
    } cleanup{indexURL};

    PacketTimes times(track.asset_path(), track.track_id());
    const VideoFrameIndex index = buildFrameIndex(
        indexURL, [&] { return times.next(); }, end,
        [&](double f) {
            if (progress) progress(f * 0.2 * share);
        },
        isCancelled);

    // Output frame k lies at k / fps; each reversed picture fills the grid slots its span covers, so
    // the copy has exactly the frames of its length at the job's rate.
    const std::int64_t totalSlots = std::llround(end.seconds() * static_cast<double>(fps));
    std::int64_t slot = 0;
    std::shared_ptr<const VideoFrame> last;
    const auto emit = [&](const std::shared_ptr<const VideoFrame>& picture, double until) {
        if (!writer) {
            std::vector<std::string> after = {"-c:v", "prores_ks", "-vendor", "apl0"};
            const std::string matrix = matrixOf(picture->color);
            if (hasAlpha) {
                after.insert(after.end(), {"-profile:v", "4", "-pix_fmt", "yuva444p10le"});
            } else {
                after.insert(after.end(), {"-profile:v", "2", "-pix_fmt", "yuv422p10le"});
            }
            after.insert(after.end(), {"-vf", "scale=out_color_matrix=" + matrix + ":out_range=tv", "-colorspace",
                                       matrix});
            if (picture->color && !picture->color->primaries.empty())
                after.insert(after.end(), {"-color_primaries", picture->color->primaries});
            if (picture->color && !picture->color->transfer.empty())
                after.insert(after.end(), {"-color_trc", picture->color->transfer});
            after.insert(after.end(), {"-f", "mov", output.string()});
            writer = std::make_unique<FfmpegEncoderPipe>(picture->width, picture->height, std::to_string(fps),
                                                         std::vector<std::string>{}, after);
        }
        while (slot < totalSlots && static_cast<double>(slot) / static_cast<double>(fps) < until - 1e-9) {
            writer->write(*picture);
            ++slot;
        }
        last = picture;
    };

    try {
        std::int64_t batchEnd = index.count;
        MediaTime lastOutput = MediaTime::zero();
        bool first = true;
        while (batchEnd > 0) {
            if (cancelled()) throw OperationCancelled();
            const std::int64_t batchStart = std::max<std::int64_t>(0, batchEnd - perBatch);
            const auto timings = readFrameIndexRange(index, batchStart, batchEnd);
            std::vector<std::shared_ptr<const VideoFrame>> samples;
            for (const auto& timing : timings) {
                auto picture = decoders.frames->frame(track, timing.time);
                if (!picture)
                    throw ClipDerivationError(
                        "Some source frames could not be read at their original times. No clips were changed.");
                samples.push_back(std::move(picture));
            }
            for (const auto& [picture, timing] : reversedFramePairs(samples, timings)) {
                if (cancelled()) throw OperationCancelled();
                const MediaTime outputTime = end - (timing.time + timing.duration);
                if (!first && !(outputTime > lastOutput))
                    throw ClipDerivationError(
                        "The source video has overlapping frame times and cannot be reversed safely.");
                if (last && (picture->width != last->width || picture->height != last->height))
                    throw ClipDerivationError("A reversed frame has no decoded picture.");
                emit(picture, (end - timing.time).seconds());
                lastOutput = outputTime;
                first = false;
            }
            if (progress)
                progress(share * (0.2 + 0.8 * static_cast<double>(index.count - batchStart) / double(index.count)));
            batchEnd = batchStart;
        }
        // Before the source's first picture there is nothing to show: its last reversed picture holds.
        if (last) emit(last, end.seconds() + 1);
        if (cancelled()) throw OperationCancelled();
        if (!writer) throw ClipDerivationError("The reversed video could not be finished.");
        writer->finish();
        if (const int degrees = rotationDegrees(track.preferred_transform())) tagRotation(output, degrees);
    } catch (...) {
        if (writer) writer->cancel();
        throw;
    }
}

}  // namespace klavora::editor::SourceMediaReverser
