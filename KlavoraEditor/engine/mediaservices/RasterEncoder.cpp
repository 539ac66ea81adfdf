#include "KlavoraEditor/engine/mediaservices/RasterEncoder.h"

#include "KlavoraEditor/engine/mediaservices/ImageFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace klavora::editor::RasterEncoder {

namespace {

constexpr double kQualityLadder[] = {0.85, 0.7, 0.55, 0.4};

std::optional<std::string> readWhole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::optional<std::string> mimeOfType(const std::string& type) {
    if (type == "png") return "image/png";
    if (type == "jpeg") return "image/jpeg";
    if (type == "gif") return "image/gif";
    if (type == "webp") return "image/webp";
    return std::nullopt;
}

}  // namespace

std::optional<ContentStamp> ContentStamp::read(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    ContentStamp stamp;
    stamp.path = file.string();
    stamp.size = static_cast<std::int64_t>(st.st_size);
    stamp.mtime = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    return stamp;
}

EncodedImageMemo& EncodedImageMemo::shared() {
    static EncodedImageMemo memo;
    return memo;
}

std::optional<Output> EncodedImageMemo::lookup(const ContentStamp& stamp) {
    std::lock_guard guard(lock_);
    auto found = entries_.find(stamp);
    if (found == entries_.end()) return std::nullopt;
    return found->second;
}

void EncodedImageMemo::store(const ContentStamp& stamp, Output output) {
    std::lock_guard guard(lock_);
    if (entries_.size() >= capacity) entries_.clear();
    entries_[stamp] = std::move(output);
}

std::size_t EncodedImageMemo::size() {
    std::lock_guard guard(lock_);
    return entries_.size();
}

void EncodedImageMemo::clear() {
    std::lock_guard guard(lock_);
    entries_.clear();
}

std::optional<std::string> mimeType(const std::filesystem::path& file) {
    auto props = ImageFiles::properties(file);
    return props ? mimeOfType(props->type) : std::nullopt;
}

std::optional<std::string> jpegData(const platform::media::VideoFrame& picture, double quality) {
    return ImageFiles::jpegData(picture, quality);
}

std::optional<Output> reencodeJPEG(const std::filesystem::path& file) {
    auto image = ImageFiles::thumbnail(file, maxInlinePixels);
    if (!image) return std::nullopt;
    for (double quality : kQualityLadder) {
        auto bytes = ImageFiles::jpegData(*image, quality);
        if (bytes && static_cast<std::int64_t>(bytes->size()) <= maxInlineBytes) return Output{std::move(*bytes), "image/jpeg"};
    }
    return std::nullopt;
}

std::optional<Output> encode(const std::filesystem::path& file) {
    const auto stamp = ContentStamp::read(file);
    if (stamp) {
        if (auto memoised = EncodedImageMemo::shared().lookup(*stamp)) return memoised;
    }
    std::optional<Output> output;
    const auto props = ImageFiles::properties(file);
    const auto mime = props ? mimeOfType(props->type) : std::nullopt;
    if (mime && stamp && stamp->size <= maxInlineBytes && props->pixelWidth && props->pixelHeight &&
        std::max(*props->pixelWidth, *props->pixelHeight) <= maxInlinePixels) {
        if (auto bytes = readWhole(file)) output = Output{std::move(*bytes), *mime};
    }
    if (!output) output = reencodeJPEG(file);
    if (!output) return std::nullopt;
    if (stamp) EncodedImageMemo::shared().store(*stamp, *output);
    return output;
}

}  // namespace klavora::editor::RasterEncoder
