#include "KlavoraEditor/engine/mediaservices/DerivedMovieWriter.h"

#include "KlavoraEditor/core/foundation/Uuid.h"
#include "KlavoraEditor/engine/mediaservices/DerivedFileUse.h"
#include "platform/fs/fs.h"

#include <cmath>
#include <system_error>

namespace klavora::editor {

namespace fs = std::filesystem;
using platform::media::MediaTime;

namespace {

double evenSide(double side) {
    auto whole = static_cast<std::int64_t>(std::floor(side));
    whole &= ~std::int64_t{1};
    return static_cast<double>(whole < 2 ? 2 : whole);
}

bool somethingAt(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

std::pair<double, double> DerivedMovieWriter::frameSize(double width, double height) {
    const double w = std::isfinite(width) && width > 1 ? width : 1;
    double h = 1;
    double scale = 1;
    if (std::isfinite(height) && height > 1) {
        h = height;
        const double longest = std::max(w, h);
        if (longest > 4096) scale = 4096 / longest;
    } else if (w > 4096) {
        scale = 4096 / w;
    }
    return {evenSide(w * scale), evenSide(h * scale)};
}

DerivedMovieWriter::DerivedMovieWriter(fs::path destination, bool keepsAlpha, double width, double height,
                                       platform::media::MovieWriterFactory& writers, Trouble trouble)
    : destination_(std::move(destination)), trouble_(std::move(trouble)) {
    std::error_code ignored;
    fs::create_directories(destination_.parent_path(), ignored);
    staging_ = destination_.parent_path() / (".staging" + Uuid::randomString() + ".mov");
    width_ = static_cast<int>(width);
    height_ = static_cast<int>(height);
    platform::media::VideoEncoding encoding;
    encoding.width = width_;
    encoding.height = height_;
    encoding.frame_duration = MediaTime(1, 1);  // a still frame lasts until the next one; the last one a second
    if (keepsAlpha) {
        encoding.codec = platform::media::VideoCodec::prores4444;
        encoding.color = {};
    } else {
        encoding.codec = platform::media::VideoCodec::h264;
        encoding.color = {"bt709", "iec61966-2-1", "bt709"};
    }
    try {
        movie_ = writers.open(staging_.string(), platform::media::Container::mov, encoding, std::nullopt);
    } catch (...) {
        fs::remove(staging_, ignored);
        throw;
    }
    DerivedFileUse::beginWriting(staging_);
}

DerivedMovieWriter::~DerivedMovieWriter() { discard(); }

void DerivedMovieWriter::append(const platform::media::VideoFrame& frame, double seconds, std::int64_t index) {
    try {
        movie_->write_video(frame, MediaTime::from_seconds(seconds, 600));
    } catch (const std::exception&) {
        if (auto error = trouble_ ? trouble_(Stage{Stage::Kind::frame, seconds, index}) : nullptr)
            std::rethrow_exception(error);
        throw;
    }
}

void DerivedMovieWriter::finish() {
    movie_->finish();
    std::error_code ignored;
    fs::create_directories(destination_.parent_path(), ignored);
    if (somethingAt(destination_)) return;  // another writer published the same movie first
    try {
        platform::fs::rename_noreplace(staging_, destination_);
    } catch (const std::exception&) {
        if (somethingAt(destination_)) return;
        throw;
    }
    DerivedFileUse::noteWritten(destination_);
}

void DerivedMovieWriter::discard() {
    if (discarded_) return;
    discarded_ = true;
    movie_.reset();
    std::error_code ignored;
    fs::remove(staging_, ignored);
    DerivedFileUse::endWriting(staging_);
}

}  // namespace klavora::editor
