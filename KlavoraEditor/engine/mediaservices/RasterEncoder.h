#pragma once
// Image files as inline images for agents: a PNG, JPEG, GIF or WebP file small enough in pixels and
// bytes is passed through as it is; anything else is downscaled and re-encoded as JPEG under the byte
// budget, trying lower qualities in turn. Results are remembered by the file's path, size and
// modification date. Also the JPEG encoding of rendered frames and an image file's MIME type.

#include "platform/media/video_composition.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace klavora::editor {

namespace RasterEncoder {

inline constexpr int maxInlinePixels = 1568;
inline constexpr std::int64_t maxInlineBytes = 3'500'000;

struct Output {
    std::string data;
    std::string mime;  // "image/png", "image/jpeg", "image/gif" or "image/webp"
    bool operator==(const Output&) const = default;
};

struct ContentStamp {
    std::string path;
    std::int64_t size = 0;
    std::chrono::system_clock::time_point mtime;
    auto operator<=>(const ContentStamp&) const = default;

    static std::optional<ContentStamp> read(const std::filesystem::path& file);
};

// The process's memo of encoded files: holds up to `capacity` stamps and is emptied whole before the
// next one is stored.
class EncodedImageMemo {
public:
    static EncodedImageMemo& shared();
    std::optional<Output> lookup(const ContentStamp& stamp);
    void store(const ContentStamp& stamp, Output output);
    std::size_t size();
    void clear();
    static constexpr std::size_t capacity = 32;

private:
    std::mutex lock_;
    std::map<ContentStamp, Output> entries_;
};

// None when the file cannot be read or encoded within the limits.
std::optional<Output> encode(const std::filesystem::path& file);
std::optional<Output> reencodeJPEG(const std::filesystem::path& file);
std::optional<std::string> jpegData(const platform::media::VideoFrame& picture, double quality);
std::optional<std::string> mimeType(const std::filesystem::path& file);

}  // namespace RasterEncoder

}  // namespace klavora::editor
